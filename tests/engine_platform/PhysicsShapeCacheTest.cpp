/*
 * Loads physics shapes from plist text or files into the PhysicsShapeCache singleton and checks
 * what it then puts on Box2D bodies. Most tests follow one path: load a plist, add a named shape
 * to a body, then read the fixtures back from Box2D. The others cover rejected input, replacement
 * and removal by file, and a call made while the world is stepping. The cache and FileUtils
 * outlive a test, so both are cleared around it. The last test compares the generated game file,
 * counted independently with pugixml, with what the cache kept.
 */
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <vector>

#include "TempDir.h"
#include "engine/platform/FileUtils.h"
#include "engine/physics/PhysicsShapeCache.h"

using engine::FileUtils;
using engine::PhysicsShapeCache;

namespace {

const std::string kData = std::string(PLONKO_TEST_DATA) + "/engine_platform/";

// Wraps the entries of the bodies dictionary in a complete plist. The metadata goes in beside
// bodies, so it must bring its own key and dict, or be empty to leave metadata out.
std::string plistWith(const std::string& body, const std::string& metadata) {
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>bodies</key><dict>" + body + "</dict>" + metadata +
           "</dict></plist>";
}
// A square of 32 units a side, which at 32 units per metre is 32 / 32 = 1 m. Its anchor text
// occurs once, and a later test relies on that to replace it.
const std::string kSquare =
    "<key>sq</key><dict><key>anchorpoint</key><string>{0.5,0.5}</string><key>fixtures</key><array><dict>"
    "<key>density</key><real>3</real><key>polygons</key><array><array><string>{0,0}</string>"
    "<string>{32,0}</string><string>{32,32}</string><string>{0,32}</string></array></array></dict></array></dict>";
const std::string kMeta32 =
    "<key>metadata</key><dict><key>format</key><integer>1</integer><key>ptm_ratio</key><real>32</real></dict>";

// Gives a test an empty cache, the test data directory as resource root, and a static body in a
// world of its own. The world owns the body, so TearDown has no need to destroy it.
class PhysicsShapeCacheTest : public ::testing::Test {
protected:
    PhysicsShapeCache* cache = PhysicsShapeCache::getInstance();
    b2World world{b2Vec2(0, -10)};
    b2Body* body = nullptr;

    void SetUp() override {
        // Cleared here as well as in TearDown, so that shapes left in the singleton by some other
        // test cannot satisfy a lookup.
        cache->removeAllShapes();
        FileUtils::getInstance()->reset();
        FileUtils::getInstance()->setDefaultResourceRootPath(kData);
        b2BodyDef def;
        def.type = b2_staticBody;
        body = world.CreateBody(&def);
    }
    void TearDown() override {
        cache->removeAllShapes();
        FileUtils::getInstance()->reset();
    }
    // Returns the body's fixtures in the order they were added, so fx[0] matches the first polygon
    // loaded.
    std::vector<b2Fixture*> fixtures() const {
        std::vector<b2Fixture*> out;
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) out.push_back(f);
        std::reverse(out.begin(), out.end());  // Box2D lists the newest first
        return out;
    }
};

// Vertices as a sorted list: b2PolygonShape reorders them around its hull.
std::vector<std::pair<float, float>> vertices(const b2Fixture* f) {
    // The cast is unchecked: f must carry a polygon shape, not a circle.
    auto* poly = static_cast<const b2PolygonShape*>(f->GetShape());
    std::vector<std::pair<float, float>> v;
    for (int i = 0; i < poly->m_count; ++i) v.emplace_back(poly->m_vertices[i].x, poly->m_vertices[i].y);
    std::sort(v.begin(), v.end());
    return v;
}

