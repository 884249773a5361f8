// Sprite sheets, sprites and labels, checked through what the null renderer records.
#include <algorithm>
#include <cmath>

#include "ContentFixture.h"
#include "engine/core/Director.h"
#include "engine/core/Scene.h"
#include "engine/render/Renderer.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/nodes/TextureCache.h"

using namespace engine;
using namespace content_test;

namespace {

// Packs red into the top byte and alpha into the lowest, so opaque red is 0xFF0000FF. The results
// are compared directly with Texture2D::pixelAt, so the byte order here has to match the one that
// call returns.
uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return (uint32_t(r) << 24) | (uint32_t(g) << 16) | (uint32_t(b) << 8) | a;
}

// A 64 x 64 sheet: "plain" (20 x 10 at the origin), "trim" (a 10 x 10 cut of a 20 x 20
// picture, offset (3, -2)) and "rot": a 30 x 10 picture, red at its left end and blue at its
// right end, stored turned clockwise at (0, 20) so it covers x 0..10, y 20..50.
class SheetTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        // The sheet starts as all zero bytes, four per pixel, so a spot that put() does not paint
        // reads back as 0, alpha included. A later test relies on that at (30, 30).
        std::vector<uint8_t> px(64 * 64 * 4, 0);
        auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
            // Rows are stored from the top, 64 pixels of 4 bytes each. Pixel (5, 25) starts at
            // byte (25 * 64 + 5) * 4 = 6420.
            size_t i = (static_cast<size_t>(y) * 64 + x) * 4;
            px[i] = r;
            px[i + 1] = g;
            px[i + 2] = b;
            px[i + 3] = 255;
        };
        // Paints the strip of "rot". Turned clockwise, the picture's left end lies at the top of
        // the strip, so rows 20 to 34 are red and rows 35 to 49 blue, half of its 30 pixels each.
        for (int y = 20; y < 50; ++y)
            for (int x = 0; x < 10; ++x) y < 35 ? put(x, y, 255, 0, 0) : put(x, y, 0, 0, 255);
        writePngPixels(_dir + "/sheet.png", 64, 64, px);
    }

    // Gives the same three frames under the key names of either plist format; a value other than 3
    // yields format 2. The rotated frame's rect is written with its upright size, {30,10},
    // although it covers 10 columns and 30 rows of the sheet. The numbers must stay equal in both
    // texts, because one set of expectations checks both.
    static std::string sheet(int format) {
        if (format == 3)
            return R"(<plist><dict><key>frames</key><dict>
 <key>plain.png</key><dict><key>textureRect</key><string>{{0,0},{20,10}}</string><key>spriteOffset</key><string>{0,0}</string>
   <key>spriteSourceSize</key><string>{20,10}</string><key>textureRotated</key><false/><key>aliases</key><array><string>alias.png</string></array></dict>
 <key>trim.png</key><dict><key>textureRect</key><string>{{20,0},{10,10}}</string><key>spriteOffset</key><string>{3,-2}</string>
   <key>spriteSourceSize</key><string>{20,20}</string><key>textureRotated</key><false/></dict>
 <key>rot.png</key><dict><key>textureRect</key><string>{{0,20},{30,10}}</string><key>spriteOffset</key><string>{0,0}</string>
   <key>spriteSourceSize</key><string>{30,10}</string><key>textureRotated</key><true/></dict>
</dict><key>metadata</key><dict><key>format</key><integer>3</integer><key>textureFileName</key><string>sheet.png</string></dict></dict></plist>)";
        // This text has no aliases, so "alias.png" can be looked up after a format 3 sheet but not
        // after this one.
        return R"(<plist><dict><key>frames</key><dict>
 <key>plain.png</key><dict><key>frame</key><string>{{0,0},{20,10}}</string><key>offset</key><string>{0,0}</string>
   <key>rotated</key><false/><key>sourceSize</key><string>{20,10}</string></dict>
 <key>trim.png</key><dict><key>frame</key><string>{{20,0},{10,10}}</string><key>offset</key><string>{3,-2}</string>
   <key>rotated</key><false/><key>sourceSize</key><string>{20,20}</string></dict>
 <key>rot.png</key><dict><key>frame</key><string>{{0,20},{30,10}}</string><key>offset</key><string>{0,0}</string>
   <key>rotated</key><true/><key>sourceSize</key><string>{30,10}</string></dict>
