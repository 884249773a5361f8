// Readers of the file formats the content nodes load (property lists, BMFont text files,
// armature descriptions), the text helpers under them, and TrueType line layout.
#include <gtest/gtest.h>
#include <zlib.h>

#include "engine/base/Base64.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/BMFont.h"
#include "engine/nodes/Plist.h"
#include "engine/nodes/TextRaster.h"

using namespace engine;

TEST(Plist, ReadsEveryValueKindAndKeepsDictionaryKeys) {
    const char* doc = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>int</key><integer>42</integer>
  <key>realInInt</key><integer>2.5</integer>
  <key>real</key><real>-0.25</real>
  <key>yes</key><true/>
  <key>no</key><false/>
  <key>text</key><string>{{1,2},{3,4}}</string>
  <key>blob</key><data>aGVsbG8=</data>
  <key>list</key><array><integer>1</integer><string>two</string></array>
  <key>orphan</key>
</dict></plist>)";
    // One document holds all value kinds, and each check below reads one of them through its key.
    PlistValue v;
    std::string err;
    ASSERT_TRUE(parsePlist(doc, v, &err)) << err;
    EXPECT_EQ(v["int"].asInt(), 42);
    // An integer element with a fraction keeps it and is not cut to 2.
    EXPECT_DOUBLE_EQ(v["realInInt"].asDouble(), 2.5);
    EXPECT_DOUBLE_EQ(v["real"].asDouble(), -0.25);
    EXPECT_TRUE(v["yes"].asBool());
    // The argument is the fallback for a missing value; a stored false must win over it.
    EXPECT_FALSE(v["no"].asBool(true));
    // Data elements are decoded from base64 while reading, so the caller gets the plain bytes.
    EXPECT_EQ(v["blob"].asString(), "hello");
    ASSERT_EQ(v["list"].array().size(), 2u);
    EXPECT_EQ(v["list"].array()[1].asString(), "two");
    EXPECT_FALSE(v.has("orphan"));  // a key without a value is dropped
    // Looking up a missing key yields an empty value that can be indexed again, so callers may
    // chain lookups without checking each step.
    EXPECT_TRUE(v["missing"]["deeper"].isNone());
}

TEST(Plist, RejectsBrokenOrHostileDocuments) {
    PlistValue v;
    std::string err;
    EXPECT_FALSE(parsePlist("<plist><dict><key>a</key>", v, &err));
    EXPECT_FALSE(err.empty());
    // Well-formed, but with no value inside the root element.
    EXPECT_FALSE(parsePlist("<plist></plist>", v, &err));
    // The 200 nested arrays are all closed properly, so only a depth limit can refuse the
    // document. Without one, a recursive reader could run out of stack.
    std::string deep = "<plist>";
    for (int i = 0; i < 200; ++i) deep += "<array>";
    for (int i = 0; i < 200; ++i) deep += "</array>";
    deep += "</plist>";
    EXPECT_FALSE(parsePlist(deep, v, &err)) << "nesting must be bounded";
}

TEST(Plist, GeometryStrings) {
    // The numbers are checked for failing cases too. The third text yields 1, 2 and 3 before it
    // breaks off, and the value never reached must be 0.
    struct Case {
        const char* text;
        bool ok;
        float x, y, w, h;
    } cases[] = {
        {"{{2,4},{30,40}}", true, 2, 4, 30, 40},
        {"{{-1.5, 0}, {10.25, 3}}", true, -1.5f, 0, 10.25f, 3},
        {"{{1,2},{3}}", false, 1, 2, 3, 0},
        {"", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Left unset on purpose: the checks below hold only if the reader writes all four values,
        // even when it returns false.
        float x, y, w, h;
        EXPECT_EQ(parsePlistRect(c.text, x, y, w, h), c.ok) << c.text;
        EXPECT_FLOAT_EQ(x, c.x) << c.text;
        EXPECT_FLOAT_EQ(y, c.y) << c.text;
        EXPECT_FLOAT_EQ(w, c.w) << c.text;
        EXPECT_FLOAT_EQ(h, c.h) << c.text;
    }
    float px, py;
    EXPECT_TRUE(parsePlistPoint("{3,-7}", px, py));
    EXPECT_FLOAT_EQ(px, 3);
    EXPECT_FLOAT_EQ(py, -7);
}

TEST(Plist, Base64AndInflate) {
    // The line break and the space are skipped, and the groups on both sides still join up: SGVs
    // gives "Hel" and bG8s gives "lo,".
    EXPECT_EQ(decodeBase64("SGVs\nbG8s IHdvcmxk", Base64Spaces::Skip), "Hello, world");
    // Padding ends the data, so what follows it is ignored.
    EXPECT_EQ(decodeBase64("QQ==garbage", Base64Spaces::Skip), "A");
    // The save records' form stops at the first character outside the alphabet, white space too.
    EXPECT_EQ(decodeBase64("SGVs\nbG8s", Base64Spaces::Stop), "Hel");
    // The middle byte is zero, so the length 3 is passed on both sides; a plain C string would end
    // there.
    EXPECT_EQ(decodeBase64(encodeBase64(reinterpret_cast<const unsigned char*>("\xff\x00z"), 3)),
              std::string("\xff\x00z", 3));
    // A long run of one letter packs very small, so inflating has to produce far more bytes than
    // it is given: 5004 in all.
    std::string original(5000, 'x');
    original += "tail";
    uLongf len = compressBound(original.size());
    std::string packed(len, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &len, reinterpret_cast<const Bytef*>(original.data()),
                       original.size()),
              Z_OK);
    packed.resize(len);
    std::string out;
    ASSERT_TRUE(inflateBytes(packed, out));
    EXPECT_EQ(out, original);
    // The limit of 100 bytes is well below the 5004 that the data expands to.
    EXPECT_FALSE(inflateBytes(packed, out, 100)) << "output beyond the limit is refused";
    EXPECT_FALSE(inflateBytes(packed.substr(0, packed.size() / 2), out)) << "truncated data";
    EXPECT_FALSE(inflateBytes("not compressed", out));
}

