// Structure of the generated files: sprite sheets, the physics outlines (and that they build an
// 8-cube container matching the pictures), particle files, armatures, the bitmap font, fonts and sounds.
#include "AssetTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;
using namespace assettest;

namespace {

// Reads the generated assets back from disk and compares them with what the game expects of sizes,
// frames, outlines and effects. Most checks start here: the caller's document is loaded, its top
// dictionary is returned, and plistDict turns that into a lookup from key to node. The returned
// node points into the document, so the caller must keep the document alive while using it. For
// the play area, loadShapes collects outlines, the extent helpers reduce them to edges, and these
// are compared with picture sizes from sizeOf. The tests share no state, and each loads the files
// it needs.
pugi::xml_node plistRoot(pugi::xml_document& doc, const std::string& path) {
    pugi::xml_parse_result r = doc.load_file(path.c_str());
    EXPECT_TRUE(r) << path << ": " << r.description();
    return doc.child("plist").child("dict");
}

// Body name -> polygons (points, y up, relative to the anchor) of newboxes.plist.
using Polygon = std::vector<std::pair<double, double>>;
// Merges the polygons of all fixtures of a body into one list, so the fixture boundaries are lost.
// A body without polygons gets no entry in the result. When anchorsError is given, the name of
// each body whose anchor is not exactly (0, 0) is appended after a space, so a string that stays
// empty means every anchor passed.
std::map<std::string, std::vector<Polygon>> loadShapes(std::string* anchorsError = nullptr) {
    std::map<std::string, std::vector<Polygon>> out;
    pugi::xml_document doc;
    auto top = plistDict(plistRoot(doc, resolve("newboxes.plist")));
    for (const auto& [name, body] : plistDict(top["bodies"])) {
        auto b = plistDict(body);
        // A missing key gives a null node, and pugixml answers child() on a null node with another
        // null node, so the loop then runs zero times.
        for (pugi::xml_node fx = b["fixtures"].child("dict"); fx; fx = fx.next_sibling("dict")) {
            auto f = plistDict(fx);
            for (pugi::xml_node poly = f["polygons"].child("array"); poly; poly = poly.next_sibling("array")) {
                Polygon p;
                for (pugi::xml_node pt = poly.child("string"); pt; pt = pt.next_sibling("string")) {
                    auto n = plistNumbers(pt.text().get());
                    // A string that does not give exactly two numbers is dropped without a
                    // failure, so the vertex count tested later is that of the points which
                    // parsed.
                    if (n.size() == 2) p.push_back({n[0], n[1]});
                }
                out[name].push_back(p);
            }
        }
        auto anchor = plistNumbers(b["anchorpoint"].text().get());
        if (anchorsError && (anchor.size() != 2 || anchor[0] != 0 || anchor[1] != 0)) *anchorsError += " " + name;
    }
    return out;
}

// Starts from 1e9, which is also the result for an empty list. A body that is absent from the file
// therefore gives an absurd edge that fails the range checks instead of passing as 0.
double minX(const std::vector<Polygon>& ps) {
    double v = 1e9;
    for (auto& p : ps)
        for (auto& [x, y] : p) v = std::min(v, x);
    return v;
}
// An empty list gives -1e9. Without the left block the measured inside would be about a billion
// points wide, which the upper limit on the width rejects.
double maxX(const std::vector<Polygon>& ps) {
    double v = -1e9;
    for (auto& p : ps)
        for (auto& [x, y] : p) v = std::max(v, x);
    return v;
}
// An empty list gives -1e9 here too, so the equality checks on heights fail for an absent body.
double maxY(const std::vector<Polygon>& ps) {
    double v = -1e9;
    for (auto& p : ps)
        for (auto& [x, y] : p) v = std::max(v, y);
    return v;
}

// A picture without a readable size records a failure and counts as (0, 0), so the caller carries
// on and its own comparison normally fails as well. EXPECT is needed because googletest's ASSERT
// macros only work in functions returning void.
std::pair<int, int> sizeOf(const std::string& name) {
    auto s = pngSize(resolve(name));
    EXPECT_TRUE(s.has_value()) << name;
    return s.value_or(std::pair{0, 0});
}

}  // namespace

