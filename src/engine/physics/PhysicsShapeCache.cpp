/*
 * Turns a property list of named body outlines into Box2D fixtures in two stages. Loading walks
 * the XML through dictValue, checks the values, converts lengths to metres and stores plain Body
 * records in _bodies; no Box2D object is made yet. addFixturesToBody later copies one record into
 * definitions and shapes for a given body, as often as asked. Polygons are screened by
 * polygonProblem while loading, so the second stage hands them to Box2D without testing them
 * again. An unusable fixture or polygon is logged and dropped by itself, while a wrong header
 * rejects the whole file.
 */
#include "engine/physics/PhysicsShapeCache.h"

#include <box2d/box2d.h>

#include <pugixml.hpp>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/base/StringFormat.h"
#include "engine/platform/FileUtils.h"

namespace engine {

namespace {

// The attribute lets the compiler check calls against the format string: parameter 1 is the
// format, and the values start at parameter 2.
void logLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logLine(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string text = vformatString(fmt, ap);
    va_end(ap);
    log("PhysicsShapeCache: %s", text.c_str());
}

// The value element that follows <key>name</key> in a plist <dict>, or an empty node.
pugi::xml_node dictValue(pugi::xml_node dict, const char* name) {
    // Keys and values are siblings in a plist dict, so only key elements are compared, by their
    // text. If a name occurs twice, the first one wins.
    for (pugi::xml_node n = dict.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element || std::strcmp(n.name(), "key") != 0) continue;
        if (std::strcmp(n.child_value(), name) == 0) {
            // Text or comment nodes may stand between the key and its value, so step on to the
            // next element. A key with nothing after it gives an empty node, which callers treat
            // as absent.
            pugi::xml_node v = n.next_sibling();
            while (v && v.type() != pugi::node_element) v = v.next_sibling();
            return v;
        }
    }
    return {};
}

bool isNumber(pugi::xml_node v) { return v && (!std::strcmp(v.name(), "real") || !std::strcmp(v.name(), "integer")); }

// A number element, or `fallback` when absent. False when present but not a finite number.
bool readNumber(pugi::xml_node dict, const char* key, double fallback, double* out) {
    pugi::xml_node v = dictValue(dict, key);
    if (!v) {
        *out = fallback;
        return true;
    }
    if (!isNumber(v)) return false;
    const char* text = v.child_value();
    char* end = nullptr;
    double d = std::strtod(text, &end);
    while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
    // No digits at all leaves end at text, and "12px" stops at the p, so both fail. The isfinite
    // test is needed because strtod also accepts spellings such as "inf" and "nan".
    if (end == text || *end != '\0' || !std::isfinite(d)) return false;
    *out = d;
    return true;
}

// "{x,y}" with optional blanks.
bool parsePoint(const char* s, Vec2* out) {
    auto skip = [&] {
        while (*s == ' ' || *s == '\t') ++s;
    };
    skip();
    // Each punctuation test returns at once on a mismatch, so reading never goes on past the
    // terminating zero of a short string.
    if (*s++ != '{') return false;
    char* end = nullptr;
    // strtod skips blanks in front of a number itself; skip() is only needed before the braces,
    // the comma and the end.
    double x = std::strtod(s, &end);
    if (end == s) return false;
    s = end;
    skip();
    if (*s++ != ',') return false;
    double y = std::strtod(s, &end);
    if (end == s) return false;
    s = end;
    skip();
    if (*s++ != '}') return false;
    skip();
    if (*s != '\0' || !std::isfinite(x) || !std::isfinite(y)) return false;
    *out = Vec2(static_cast<float>(x), static_cast<float>(y));
    return true;
}

// What b2PolygonShape::Set can take without tripping its asserts: 3..8 vertices, convex,
// no two neighbours closer than Box2D welds, and an area it can compute a centroid for.
const char* polygonProblem(const std::vector<Vec2>& p) {
    const size_t n = p.size();
    if (n < 3 || n > static_cast<size_t>(b2_maxPolygonVertices)) return "needs 3 to 8 vertices";
    float area2 = 0.0f;
    int sign = 0;
    // Looks at three successive corners at a time. The indices wrap with % n, so the closing edge
    // and the corners at both ends of the list are tested too.
    for (size_t i = 0; i < n; ++i) {
        const Vec2& a = p[i];
        const Vec2& b = p[(i + 1) % n];
        const Vec2& c = p[(i + 2) % n];
        if ((b - a).length() <= b2_linearSlop) return "has vertices too close together";
        // Cross products of successive points add up to twice the signed area. For (0,0), (1,0),
        // (1,1), (0,1) they are 0, 1, 1 and 0, giving 2 * 0.5 = 1.
        area2 += a.cross(b);
        float turn = (b - a).cross(c - b);
        if (std::fabs(turn) <= 1e-9f) continue;  // collinear: Box2D drops the middle point
        // The first real turn fixes the direction and a later turn the other way rejects the
        // outline. Either winding is accepted, as long as it stays the same.
        int s = turn > 0 ? 1 : -1;
        if (sign != 0 && s != sign) return "is not convex";
        sign = s;
    }
    // The sign of area2 only reflects the winding, so the magnitude is compared.
    if (std::fabs(area2) * 0.5f <= 4.0f * b2_epsilon) return "has no area";
    return nullptr;
}

// Fills `out` from one fixture dict. On false the caller must discard `out`, since some fields may
// already be set.
bool parseFixture(pugi::xml_node fx, const std::string& where, PhysicsShapeCache::Fixture* out) {
    const float ptm = PhysicsShapeCache::kPointsPerMetre;
    // Read as doubles so that the checks below see the written values before they are narrowed.
    double density, friction, restitution, category, mask, group;
    if (!readNumber(fx, "density", 0.0, &density) || !readNumber(fx, "friction", 0.2, &friction) ||
        !readNumber(fx, "restitution", 0.0, &restitution) || !readNumber(fx, "filter_categoryBits", 1, &category) ||
        !readNumber(fx, "filter_maskBits", 0xFFFF, &mask) || !readNumber(fx, "filter_groupIndex", 0, &group)) {
        logLine("%s: a fixture value is not a number; fixture skipped", where.c_str());
        return false;
    }
    // Must come before the casts: converting a double outside the target type's range is
    // undefined, and a mask of 1.5 would quietly become 1.
    if (category < 0 || category > 0xFFFF || mask < 0 || mask > 0xFFFF || group < -32768 || group > 32767 ||
        category != std::floor(category) || mask != std::floor(mask) || group != std::floor(group)) {
        logLine("%s: filter value out of range; fixture skipped", where.c_str());
        return false;
    }
    out->density = static_cast<float>(density);
    out->friction = static_cast<float>(friction);
    out->restitution = static_cast<float>(restitution);
    out->categoryBits = static_cast<uint16_t>(category);
    out->maskBits = static_cast<uint16_t>(mask);
    out->groupIndex = static_cast<int16_t>(group);
    // A plist boolean is carried by the element's name, <true/> or <false/>, not by its text. An
    // absent key means not a sensor.
    pugi::xml_node sensor = dictValue(fx, "isSensor");
    out->isSensor = sensor && std::strcmp(sensor.name(), "true") == 0;

    pugi::xml_node typeNode = dictValue(fx, "fixture_type");
    std::string type = typeNode ? typeNode.child_value() : "POLYGON";
    if (type == "CIRCLE") {
        pugi::xml_node circle = dictValue(fx, "circle");
        double radius = 0;
        Vec2 pos;
        pugi::xml_node posNode = circle ? dictValue(circle, "position") : pugi::xml_node();
        // An absent radius reads as 0 and is rejected together with zero and negative ones. An
        // absent position is fine and leaves the circle at the body origin.
        if (!circle || !readNumber(circle, "radius", 0.0, &radius) || radius <= 0 ||
            (posNode && !parsePoint(posNode.child_value(), &pos))) {
            logLine("%s: circle without a positive radius or a readable position; fixture skipped", where.c_str());
            return false;
        }
        out->isCircle = true;
        // From points to metres: a radius of 16 becomes 16 / 32 = 0.5.
        out->radius = static_cast<float>(radius) / ptm;
        out->center = pos / ptm;
        return true;
    }
    if (type != "POLYGON") {
        logLine("%s: unknown fixture_type \"%s\"; fixture skipped", where.c_str(), type.c_str());
        return false;
    }
    int index = 0;
    // Without a "polygons" key the node is empty and the loop does not run, so the fixture is
    // refused at the end.
    for (pugi::xml_node poly : dictValue(fx, "polygons").children("array")) {
        std::vector<Vec2> points;
        bool readable = true;
        for (pugi::xml_node pt : poly.children("string")) {
            Vec2 p;
            if (!parsePoint(pt.child_value(), &p)) {
                readable = false;
                break;
            }
            points.push_back(p / ptm);
        }
        // The points are already in metres here, the unit in which polygonProblem compares them
        // with Box2D's limits.
        const char* problem = readable ? polygonProblem(points) : "has a point that does not parse";
        if (problem)
            logLine("%s: polygon %d %s; skipped", where.c_str(), index, problem);
        else
            out->polygons.push_back(std::move(points));
        // Counts skipped polygons as well, so a logged number is the polygon's position in the
        // file, from 0.
        ++index;
    }
    // One usable polygon is enough to keep the fixture.
    return !out->polygons.empty();
}

}  // namespace