TEST(BMFont, ReadsGlyphsKerningAndPages) {
    const char* fnt =
        "info face=\"Shop Gold\" size=32 bold=0\n"
        "common lineHeight=36 base=28 scaleW=64 scaleH=64 pages=1 packed=0\n"
        "page id=0 file=\"gold num.png\"\n"
        "chars count=2\n"
        "char id=49 x=0 y=0 width=10 height=20 xoffset=1 yoffset=4 xadvance=12 page=0 chnl=15\n"
        "char id=50 x=10 y=0 width=11 height=20 xoffset=0 yoffset=4 xadvance=13 page=0 chnl=15\n"
        "kerning first=49 second=50 amount=-2\n";
    BMFontData d;
    std::string err;
    ASSERT_TRUE(parseBMFont(fnt, d, &err)) << err;
    EXPECT_EQ(d.face, "Shop Gold");
    EXPECT_FLOAT_EQ(d.lineHeight, 36);
    ASSERT_EQ(d.pages.size(), 1u);
    // A quoted value keeps its space and is not split into two fields.
    EXPECT_EQ(d.pages[0], "gold num.png");
    ASSERT_EQ(d.glyphs.count(50), 1u);
    EXPECT_FLOAT_EQ(d.glyphs[50].x, 10);
    // Kerning belongs to an ordered pair: 49 then 50 moves by -2, while the reverse order has no
    // entry and gives 0.
    EXPECT_FLOAT_EQ(d.kerningFor(49, 50), -2);
    EXPECT_FLOAT_EQ(d.kerningFor(50, 49), 0);

    // The two documents here each leave out one required line, so each check fails for a single
    // reason.
    EXPECT_FALSE(parseBMFont("info face=x\npage id=0 file=\"a.png\"\n", d, &err)) << "no common line";
    EXPECT_FALSE(parseBMFont("common lineHeight=3\n", d, &err)) << "no page";
}

TEST(Utf8, SplitsAndJoinsCodePoints) {
    std::string s = "a\xE6\x9C\x80\xF0\x9F\x98\x80";  // a, 最, an emoji
    auto cps = utf8ToCodepoints(s);
    // Eight bytes make three code points: one of one byte, one of three and one of four.
    ASSERT_EQ(cps.size(), 3u);
    // E6 9C 80 carries the bits 6, 1C and 00, which join as 0x6000 + 0x700 + 0 = 0x6700.
    EXPECT_EQ(cps[1], 0x6700u);
    EXPECT_EQ(cps[2], 0x1F600u);
    std::string back;
    for (auto c : cps) back += codepointToUtf8(c);
    EXPECT_EQ(back, s);
    // A truncated sequence and a stray continuation byte become replacement characters.
    auto bad = utf8ToCodepoints("\xE6\x9C");
    ASSERT_FALSE(bad.empty());
    EXPECT_EQ(bad[0], 0xFFFDu);
    // After a bad byte the decoder goes on with the next one, so the z is not lost.
    EXPECT_EQ(utf8ToCodepoints("\x80z").back(), static_cast<uint32_t>('z'));
}