</dict><key>metadata</key><dict><key>format</key><integer>2</integer><key>textureFileName</key><string>sheet.png</string></dict></dict></plist>)";
    }
};

}  // namespace

TEST_F(SheetTest, BothPlistFormatsGiveTheSameFrames) {
    // Format 3 has to come last: the alias check after the loop looks at whatever the final pass
    // left in the cache.
    for (int format : {2, 3}) {
        SCOPED_TRACE(format);
        // The cache is shared by both passes. Emptying it first makes each pass prove its own
        // plist, instead of finding frames that the earlier one had left behind.
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        writeText(_dir + "/sub/sheet.plist", sheet(format));
        writePng(_dir + "/sub/sheet.png", 64, 64, Color4B::WHITE);  // beside the plist: wins
        ASSERT_TRUE(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("sub/sheet.plist"));
        SpriteFrame* trim = SpriteFrameCache::getInstance()->getSpriteFrameByName("trim.png");
        // An ASSERT rather than an EXPECT, because the lines below dereference the pointer.
        ASSERT_NE(trim, nullptr);
        EXPECT_EQ(trim->getRect(), Rect(20, 0, 10, 10));
        EXPECT_EQ(trim->getOffset(), Vec2(3, -2));
        EXPECT_EQ(trim->getOriginalSize(), Size(20, 20));
        EXPECT_TRUE(SpriteFrameCache::getInstance()->getSpriteFrameByName("rot.png")->isRotated());
        // SetUp also wrote a sheet.png in the top folder. The "sub/" in the name shows that the
        // picture was looked up relative to the plist and not from the root.
        EXPECT_EQ(trim->getTexture()->getName(), "sub/sheet.png");
    }
    EXPECT_NE(SpriteFrameCache::getInstance()->getSpriteFrameByName("alias.png"), nullptr);
}

TEST_F(SheetTest, MissingSheetOrPictureFailsQuietly) {
    EXPECT_FALSE(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("nothing.plist"));
    // A well-formed plist with no frames and a picture name that has no file behind it. The call
    // has to report false rather than leave a sheet without a texture.
    writeText(_dir + "/lonely.plist", R"(<plist><dict><key>frames</key><dict/><key>metadata</key><dict>
      <key>format</key><integer>2</integer><key>textureFileName</key><string>gone.png</string></dict></dict></plist>)");
    EXPECT_FALSE(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("lonely.plist"));
    // Both ways of making a sprite answer an unknown name with null, so callers must check the
    // result before using it.
    EXPECT_EQ(Sprite::createWithSpriteFrameName("nope.png"), nullptr);
    EXPECT_EQ(Sprite::create("nope.png"), nullptr);
}