TEST_F(PhysicsShapeCacheTest, PolygonFixturesLandOnABodyInMetresWithTheirMaterial) {
    ASSERT_TRUE(cache->addShapesWithFile("shapes.plist"));
    ASSERT_TRUE(cache->addFixturesToBody(body, "plank"));
    auto fx = fixtures();
    // Stops the test here on a wrong count, since the lines below index fx[0] and fx[1].
    ASSERT_EQ(fx.size(), 2u);  // one Box2D fixture per polygon
    using V = std::vector<std::pair<float, float>>;
    EXPECT_EQ(vertices(fx[0]), (V{{-2.f, -0.5f}, {-2.f, 0.5f}, {2.f, -0.5f}, {2.f, 0.5f}}));
    EXPECT_EQ(vertices(fx[1]), (V{{2.f, 0.5f}, {2.f, 1.5f}, {3.f, 0.5f}}));
    for (b2Fixture* f : fx) {
        EXPECT_EQ(f->GetType(), b2Shape::e_polygon);
        // This value and the ones below all differ from Box2D's defaults, so a property lost
        // between file and fixture shows up.
        EXPECT_FLOAT_EQ(f->GetDensity(), 2.5f);
        EXPECT_FLOAT_EQ(f->GetFriction(), 0.75f);
        EXPECT_FLOAT_EQ(f->GetRestitution(), 0.125f);
        EXPECT_TRUE(f->IsSensor());
        EXPECT_EQ(f->GetFilterData().categoryBits, 2);
        EXPECT_EQ(f->GetFilterData().maskBits, 5);
        EXPECT_EQ(f->GetFilterData().groupIndex, -3);
    }
    EXPECT_FLOAT_EQ(cache->anchorPointForShape("plank").x, 0.5f);
    EXPECT_FLOAT_EQ(cache->anchorPointForShape("plank").y, 0.25f);

    // The same shape goes onto any number of bodies.
    b2BodyDef def;
    b2Body* second = world.CreateBody(&def);
    EXPECT_TRUE(cache->addFixturesToBody(second, "plank"));
    EXPECT_NE(second->GetFixtureList(), nullptr);
}

TEST_F(PhysicsShapeCacheTest, CirclesAndDefaults) {
    ASSERT_TRUE(cache->addShapesWithFile("shapes.plist"));
    ASSERT_TRUE(cache->addFixturesToBody(body, "wheel"));
    auto fx = fixtures();
    ASSERT_EQ(fx.size(), 1u);
    ASSERT_EQ(fx[0]->GetType(), b2Shape::e_circle);
    auto* c = static_cast<const b2CircleShape*>(fx[0]->GetShape());
    EXPECT_FLOAT_EQ(c->m_radius, 0.5f);
    EXPECT_FLOAT_EQ(c->m_p.x, 1.0f);
    EXPECT_FLOAT_EQ(c->m_p.y, -0.25f);
    // Box2D's own defaults serve as the expected values, so properties absent from the file must
    // be left as the library sets them.
    b2FixtureDef defaults;
    EXPECT_EQ(fx[0]->GetDensity(), defaults.density);
    EXPECT_EQ(fx[0]->GetFriction(), defaults.friction);
    EXPECT_FALSE(fx[0]->IsSensor());
    EXPECT_EQ(fx[0]->GetFilterData().categoryBits, 1);
    // All sixteen bits set: the fixture accepts contacts with every category.
    EXPECT_EQ(fx[0]->GetFilterData().maskBits, 0xFFFF);
    EXPECT_EQ(cache->anchorPointForShape("wheel").y, 1.0f);
}

TEST_F(PhysicsShapeCacheTest, BadPolygonsAndFixturesAreSkippedOneByOne) {
    ASSERT_TRUE(cache->addShapesWithFile("shapes.plist"));
    // Looks at the parsed shape before any body is involved, which shows that the bad entries are
    // dropped on loading and not when fixtures are added.
    const PhysicsShapeCache::Body* shape = cache->getShape("patchy");
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->fixtures.size(), 1u);              // bad filter and unknown type dropped
    ASSERT_EQ(shape->fixtures[0].polygons.size(), 1u);  // only the clockwise square survives
    ASSERT_TRUE(cache->addFixturesToBody(body, "patchy"));
    auto fx = fixtures();
    ASSERT_EQ(fx.size(), 1u);
    using V = std::vector<std::pair<float, float>>;
    EXPECT_EQ(vertices(fx[0]), (V{{0.f, 0.f}, {0.f, 1.f}, {1.f, 0.f}, {1.f, 1.f}}));
    EXPECT_FLOAT_EQ(fx[0]->GetDensity(), 1.0f);
}