static PhysicsShapeCache* s_cache = nullptr;

PhysicsShapeCache* PhysicsShapeCache::getInstance() {
    if (!s_cache) s_cache = new PhysicsShapeCache();
    return s_cache;
}

void PhysicsShapeCache::destroyInstance() {
    // This also ends the Body pointers handed out by getShape. The next getInstance() starts with
    // an empty cache.
    delete s_cache;
    s_cache = nullptr;
}

bool PhysicsShapeCache::addShapesWithFile(const std::string& plist) {
    bool ok = false;
    std::string text = FileUtils::getInstance()->getStringFromFile(plist, &ok);
    if (!ok) {
        logLine("%s: cannot read the file", plist.c_str());
        return false;
    }
    // The path becomes each body's source, the string removeShapesWithFile later compares against.
    return addShapesWithData(text, plist);
}

bool PhysicsShapeCache::addShapesWithData(const std::string& xml, const std::string& source) {
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
    // Asking an empty node for a child gives another empty node, so the chain needs no test in
    // between.
    pugi::xml_node root = doc.child("plist").child("dict");
    if (!parsed || !root) {
        logLine("%s: not a property list", source.c_str());
        return false;
    }
    // The metadata is optional, and so are both of its keys: the defaults passed to readNumber are
    // the very values the checks demand.
    if (pugi::xml_node meta = dictValue(root, "metadata")) {
        double format, ptm;
        if (!readNumber(meta, "format", 1, &format) || format != 1) {
            logLine("%s: metadata format is not 1", source.c_str());
            return false;
        }
        if (!readNumber(meta, "ptm_ratio", kPointsPerMetre, &ptm) || ptm != kPointsPerMetre) {
            logLine("%s: ptm_ratio is not 32; the outlines were made for another scale", source.c_str());
            return false;
        }
    }
    pugi::xml_node bodies = dictValue(root, "bodies");
    if (!bodies || std::strcmp(bodies.name(), "dict") != 0) {
        logLine("%s: no bodies", source.c_str());
        return false;
    }
    // Collects the file's bodies before the cache is touched. A name used twice in one file keeps
    // its last definition.
    std::map<std::string, Body> loaded;
    for (pugi::xml_node key = bodies.child("key"); key; key = key.next_sibling("key")) {
        std::string name = key.child_value();
        pugi::xml_node def = key.next_sibling();
        while (def && def.type() != pugi::node_element) def = def.next_sibling();
        if (!def || std::strcmp(def.name(), "dict") != 0) {
            logLine("%s: body %s is not a dict; skipped", source.c_str(), name.c_str());
            continue;
        }
        Body body;
        body.source = source;
        if (pugi::xml_node a = dictValue(def, "anchorpoint")) {
            if (!parsePoint(a.child_value(), &body.anchorPoint)) {
                logLine("%s: body %s: anchorpoint does not parse; using (0, 0)", source.c_str(), name.c_str());
                body.anchorPoint = Vec2();
            }
        }
        int index = 0;
        for (pugi::xml_node fx : dictValue(def, "fixtures").children("dict")) {
            Fixture f;
            // The index moves on for skipped fixtures too, so log lines give the position in the
            // file.
            std::string where = source + ": body " + name + " fixture " + std::to_string(index++);
            if (parseFixture(fx, where, &f)) body.fixtures.push_back(std::move(f));
        }
        // A body is stored even if none of its fixtures were usable; addFixturesToBody then
        // returns true and creates nothing.
        loaded[name] = std::move(body);
    }
    // Replaces a body of the same name entirely, its source included, so removing the earlier file
    // no longer removes it.
    for (auto& [name, body] : loaded) _bodies[name] = std::move(body);
    return true;
}