TEST_F(SheetTest, TrimmedFrameIsDrawnAtItsOffsetAndFlipsMirrorIt) {
    writeText(_dir + "/sheet.plist", sheet(2));
    ASSERT_TRUE(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("sheet.plist"));
    // The box's lower left corner is (90, 90), so the plain case lands at 90 + 8 = 98 and 90 + 3 =
    // 93. A flip negates the offset on its axis: x becomes 90 + 5 - 3 = 92, and y becomes 90 + 5 +
    // 2 = 97. The size stays 10 x 10 in every case.
    struct Case {
        bool flipX, flipY;
        Rect expected;
    } cases[] = {
        // 20 x 20 box centred on (100, 100); the 10 x 10 cut sits at (5 + 3, 5 - 2) inside it.
        {false, false, Rect(98, 93, 10, 10)},
        {true, false, Rect(92, 93, 10, 10)},
        {false, true, Rect(98, 97, 10, 10)},
    };
    Scene* scene = runScene();
    for (const auto& c : cases) {
        Sprite* s = Sprite::createWithSpriteFrameName("trim.png");
        ASSERT_NE(s, nullptr);
        s->setPosition(100, 100);
        s->setFlippedX(c.flipX);
        s->setFlippedY(c.flipY);
        // The size is that of the untrimmed picture, so trimming a sheet does not shift anything
        // laid out around the sprite.
        EXPECT_EQ(s->getContentSize(), Size(20, 20));
        scene->addChild(s);
        frames();
        // A sprite made from a sheet frame is recorded under the frame's name, not under that of
        // the sheet file.
        auto d = drawsNamed("trim.png");
        ASSERT_EQ(d.size(), 1u);
        EXPECT_TRUE(d[0].worldRect.equals(c.expected)) << d[0].worldRect.origin.x << "," << d[0].worldRect.origin.y;
        // Without this the next case would find two draws named "trim.png" and fail the count
        // above.
        scene->removeChild(s);
    }
}

TEST_F(SheetTest, RotatedFrameShowsUprightAndFlipsSwapItsEnds) {
    writeText(_dir + "/sheet.plist", sheet(2));
    ASSERT_TRUE(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("sheet.plist"));
    Scene* scene = runScene();
    for (bool flip : {false, true}) {
        Sprite* s = Sprite::createWithSpriteFrameName("rot.png");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->getContentSize(), Size(30, 10)) << "content size is the upright size";
        s->setFlippedX(flip);
        scene->addChild(s);
        frames();
        // The raw command list is read here because the check needs the texture coordinates of
        // each corner, which the world rectangle used in the other tests does not tell.
        const auto& cmds = Director::getInstance()->getRenderer()->getCommands();
        ASSERT_FALSE(cmds.empty());
        // The sprite is the one child in the scene, so the last command is its quad.
        const RenderCommand& c = cmds.back();
        Texture2D* t = c.texture;
        // Turns a corner's texture coordinate into a texel and reads its colour. The turned
        // picture has its bottom along the strip's left side and its top along the right side, so
        // bottom corners step +0.5 in x and top corners -0.5. For the top, 10 - 0.5 = 9.5 gives
        // column 9.
        auto sample = [t](const Tex2F& uv, float inset) {
            // Step a little inside the picture so edge texels are not ambiguous.
            int x = static_cast<int>(uv.u * t->getPixelsWide() + inset),
                y = static_cast<int>(uv.v * t->getPixelsHigh());
            // The right end of the picture sits at v = 50/64, which gives row 50, one past the
            // strip. Clamping brings it back to row 49, the last blue one.
            return t->pixelAt(std::clamp(x, 0, 9), std::clamp(y, 20, 49));
        };
        // The picture's left edge (bl, tl) is red, its right edge (br, tr) blue; flipped the other way.
        uint32_t left = flip ? rgba(0, 0, 255) : rgba(255, 0, 0);
        // A horizontal flip swaps the colours at the two ends while the quad's corners keep their
        // places, so the expected values trade sides.
        uint32_t right = flip ? rgba(255, 0, 0) : rgba(0, 0, 255);
        EXPECT_EQ(sample(c.quad.bl.texCoords, 0.5f), left);
        EXPECT_EQ(sample(c.quad.tl.texCoords, -0.5f), left);
        EXPECT_EQ(sample(c.quad.br.texCoords, 0.5f), right);
        EXPECT_EQ(sample(c.quad.tr.texCoords, -0.5f), right);
        scene->removeChild(s);
    }
}