TEST(Sheets, FramesLieInsideTheirTexture) {
    auto sheets = filesBelow(assetsDir(), {".plist"});
    int checked = 0;
    for (const auto& rel : sheets) {
        pugi::xml_document doc;
        auto top = plistDict(plistRoot(doc, assetsDir() + "/" + rel));
        // Sheets are recognised by their content: particle files and outlines are property lists
        // too, but are not sheets.
        if (!top.count("frames")) continue;
        SCOPED_TRACE(rel);
        ++checked;
        auto meta = plistDict(top["metadata"]);
        EXPECT_EQ(meta["format"].text().as_int(), 2);
        // The texture name is relative to the folder of the sheet, not to the asset root.
        std::string tex =
            (fs::path(assetsDir() + "/" + rel).parent_path() / meta["textureFileName"].text().get()).string();
        auto size = pngSize(tex);
        // The size is dereferenced below, so the test has to stop here when there is none.
        ASSERT_TRUE(size.has_value()) << "texture " << tex;
        auto declared = plistNumbers(meta["size"].text().get());
        ASSERT_EQ(declared.size(), 2u);
        EXPECT_EQ(declared[0], size->first);
        EXPECT_EQ(declared[1], size->second);
        auto frames = plistDict(top["frames"]);
        EXPECT_FALSE(frames.empty());
        for (const auto& [name, node] : frames) {
            auto f = plistDict(node);
            auto r = plistNumbers(f["frame"].text().get());
            ASSERT_EQ(r.size(), 4u) << name;
            // Touching the far edge is allowed: in a texture 256 wide, a frame at x 196 with width
            // 60 ends at 256 and passes, while one at x 197 fails.
            EXPECT_TRUE(r[0] >= 0 && r[1] >= 0 && r[0] + r[2] <= size->first && r[1] + r[3] <= size->second) << name;
            // A property list stores a boolean as an empty element named true or false, so the
            // value is the node's name and not its text.
            EXPECT_STREQ(f["rotated"].name(), "false") << name;
            auto src = plistNumbers(f["sourceSize"].text().get());
            ASSERT_EQ(src.size(), 2u) << name;
            // Equal source and frame sizes mean that no transparent border was trimmed away, so a
            // sprite is as large as its frame.
            EXPECT_EQ(src[0], r[2]) << name;
            EXPECT_EQ(src[1], r[3]) << name;
        }
    }
    // Keeps the test from passing with nothing checked when the search finds no sheets.
    EXPECT_GE(checked, 3) << "cubes, loading and cube-effect sheets";
}

TEST(Sheets, CubesAreSixtyAndMiniThirty) {
    pugi::xml_document doc;
    auto frames = plistDict(plistDict(plistRoot(doc, resolve("cubes.plist")))["frames"]);
    for (const auto& [name, node] : frames) {
        if (name.rfind("cube_", 0) != 0) continue;  // the sheet also carries the guide line
        auto r = plistNumbers(plistDict(node)["frame"].text().get());
        ASSERT_EQ(r.size(), 4u);
        // The search is for the whole "_mini": cube_01_mini.png must be 30 wide and high, while
        // cube_01_m.png does not match and must be 60.
        double want = name.find("_mini") != std::string::npos ? 30 : 60;
        EXPECT_EQ(r[2], want) << name;
        EXPECT_EQ(r[3], want) << name;
    }
}