TEST(ArmatureJson, ReadsMovementsWithDefaultsAndPerFrameValues) {
    const char* json = R"({
      "name": "E_cube_effect", "version": 1, "sheets": ["E_cube_effect0.plist"],
      "movements": [
        {"name": "yingbi", "frameDuration": 0.1, "frames": ["a.png", {"frame": "b.png", "duration": 2,
          "offset": [3, -4], "scale": 1.5, "opacity": 300}]},
        {"name": "feng", "loop": true, "frames": ["a.png"]},
        {"name": "yingbi", "frames": ["b.png"]},
        {"name": "empty", "frames": []}
      ]})";
    ArmatureData d;
    std::vector<std::string> sheets;
    std::string err;
    ASSERT_TRUE(parseArmatureJson(json, d, sheets, &err)) << err;
    EXPECT_EQ(d.name, "E_cube_effect");
    ASSERT_EQ(sheets, std::vector<std::string>{"E_cube_effect0.plist"});
    ASSERT_EQ(d.movements.size(), 2u) << "the duplicate name and the empty movement are dropped";
    const ArmatureMovementData* m = d.find("yingbi");
    ASSERT_NE(m, nullptr);
    // The first movement of a name wins: it has two frames, while the later duplicate has one.
    ASSERT_EQ(m->frames.size(), 2u);
    EXPECT_FALSE(m->loop);
    // A frame's duration counts in units of frameDuration and is 1 when not given, so the total is
    // 0.1 x (1 + 2) = 0.3 s.
    EXPECT_FLOAT_EQ(m->totalTime(), 0.3f);
    EXPECT_EQ(m->frames[1].offset, Vec2(3, -4));
    EXPECT_FLOAT_EQ(m->frames[1].scale, 1.5f);
    EXPECT_EQ(m->frames[1].opacity, 255) << "opacity is clamped";
    const ArmatureMovementData* f = d.find("feng");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->loop);
    // Without a frameDuration in the file, a movement runs at 24 frames per second.
    EXPECT_FLOAT_EQ(f->frameDuration, 1.0f / 24);
}

TEST(ArmatureJson, RejectsUnusableFiles) {
    struct Case {
        const char* why;
        const char* json;
    } cases[] = {
        {"not JSON", "{name:"},
        {"no name", R"({"movements": [{"name": "a", "frames": ["x.png"]}]})"},
        {"newer version", R"({"name": "n", "version": 9, "movements": [{"name": "a", "frames": ["x.png"]}]})"},
        {"no movements", R"({"name": "n"})"},
        {"only unknown frames", R"({"name": "n", "movements": [{"name": "a", "frames": ["missing.png"]}]})"},
    };
    for (const auto& c : cases) {
        ArmatureData d;
        std::vector<std::string> sheets;
        std::string err;
        // The last argument tells the reader which frame names exist; here only x.png does. The
        // other cases use that name where they have frames, so they fail for their own reason. In
        // the last case the one frame is unknown, which leaves no movement to play.
        EXPECT_FALSE(parseArmatureJson(c.json, d, sheets, &err, [](const std::string& n) { return n == "x.png"; }))
            << c.why;
        EXPECT_FALSE(err.empty()) << c.why;
    }
}

// ----- TrueType layout -----

namespace {
// Lays out text with the settings the tests share. Pixels are switched off because only lines,
// widths and letter boxes are read, and a maxWidth of 0 means no wrapping. A failed layout marks
// the calling test as failed but still returns the image.
engine::TextImage layout(const std::string& text, float maxWidth, int outline = 0) {
    engine::TextRequest r;
    r.text = text;
    r.fontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    r.fontSize = 24;
    r.maxWidth = maxWidth;
    r.outline = outline;
    r.pixels = false;
    engine::TextImage img;
    EXPECT_TRUE(engine::layoutText(r, img));
    return img;
}
// Puts the separator between lines only, so the result can be compared directly with the text that
// was laid out.
std::string joined(const std::vector<std::string>& lines, const std::string& sep) {
    std::string s;
    for (size_t i = 0; i < lines.size(); ++i) s += (i ? sep : "") + lines[i];
    return s;
}
}  // namespace