bool PhysicsShapeCache::addFixturesToBody(b2Body* body, const std::string& name) const {
    auto it = _bodies.find(name);
    if (it == _bodies.end()) {
        logLine("no shape named \"%s\"", name.c_str());
        return false;
    }
    if (!body) return false;
    if (body->GetWorld()->IsLocked()) {
        logLine("shape \"%s\": cannot add fixtures during a world step", name.c_str());
        return false;
    }
    for (const Fixture& f : it->second.fixtures) {
        b2FixtureDef def;
        def.density = f.density;
        def.friction = f.friction;
        def.restitution = f.restitution;
        def.isSensor = f.isSensor;
        def.filter.categoryBits = f.categoryBits;
        def.filter.maskBits = f.maskBits;
        def.filter.groupIndex = f.groupIndex;
        if (f.isCircle) {
            b2CircleShape circle;
            circle.m_radius = f.radius;
            circle.m_p.Set(f.center.x, f.center.y);
            // CreateFixture clones the shape, so a local one that dies after the call is enough.
            def.shape = &circle;
            body->CreateFixture(&def);
            continue;
        }
        // A Box2D fixture holds a single shape, so a record with three polygons becomes three
        // fixtures. They share `def`, and only its shape pointer changes.
        for (const auto& poly : f.polygons) {
            // The fixed array suffices because polygonProblem let no outline with more than
            // b2_maxPolygonVertices points into the cache.
            b2Vec2 points[b2_maxPolygonVertices];
            for (size_t i = 0; i < poly.size(); ++i) points[i].Set(poly[i].x, poly[i].y);
            b2PolygonShape shape;
            shape.Set(points, static_cast<int32>(poly.size()));
            def.shape = &shape;
            body->CreateFixture(&def);
        }
    }
    return true;
}

Vec2 PhysicsShapeCache::anchorPointForShape(const std::string& name) const {
    auto it = _bodies.find(name);
    return it == _bodies.end() ? Vec2() : it->second.anchorPoint;
}

bool PhysicsShapeCache::hasShape(const std::string& name) const { return _bodies.count(name) != 0; }

// The pointer leads into the map: loading other names leaves it valid, removing this body does
// not.
const PhysicsShapeCache::Body* PhysicsShapeCache::getShape(const std::string& name) const {
    auto it = _bodies.find(name);
    return it == _bodies.end() ? nullptr : &it->second;
}

void PhysicsShapeCache::removeShapesWithFile(const std::string& plist) {
    // erase() returns the following element, so the iterator is advanced by hand only when a body
    // is kept.
    for (auto it = _bodies.begin(); it != _bodies.end();) {
        if (it->second.source == plist)
            it = _bodies.erase(it);
        else
            ++it;
    }
}

void PhysicsShapeCache::removeAllShapes() { _bodies.clear(); }

}  // namespace engine