TEST_F(SheetTest, SpriteFromFileAndTextureRect) {
    writePng(_dir + "/btn.png", 40, 30, Color4B::GREEN);
    Sprite* whole = Sprite::create("btn.png");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->getContentSize(), Size(40, 30));
    EXPECT_EQ(whole->getAnchorPoint(), Vec2(0.5f, 0.5f));
    // This sprite is checked for its size but not added to the scene, so the draw count further
    // down stays at one although both use the same file.
    Sprite* part = Sprite::create("btn.png", Rect(0, 0, 10, 5));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->getContentSize(), Size(10, 5));
    // Anchor (0, 1) puts the top left corner at the position. At scale 2 the picture is 80 x 60,
    // so it reaches from y = 500 down to 440, which is the origin expected below.
    whole->setAnchorPoint(Vec2(0, 1));
    whole->setPosition(10, 500);
    whole->setScale(2);
    runScene(whole);
    frames();
    auto d = drawsNamed("btn.png");
    ASSERT_EQ(d.size(), 1u);
    EXPECT_TRUE(d[0].worldRect.equals(Rect(10, 440, 80, 60)));
    // Asking the cache again must return the very same pointer, not an equal copy.
    EXPECT_EQ(TextureCache::getInstance()->addImage("btn.png"), whole->getTexture()) << "one texture per file";
}

TEST_F(SheetTest, APictureKeepsItsSizeAndReadsItsPixelsAgainFromItsFile) {
    Sprite* s = Sprite::create("sheet.png");
    ASSERT_NE(s, nullptr);
    runScene(s);
    Texture2D* t = s->getTexture();
    EXPECT_FALSE(t->holdsPixels()) << "loaded pictures keep sizes only";
    // The texture holds no pixels at this point, so the colour has to come from the file. The file
    // must therefore still exist whenever pixelAt is called on such a texture.
    EXPECT_EQ(t->pixelAt(5, 25), rgba(255, 0, 0));  // brought back on demand
    frames();
    // The read above may have brought the pixels back into memory; after drawing they must be gone
    // again, while the size and later reads still work.
    EXPECT_FALSE(t->holdsPixels()) << "the null renderer keeps sizes only";
    EXPECT_EQ(t->getPixelsWide(), 64);
    EXPECT_EQ(t->pixelAt(5, 25), rgba(255, 0, 0));
    EXPECT_EQ(t->pixelAt(5, 40), rgba(0, 0, 255));
    // Column 30 lies to the right of the painted strip, so this reads the untouched zero
    // background.
    EXPECT_EQ(t->pixelAt(30, 30), 0u);
}

// ----- labels -----