TEST(Shapes, EveryNamedOutlineIsValidBox2D) {
    pugi::xml_document doc;
    auto top = plistDict(plistRoot(doc, resolve("newboxes.plist")));
    auto meta = plistDict(top["metadata"]);
    EXPECT_EQ(meta["format"].text().as_int(), 1);
    EXPECT_EQ(meta["ptm_ratio"].text().as_double(), 32);
    auto shapes = loadShapes();
    for (const char* n :
         {"ground_01", "ground_02", "ground_03", "bg_firstpagepng", "map_01_top_left", "map_01_top_right"}) {
        SCOPED_TRACE(n);
        // Has to come before shapes[n], which would insert an empty list for an unknown name and
        // let the loop below pass without checking a polygon.
        ASSERT_TRUE(shapes.count(n));
        for (const auto& p : shapes[n]) {
            ASSERT_GE(p.size(), 3u);
            // Eight is Box2D's default limit for the vertices of one polygon, so a larger outline
            // must be split into several.
            ASSERT_LE(p.size(), 8u);
            // convex, counter-clockwise, non-degenerate
            double area = 0;
            // Sums the shoelace terms, which give twice the signed area, and only the sign
            // matters. For the unit square (0,0), (1,0), (1,1), (0,1) the terms are 0, 1, 1 and 0,
            // giving 2; the same corners in clockwise order give -2.
            for (size_t i = 0; i < p.size(); ++i) {
                auto [x0, y0] = p[i];
                // The remainder wraps the index, so the closing edge and the corners at both of
                // its ends are tested too.
                auto [x1, y1] = p[(i + 1) % p.size()];
                auto [x2, y2] = p[(i + 2) % p.size()];
                area += x0 * y1 - x1 * y0;
                // The cross product of two successive edges is positive for a left turn. Zero is
                // accepted, so a vertex in the middle of a straight edge passes; the area check
                // below rejects a polygon that is entirely flat.
                EXPECT_GE((x1 - x0) * (y2 - y1) - (y1 - y0) * (x2 - x1), 0) << "turns clockwise at vertex " << i + 1;
            }
            EXPECT_GT(area, 0);
        }
    }
}

// Ties three things together that have to change as one: the outlines, the pictures drawn over
// them and the positions used by the play scene.
TEST(Shapes, ContainerIsEightCubesWideAndMatchesThePictures) {
    std::string badAnchors;
    auto shapes = loadShapes(&badAnchors);
    // The play scene anchors every outline at its picture's bottom-left corner (the corner pictures that
    // slide in are placed that way), so all anchors are (0, 0).
    EXPECT_TRUE(badAnchors.empty()) << "anchors not at (0, 0):" << badAnchors;
    const double leftX = 1, rightX = 720 - 106;  // where the play scene puts the two blocks
    // With the anchor at (0, 0), an outline's coordinates only need the block's position added.
    // The inner face of the left block is its largest x, that of the right block its smallest.
    double inLeft = leftX + maxX(shapes["map_01_top_left"]);
    double inRight = rightX + minX(shapes["map_01_top_right"]);
    // Eight cubes plus Box2D's collision skin (0.32 points around every polygon, walls included) must fit:
    // 8 x 60.64 + 2 x 0.32 = 485.76. The outlines stand 3 points outside the drawn 480-point inside.
    EXPECT_GE(inRight - inLeft, 8 * 60.64 + 2 * 0.32) << "inside from " << inLeft << " to " << inRight;
    // Together with the minimum above this leaves only 485.76 to 486 points. Faces at 117 and 603
    // satisfy it: they are 486 apart, and their sum of 720 puts the middle at 360.
    EXPECT_LE(inRight - inLeft, 8 * 60 + 6) << "inside from " << inLeft << " to " << inRight;
    EXPECT_EQ(inLeft + inRight, 720) << "centred under the spawn point";
    // Floor top at the play area's bottom (oy + 120), walls standing on it and reaching the lid (oy + 1200).
    for (const char* g : {"ground_01", "ground_02", "ground_03"}) EXPECT_EQ(maxY(shapes[g]), 120) << g;
    EXPECT_EQ(120 + maxY(shapes["map_01_top_left"]), 1200);
    EXPECT_EQ(120 + maxY(shapes["map_01_top_right"]), 1200);
    // Pictures: floor as tall as its slab, walls as tall as their outline, the play area spanning the
    // inside plus the walls' inner faces, centred.
    for (int l = 1; l <= 3; ++l) {
        std::string n = std::to_string(l);
        // The slab is 120 high, the same as the top of the floor outline, so cubes come to rest on
        // the drawn edge.
        EXPECT_EQ(sizeOf("ground_0" + n + ".png"), std::pair(720, 120));
        EXPECT_EQ(sizeOf("map_0" + n + "_top_left.png").second, 1080);
        // A width of 106 placed at x 720 - 106 ends exactly at the right edge of the screen.
        EXPECT_EQ(sizeOf("map_0" + n + "_top_right.png"), std::pair(106, 1080));
    }
    for (const char* a : {"pic_gamearea_01.png", "pic_gamearea_03.png"}) {
        auto [w, h] = sizeOf(a);
        // The picture is centred on x 360. To meet the right column at 614 it must be 508 wide,
        // which puts its left edge at 106, so the left column, starting at 1, must be 105 wide.
        double left = 360 - w / 2.0, right = 360 + w / 2.0;
        EXPECT_LE(left, inLeft) << a;
        EXPECT_GE(right, inRight) << a;
        EXPECT_EQ(right, rightX) << a << " meets the right column";
        EXPECT_EQ(left, leftX + sizeOf("map_01_top_left.png").first) << a << " meets the left column";
    }
    // Menu ground: its walking surface is where the tree and the flowers stand (y 32).
    EXPECT_GE(maxY(shapes["bg_firstpagepng"]), 32);
    EXPECT_EQ(sizeOf("pic_ground_main.png").first, 720);
}