TEST_F(PhysicsShapeCacheTest, UnknownNamesAndNullBodiesAddNothing) {
    ASSERT_TRUE(cache->addShapesWithFile("shapes.plist"));
    EXPECT_FALSE(cache->addFixturesToBody(body, "no_such_shape"));
    EXPECT_EQ(body->GetFixtureList(), nullptr);
    // The shape name is a known one, so the null body is the sole reason for the refusal.
    EXPECT_FALSE(cache->addFixturesToBody(nullptr, "plank"));
    // An unknown shape answers (0, 0), which a real anchor could also be; hasShape tells the two
    // apart.
    EXPECT_EQ(cache->anchorPointForShape("no_such_shape").x, 0.0f);
    EXPECT_EQ(cache->anchorPointForShape("no_such_shape").y, 0.0f);
    EXPECT_FALSE(cache->hasShape("no_such_shape"));
}

TEST_F(PhysicsShapeCacheTest, NoFixturesAreAddedDuringAWorldStep) {
    ASSERT_TRUE(cache->addShapesWithData(plistWith(kSquare, kMeta32), "inline"));
    // Tries to add fixtures from inside a contact callback, when Box2D has the world locked and
    // fixtures may not be created. The flag starts as true, so the final check passes only if the
    // callback ran and the cache refused.
    struct Listener : b2ContactListener {
        PhysicsShapeCache* cache;
        b2Body* target;
        int tries = 0;
        bool added = true;
        void BeginContact(b2Contact*) override {
            ++tries;
            added = cache->addFixturesToBody(target, "sq");
        }
    } listener;
    // Both pointers have no initial value and must be set before the world can call the listener.
    listener.cache = cache;
    listener.target = body;
    world.SetContactListener(&listener);
    cache->addFixturesToBody(body, "sq");  // the static square
    b2BodyDef def;
    def.type = b2_dynamicBody;
    // The falling square's bottom starts at 1.2 and the static one's top is at 1.0, with half
    // their widths overlapping. Under gravity 10 the 0.2 m gap closes in about 0.2 s, roughly 12
    // steps, well inside the limit of 60.
    def.position.Set(0.5f, 1.2f);
    b2Body* falling = world.CreateBody(&def);
    cache->addFixturesToBody(falling, "sq");
    for (int i = 0; i < 60 && listener.tries == 0; ++i) world.Step(1.f / 60, 8, 3);
    // Without a contact the checks below would say nothing about a locked world.
    ASSERT_GT(listener.tries, 0);
    EXPECT_FALSE(listener.added);
    // The one fixture is the square added before stepping; the attempt in the callback left
    // nothing behind.
    EXPECT_EQ(fixtures().size(), 1u);
}

TEST_F(PhysicsShapeCacheTest, UnusableFilesAreRejectedWhole) {
    struct Case {
        const char* what;
        std::string xml;
    } cases[] = {
        {"other scale", plistWith(kSquare,
                                  "<key>metadata</key><dict><key>format</key><integer>1</integer>"
                                  "<key>ptm_ratio</key><real>64</real></dict>")},
        {"other format", plistWith(kSquare, "<key>metadata</key><dict><key>format</key><integer>2</integer></dict>")},
        {"not xml", "this is not a plist {0,0}"},
        {"not a plist", "<?xml version=\"1.0\"?><svg/>"},
        {"no bodies", "<plist><dict>" + kMeta32 + "</dict></plist>"},
    };
    // The cache is not cleared between cases, so a body wrongly kept from one would also show in
    // those after it. The first two carry a good square, so their metadata alone must cause the
    // rejection.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(cache->addShapesWithData(c.xml, c.what));
        EXPECT_FALSE(cache->hasShape("sq"));
    }
    EXPECT_FALSE(cache->addShapesWithFile("missing.plist"));
    // Without metadata the file is taken at our scale.
    EXPECT_TRUE(cache->addShapesWithData(plistWith(kSquare, ""), "bare"));
    EXPECT_TRUE(cache->hasShape("sq"));
}