namespace {
// An absolute path, so these tests measure real glyphs from a font installed on the machine.
// Expectations compare labels with each other or with limits instead of fixed pixel widths.
const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

class LabelTest : public ContentTest {};

TEST_F(LabelTest, OutlineGrowsTheBoxByTwiceItsSize) {
    Label* plain = Label::createWithTTF("Score 120", kFont, 36);
    Label* outlined = Label::createWithTTF("Score 120", kFont, 36);
    ASSERT_NE(plain, nullptr);
    // An outline of 3 adds 3 on each side, hence 6 in both directions. The tolerance of 1 leaves
    // room for rounding to whole pixels.
    outlined->enableOutline(Color4B::BLACK, 3);
    EXPECT_NEAR(outlined->getContentSize().width, plain->getContentSize().width + 6, 1.0);
    EXPECT_NEAR(outlined->getContentSize().height, plain->getContentSize().height + 6, 1.0);
    EXPECT_EQ(outlined->getOutlineSize(), 3);
    outlined->enableOutline(Color4B::BLACK);  // default size
    EXPECT_EQ(outlined->getOutlineSize(), 1);
    outlined->disableEffect();
    // Exact equality, with no tolerance: removing the outline must bring back the plain layout and
    // leave no margin behind.
    EXPECT_EQ(outlined->getContentSize(), plain->getContentSize());
}

TEST_F(LabelTest, WrapsAtTheLineWidthAndKeepsFixedDimensions) {
    std::string text = "the quick brown fox jumps over the lazy dog again and again";
    Label* one = Label::createWithTTF(text, kFont, 24);
    Label* wrapped = Label::createWithTTF(text, kFont, 24);
    wrapped->setMaxLineWidth(200);
    EXPECT_EQ(one->getStringNumLines(), 1);
    EXPECT_GT(wrapped->getStringNumLines(), 2);
    EXPECT_LE(wrapped->getContentSize().width, 200.5f);
    // The height is the number of lines times the line height, so wrapping has to update both
    // together.
    EXPECT_NEAR(wrapped->getContentSize().height, wrapped->getStringNumLines() * wrapped->getLineHeight(), 1.0);
    // Chinese text has no spaces; it still wraps, between characters.
    Label* cjk = Label::createWithTTF("消除行数消除行数消除行数消除行数消除行数", kFont, 24);
    float full = cjk->getContentSize().width;
    // The limit is half of the measured one-line width, so at least two lines are needed whatever
    // the font's glyph widths are.
    cjk->setMaxLineWidth(full / 2);
    EXPECT_GE(cjk->getStringNumLines(), 2);
    EXPECT_LE(cjk->getContentSize().width, full / 2 + 0.5f);
    // Fixed dimensions win over the text's own size.
    Label* boxed =
        Label::createWithTTF("hi", kFont, 24, Size(300, 120), TextHAlignment::CENTER, TextVAlignment::CENTER);
    EXPECT_EQ(boxed->getContentSize(), Size(300, 120));
    EXPECT_EQ(boxed->getStringNumLines(), 1);
}

TEST_F(LabelTest, LettersBecomeSpritesThatReplaceTheLabelsOwnDraw) {
    Label* l = Label::createWithTTF("1 2中", kFont, 40);
    // The text is '1', a space, '2' and one Chinese character that takes three bytes in UTF-8: six
    // bytes, but four letters. Valid letter indexes are thus 0 to 3, and 4 and -1 give null.
    ASSERT_EQ(l->getStringLength(), 4) << "code points, not bytes";
    l->setPosition(360, 640);
    runScene(l);
    frames();
    EXPECT_EQ(drawsNamed("1 2中").size(), 1u) << "one quad for the whole text";
    // Asking for a letter switches the label from one quad for the whole text to a sprite per
    // letter. The draw recorded just above is gone after the next frame.
    Sprite* first = l->getLetter(0);
    Sprite* blank = l->getLetter(1);
    Sprite* last = l->getLetter(3);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(l->getLetter(4), nullptr);
    EXPECT_EQ(l->getLetter(-1), nullptr);
    EXPECT_LT(first->getPositionX(), last->getPositionX());
    EXPECT_EQ(blank->getSpriteFrame(), nullptr) << "a space has no picture";
    // Shrinks '1' to nothing. Its draw then has zero width and is skipped by the count below, as
    // is the space, which leaves two of the four letters.
    first->setScale(0);
    frames();
    EXPECT_TRUE(drawsNamed("1 2中").empty()) << "the label stops drawing itself";
    int letterDraws = 0;
    for (const auto& d : draws())
        if (d.worldRect.size.width > 0) ++letterDraws;
    EXPECT_EQ(letterDraws, 2) << "'2' and '中'";
    // Letters follow the label's opacity and colour.
    l->setOpacity(100);
    l->setColor(Color3B(255, 0, 0));
    EXPECT_EQ(last->getDisplayedOpacity(), 100);
    EXPECT_EQ(last->getDisplayedColor(), Color3B(255, 0, 0));
    // Changing the text drops the letter sprites, so pointers from earlier getLetter calls must
    // not be used past this line.
    l->setString("77");
    EXPECT_FALSE(l->hasLetterSprites()) << "new text, new letters";
    EXPECT_EQ(l->getStringLength(), 2);
}

TEST_F(LabelTest, MissingFontFallsBackToASystemFont) {
    // No such font file exists. Which font steps in depends on the machine, so just a positive
    // size is checked, for a text that mixes Chinese and digits.
    Label* l = Label::createWithTTF("最高分 88", "changcheng-not-here.ttf", 36);
    ASSERT_NE(l, nullptr);
    EXPECT_GT(l->getContentSize().width, 0);
    EXPECT_GT(l->getContentSize().height, 0);
}

TEST_F(LabelTest, BitmapFontLaysOutGlyphsWithKerning) {
    // Character ids 49 and 50 are '1' and '2'. The yoffset counts down from the top of the line,
    // while world y counts up.
    writeText(_dir + "/fnt/gold.fnt",
              "common lineHeight=30 base=24 scaleW=32 scaleH=32 pages=1\n"
              "page id=0 file=\"gold.png\"\n"
              "char id=49 x=0 y=0 width=10 height=20 xoffset=1 yoffset=4 xadvance=12 page=0\n"
              "char id=50 x=10 y=0 width=11 height=20 xoffset=0 yoffset=4 xadvance=13 page=0\n"
              "kerning first=49 second=50 amount=-2\n");
    // The font file names its page as plain "gold.png", so the picture has to be found beside the
    // .fnt in the same folder.
    writePng(_dir + "/fnt/gold.png", 32, 32, Color4B::WHITE);
    Label* l = Label::createWithBMFont("fnt/gold.fnt", "12?");
    ASSERT_NE(l, nullptr);
    // 12 + (-2) + 13, and the unknown '?' adds nothing.
    EXPECT_FLOAT_EQ(l->getContentSize().width, 23);
    EXPECT_FLOAT_EQ(l->getContentSize().height, 30);
    // With the anchor at zero and the position left alone, the label's lower left corner is the
    // world origin, and the rectangles below read as positions inside the label.
    l->setAnchorPoint(Vec2::ZERO);
    l->setColor(Color3B(139, 76, 3));
    runScene(l);
    frames();
    auto d = drawsNamed("12?");
    ASSERT_EQ(d.size(), 2u) << "one quad per glyph with a picture";
    // The pen starts at 0 and xoffset moves the glyph to x = 1. Its bottom is at 30 - 4 - 20 = 6.
    EXPECT_TRUE(d[0].worldRect.equals(Rect(1, 6, 10, 20)));  // top 4 below the line top at 30
    // The pen has moved by 12 and the kerning pulls it back by 2, so this glyph starts at x = 10.
    EXPECT_TRUE(d[1].worldRect.equals(Rect(10, 6, 11, 20)));
    EXPECT_EQ(d[0].color, Color3B(139, 76, 3));
    EXPECT_EQ(Label::createWithBMFont("fnt/none.fnt", "1"), nullptr);
    // Here the font file exists but its one page picture does not, and creation fails just as for
    // a missing font file.
    writeText(_dir + "/fnt/nopage.fnt", "common lineHeight=30\npage id=0 file=\"gone.png\"\n");
    EXPECT_EQ(Label::createWithBMFont("fnt/nopage.fnt", "1"), nullptr);
    // A glyph on a page the file never names draws nothing instead of crashing.
    writeText(_dir + "/fnt/gap.fnt",
              "common lineHeight=30\npage id=0 file=\"gold.png\"\npage id=2 file=\"gold.png\"\n"
              "char id=49 x=0 y=0 width=10 height=20 xoffset=0 yoffset=0 xadvance=12 page=1\n");
    Label* gap = Label::createWithBMFont("fnt/gap.fnt", "11");
    ASSERT_NE(gap, nullptr);
    // The first label already hangs in the running scene, so its parent is the place to add
    // another node without starting a new scene.
    l->getParent()->addChild(gap);
    frames();
    EXPECT_TRUE(drawsNamed("11").empty());
    // The glyph is still laid out as a letter; what it lacks is a picture to draw.
    EXPECT_NE(gap->getLetter(0), nullptr);
}