TEST(Layout, PicturesHaveTheSizesTheirLayoutsNeed) {
    struct Case {
        const char* name;
        int w, h;
    };
    const Case cases[] = {
        {"transparent.png", 60, 60},   // a piece's node: its centre is the body origin
        {"bg_result.png", 591, 816},   // nine-slice texture rectangle (0, 0, 591, 816)
        {"bg_pop.png", 704, 350},      // nine-slice texture rectangle (0, 0, 704, 350)
        {"bg_select.png", 720, 1280},  // full-screen level selection, children in screen points
        {"bg_grid.png", 480, 1228},    // 8 columns, placed at oy - 108, reaching the deadline
    };
    // EXPECT lets one run report every picture with a wrong size.
    for (const auto& c : cases) EXPECT_EQ(sizeOf(c.name), std::pair(c.w, c.h)) << c.name;
    // The background covers screens up to 9:20 (720 x 1600).
    EXPECT_GE(sizeOf("bg_game_01.png").second, 1600);
}

TEST(Particles, SmashFilesAreCompleteBursts) {
    for (int i = 1; i <= 5; ++i) {
        std::string name = "smash0" + std::to_string(i) + ".plist";
        SCOPED_TRACE(name);
        pugi::xml_document doc;
        auto d = plistDict(plistRoot(doc, resolve(name)));
        // Presence is tested before any value is read, because d[...] adds a missing key and would
        // make a later count succeed.
        for (const char* k : {"maxParticles", "duration", "particleLifespan", "speed", "angle", "gravityx", "gravityy",
                              "startColorRed", "startColorGreen", "startColorBlue", "startColorAlpha", "finishColorRed",
                              "finishColorAlpha", "startParticleSize", "finishParticleSize", "emitterType",
                              "blendFuncSource", "blendFuncDestination", "textureFileName"})
            EXPECT_TRUE(d.count(k)) << k;
        // pugixml reads a missing number as 0, so this line alone would accept a file without the
        // key; the presence check above covers that case.
        EXPECT_EQ(d["emitterType"].text().as_int(), 0);
        EXPECT_GT(d["maxParticles"].text().as_int(), 0);
        double dur = d["duration"].text().as_double();
        // Both limits are exclusive, so zero, negative values and a full second all fail.
        EXPECT_TRUE(dur > 0 && dur < 1) << "a burst, not an endless emitter: " << dur;
        std::string tex = (fs::path(resolve(name)).parent_path() / d["textureFileName"].text().get()).string();
        EXPECT_TRUE(pngSize(tex).has_value()) << tex;
    }
}