TEST_F(PhysicsShapeCacheTest, LaterFilesReplaceBodiesAndRemovalIsPerFile) {
    TempDir dir;
    std::string other = dir.path + "other.plist";
    std::string renamed = kSquare;
    // The 9 is the length of the old anchor text. The body is still called sq, so the two versions
    // can be told apart by anchor alone: x is 0.5 in one and 0.1 in the other.
    renamed.replace(renamed.find("{0.5,0.5}"), 9, "{0.1,0.9}");
    ASSERT_TRUE(FileUtils::getInstance()->writeStringToFile(plistWith(renamed, kMeta32), other));

    ASSERT_TRUE(cache->addShapesWithFile("shapes.plist"));
    ASSERT_TRUE(cache->addShapesWithData(plistWith(kSquare, kMeta32), "first"));
    EXPECT_FLOAT_EQ(cache->anchorPointForShape("sq").x, 0.5f);
    ASSERT_TRUE(cache->addShapesWithFile(other));
    EXPECT_FLOAT_EQ(cache->anchorPointForShape("sq").x, 0.1f);  // the later file wins

    // Takes away plank, which came from this file, and must leave sq, which came from elsewhere.
    cache->removeShapesWithFile("shapes.plist");
    EXPECT_FALSE(cache->hasShape("plank"));
    EXPECT_TRUE(cache->hasShape("sq"));
    cache->removeShapesWithFile(other);
    // The version loaded as "first" was replaced, not hidden, so removing the later file does not
    // bring it back.
    EXPECT_FALSE(cache->hasShape("sq"));
}

}  // namespace

#include <pugixml.hpp>

namespace {

// The game's own shape file, as the asset generator writes it: every outline the game names
// is there, and none of its polygons is thrown away on loading.
TEST(GameShapeFileTest, NewboxesLoadsWhole) {
    const std::string file = std::string(PLONKO_BINARY_DIR) + "/assets/newboxes.plist";
    pugi::xml_document doc;
    // Skips instead of failing when the file cannot be loaded, since a build may not have
    // generated the assets.
    if (!doc.load_file(file.c_str())) GTEST_SKIP() << "no generated assets at " << file;

    PhysicsShapeCache* cache = PhysicsShapeCache::getInstance();
    // This is a plain TEST without the fixture class above, so it has to clear the shared cache
    // itself.
    cache->removeAllShapes();
    ASSERT_TRUE(cache->addShapesWithFile(file));

    // Polygons per body in the file: bodies/<name>/fixtures/<dict>/polygons/<array>.
    std::map<std::string, size_t> inFile;
    // A plist dictionary is a flat run of keys and values, so a value is found as the first dict
    // following its key.
    pugi::xml_node bodies = doc.select_node("/plist/dict/key[.='bodies']/following-sibling::dict[1]").node();
    for (pugi::xml_node key : bodies.children("key")) {
        pugi::xml_node body = key.next_sibling("dict");
        size_t n = 0;
        // Counts the inner arrays, one per polygon, over all fixtures of the body. A fixture
        // without polygons adds nothing.
        for (auto x : body.select_nodes("key[.='fixtures']/following-sibling::array[1]/dict/"
                                        "key[.='polygons']/following-sibling::array[1]/array"))
            (void)x, ++n;
        inFile[key.child_value()] = n;
    }
    for (const char* name :
         {"ground_01", "ground_02", "ground_03", "bg_firstpagepng", "map_01_top_left", "map_01_top_right"}) {
        SCOPED_TRACE(name);
        const PhysicsShapeCache::Body* shape = cache->getShape(name);
        ASSERT_NE(shape, nullptr);
        size_t loaded = 0;
        // Circles count as 0, to match the file count, which covers polygons alone.
        for (const auto& f : shape->fixtures) loaded += f.isCircle ? 0 : f.polygons.size();
        // Needed beside the comparison below: a name absent from the map reads as 0 there, and 0
        // == 0 would pass for a shape that loaded empty.
        EXPECT_GT(loaded, 0u);
        EXPECT_EQ(loaded, inFile[name]);
    }
    cache->removeAllShapes();
}

}  // namespace