TEST(TextLayout, WrapsAtSpacesBetweenCjkAndInsideOverlongWords) {
    std::string words = "pieces tumble and slide before they settle into rows";
    auto img = layout(words, 150);
    ASSERT_GT(img.lines.size(), 2u);
    // The space at a line break belongs to neither line, so joining with one space must give back
    // the original text.
    EXPECT_EQ(joined(img.lines, " "), words) << "only whole words move to the next line";
    for (float w : img.lineWidths) EXPECT_LE(w, 150.f);

    std::string cjk = "每天签到可以领取金币奖励每天签到可以领取金币奖励";
    img = layout(cjk, 130);
    ASSERT_GT(img.lines.size(), 2u);
    // This text has no spaces, so lines break between characters, and joining them with nothing in
    // between must restore it.
    EXPECT_EQ(joined(img.lines, ""), cjk);
    for (float w : img.lineWidths) EXPECT_LE(w, 130.f);

    img = layout("abcdefghijklmnopqrstuvwxyz0123456789", 100);
    EXPECT_GT(img.lines.size(), 1u) << "a word wider than the line is cut";
    // Cutting inside a word may neither lose a character nor add a hyphen.
    EXPECT_EQ(joined(img.lines, ""), "abcdefghijklmnopqrstuvwxyz0123456789");

    img = layout("one\ntwo\n\nfour", 0);
    // The empty third line is kept, so blank lines in a text still take up their row.
    EXPECT_EQ(img.lines, (std::vector<std::string>{"one", "two", "", "four"}));
    // Three letters for "one", three for "two" and four for "four" make ten.
    EXPECT_EQ(img.letters.size(), 10u) << "newlines are not letters";
}

TEST(TextLayout, LettersSitInOrderInsideTheirLine) {
    auto img = layout("得分 1234", 0, 2);
    // Two characters, a space and four digits: the space keeps its own entry, so indexes match the
    // characters of the text.
    ASSERT_EQ(img.letters.size(), 7u);
    for (size_t i = 1; i < img.letters.size(); ++i) EXPECT_GE(img.letters[i].x, img.letters[i - 1].x);
    const auto& last = img.letters.back();
    // Half a unit of slack allows for rounding of the total width.
    EXPECT_LE(last.x + last.w, img.width + 0.5f);
    EXPECT_EQ(img.letters[2].w, 0) << "the space";
    // An outline of 2 adds 2 above and 2 below, which makes the 4.
    EXPECT_FLOAT_EQ(img.letters[0].h, img.lineHeight + 4) << "letter boxes include the outline";
}

// Damaged files must fail or load, never crash: mutate valid documents byte by byte.
TEST(FormatReaders, SurviveDamagedInput) {
    const std::string plist = R"(<plist><dict><key>frames</key><dict><key>a.png</key><dict><key>frame</key>
<string>{{0,0},{2,2}}</string><key>rotated</key><true/></dict></dict><key>n</key><array><real>1.5</real>
<data>aGVsbG8=</data></array></dict></plist>)";
    const std::string fnt =
        "common lineHeight=30 base=24\npage id=0 file=\"a.png\"\n"
        "char id=49 x=0 y=0 width=10 height=20 xoffset=1 yoffset=4 xadvance=12 page=0\n"
        "kerning first=49 second=50 amount=-2\n";
    const std::string json = R"({"name": "n", "movements": [{"name": "a", "frameDuration": 0.1,
        "frames": ["x.png", {"frame": "x.png", "offset": [1, 2], "opacity": 9}]}]})";
    // A fixed seed gives the same damage in each run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition, and the low eight bits are dropped because they vary least
    // in this kind of generator.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // Holds characters that mean something to the three formats, and also a zero byte and two
    // bytes that are not valid UTF-8 alone. The size is taken with sizeof, less the terminator,
    // because strlen would stop at the zero byte.
    const char junk[] = "<>{}[]\",:=\\\n\0\xff\x80 0-9.eE";
    for (int round = 0; round < 600; ++round) {
        for (const std::string* doc : {&plist, &fnt, &json}) {
            std::string d = *doc;
            int edits = 1 + static_cast<int>(next() % 4);
            // Erasing can use up the whole text; the check for empty keeps the remainder below
            // from dividing by zero.
            for (int e = 0; e < edits && !d.empty(); ++e) {
                size_t at = next() % d.size();
                switch (next() % 3) {
                    case 0: d[at] = junk[next() % (sizeof junk - 1)]; break;
                    // Removes one to eight characters; erase stops at the end of the string, so
                    // the count may reach past it.
                    case 1: d.erase(at, 1 + next() % 8); break;
                    default: d.insert(at, 1, junk[next() % (sizeof junk - 1)]); break;
                }
            }
            // Each damaged text goes to all the readers, so each of them also meets formats that
            // are not its own. Results are ignored, since both success and failure are allowed
            // here.
            PlistValue v;
            parsePlist(d, v);
            BMFontData f;
            parseBMFont(d, f);
            ArmatureData a;
            std::vector<std::string> sheets;
            parseArmatureJson(d, a, sheets, nullptr);
            float x, y, w, h;
            parsePlistRect(d, x, y, w, h);
            utf8ToCodepoints(d);
        }
    }
    // Getting this far is the whole test: 600 rounds of three documents have been read without a
    // crash.
    SUCCEED();
}