// Follows each armature from its JSON to its sheets, then checks that every frame a movement shows
// is in one of them.
TEST(Armatures, MovementsTheGamePlaysExistWithTheirFrames) {
    struct Case {
        const char* json;
        const char* name;
        std::vector<std::string> movements;
    };
    // An empty movement list means that no particular name is required; the file's structure and
    // frames are still checked.
    const Case cases[] = {
        {"ef_loadingdata/ef_loadingdata.ExportJson", "ef_loadingdata", {}},
        {"cube_effect/E_cube_effect.ExportJson",
         "E_cube_effect",
         {"luoxiayanwu", "feng", "niao", "yingbi", "combo", "bianhuan"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        std::string path = resolve(c.json);
        ASSERT_FALSE(path.empty());
        auto a = parseJson(readFile(path));
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ((*a)["name"].asString(), c.name);
        std::set<std::string> frames;
        // Frame names of all the sheets go into one set, since a movement may draw from any of
        // them. The set holds copies, because each document ends with its loop pass.
        for (const auto& s : (*a)["sheets"]) {
            pugi::xml_document doc;
            auto top = plistDict(plistRoot(doc, (fs::path(path).parent_path() / s.asString()).string()));
            for (const auto& [n, node] : plistDict(top["frames"])) frames.insert(n);
        }
        std::set<std::string> names;
        ASSERT_TRUE((*a)["movements"].isArray() && (*a)["movements"].size() > 0);
        for (const auto& m : (*a)["movements"]) {
            names.insert(m["name"].asString());
            EXPECT_GT(m["frameDuration"].asDouble(), 0);
            ASSERT_TRUE(m["frames"].isArray() && m["frames"].size() > 0);
            for (const auto& f : m["frames"]) {
                // A frame is either a plain string or an object whose "frame" member holds the
                // name.
                std::string fn = f.isString() ? f.asString() : f["frame"].asString();
                EXPECT_TRUE(frames.count(fn)) << m["name"].asString() << ": " << fn;
            }
            // an effect played once holds its last frame: it must show nothing
            if (!m["loop"].asBool()) {
                // A movement without a "loop" member counts as played once, since JsonCpp reads a
                // missing value as false. The last frame must then be an object, because a plain
                // string cannot carry an opacity.
                const Json::Value& last = m["frames"][m["frames"].size() - 1];
                EXPECT_TRUE(last.isObject() && last["opacity"].asInt() == 0) << m["name"].asString();
            }
        }
        // Only the required names are looked for, so additional movements are allowed.
        for (const auto& mv : c.movements) EXPECT_TRUE(names.count(mv)) << mv;
    }
}

TEST(Fonts, BitmapFontCoversCoinCounts) {
    std::string path = resolve("font_shop_gold_num.fnt");
    ASSERT_FALSE(path.empty());
    std::string fnt = readFile(path);
    auto page = fnt.find("file=\"");
    ASSERT_NE(page, std::string::npos);
    // The offset 6 is the length of file=" and so skips to the name itself: file="digits.png"
    // gives digits.png. Only the first page is looked at.
    std::string file = fnt.substr(page + 6, fnt.find('"', page + 6) - page - 6);
    EXPECT_TRUE(pngSize((fs::path(path).parent_path() / file).string()).has_value()) << file;
    // Glyphs are listed by character code, so '0' is searched for as "char id=48 ". The closing
    // space keeps 48 from matching an id such as 480.
    for (char c = '0'; c <= '9'; ++c)
        EXPECT_NE(fnt.find("char id=" + std::to_string(int(c)) + " "), std::string::npos) << c;
}

TEST(Fonts, TrueTypeFontsAreRealFonts) {
    for (const char* n : {"changcheng.ttf", "citydbol.ttf"}) {
        std::string d = readFile(resolve(n));
        ASSERT_GT(d.size(), 10000u) << n;
        // TrueType, OpenType or a TrueType collection (WenQuanYi ships one)
        std::string tag = d.substr(0, 4);
        // The length 4 is given explicitly because the tag begins with a zero byte, at which a
        // plain C string would end and compare as empty.
        EXPECT_TRUE(tag == std::string("\0\1\0\0", 4) || tag == "OTTO" || tag == "ttcf" || tag == "true") << n;
    }
}

TEST(Sounds, EveryFileIsAnMp3) {
    auto names = readList(dataDir() + "/expected-names.txt");
    int n = 0;
    for (const auto& name : names) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".mp3") != 0) continue;
        ++n;
        std::string d = readFile(resolve(name));
        // The length check also guards the reads of d[0] and d[1] below.
        ASSERT_GT(d.size(), 200u) << name;
        bool id3 = d.compare(0, 3, "ID3") == 0;
        // An MPEG frame starts with eleven set bits: a full first byte and the top three bits of
        // the second, so 0xff 0xfb passes. The casts matter where char is signed, as 0xff would be
        // -1 there and never equal 0xff.
        bool frame = (unsigned char)d[0] == 0xff && ((unsigned char)d[1] & 0xe0) == 0xe0;
        EXPECT_TRUE(id3 || frame) << name;
    }
    // One id plus the 26 from 1000 to 1025 makes 27, so a shortened list fails as well.
    EXPECT_EQ(n, 27) << "ids 100 and 1000 to 1025";
}
