// Pictures drawn from atlas pages under the names the game uses, and text drawn from shared
// text pages: where each lands, what falls back to its own file, and that a label's picture on
// a page is the very picture the text rasteriser makes.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ContentFixture.h"
#include "engine/core/Director.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/PictureAtlas.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/nodes/TextPages.h"
#include "engine/nodes/TextRaster.h"
#include "engine/nodes/TextureCache.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"

using namespace engine;
using namespace content_test;

namespace {

const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class AtlasTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        PictureAtlas::getInstance()->reset();
        writePng(_dir + "/game/a.png", 10, 10, Color4B::RED);
        writePng(_dir + "/game/b.png", 12, 12, Color4B::GREEN);  // on no page
        writePng(_dir + "/sheet.png", 16, 8, Color4B::BLUE);
        writeText(_dir + "/sheet.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>frames</key><dict>
<key>f1.png</key><dict><key>frame</key><string>{{0,0},{8,8}}</string><key>offset</key><string>{0,0}</string>
<key>rotated</key><false/><key>sourceSize</key><string>{8,8}</string></dict>
<key>f2.png</key><dict><key>frame</key><string>{{8,0},{8,8}}</string><key>offset</key><string>{0,0}</string>
<key>rotated</key><false/><key>sourceSize</key><string>{8,8}</string></dict>
</dict><key>metadata</key><dict><key>format</key><integer>2</integer>
<key>textureFileName</key><string>sheet.png</string></dict></dict></plist>)");
        writePng(_dir + "/atlas/p-0.png", 64, 64, Color4B::WHITE);
        writeText(_dir + "/atlas/atlas.tsv",
                  "# plonko atlas 1\n"
                  "page\tatlas/p-0.png\t64\t64\t2\t2\t4\t4\n"
                  "piece\tgame/a.png\t0\t0\t10\t10\t20\t30\n"
                  "piece\tsheet.png\t0\t0\t8\t8\t40\t2\n"
                  "piece\tsheet.png\t8\t0\t8\t8\t2\t40\n"
                  "a line that is neither\n");
    }
    void TearDown() override {
        PictureAtlas::getInstance()->reset();
        ContentTest::TearDown();
    }
};

}  // namespace

TEST_F(AtlasTest, PicturesAndSheetFramesDrawFromTheirPlaceOnThePage) {
    struct Case {
        const char* what;
        SpriteFrame* frame;
        Rect rect;  // on the texture
        const char* texture;
    } cases[] = {
        {"whole picture", SpriteFrame::create("game/a.png"), Rect(20, 30, 10, 10), "p-0.png"},
        {"part of a picture", SpriteFrame::create("game/a.png", Rect(2, 3, 4, 5)), Rect(22, 33, 4, 5), "p-0.png"},
        {"a part outside the piece stays on the file", SpriteFrame::create("game/a.png", Rect(8, 8, 4, 4)),
         Rect(8, 8, 4, 4), "a.png"},
        {"a picture on no page", SpriteFrame::create("game/b.png"), Rect(0, 0, 12, 12), "b.png"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.frame, nullptr) << c.what;
        EXPECT_EQ(c.frame->getRect().origin, c.rect.origin) << c.what;
        EXPECT_EQ(c.frame->getRect().size, c.rect.size) << c.what;
        const std::string& name = c.frame->getTexture()->getName();
        EXPECT_EQ(name.substr(name.size() - std::string(c.texture).size()), c.texture) << c.what;
    }

    // Sheets: each frame where it was packed; the sheet's own picture is never loaded.
    ASSERT_TRUE(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("sheet.plist"));
    SpriteFrame* f1 = SpriteFrameCache::getInstance()->getSpriteFrameByName("f1.png");
    SpriteFrame* f2 = SpriteFrameCache::getInstance()->getSpriteFrameByName("f2.png");
    ASSERT_TRUE(f1 && f2);
    EXPECT_EQ(f1->getRect(), Rect(40, 2, 8, 8));
    EXPECT_EQ(f2->getRect(), Rect(2, 40, 8, 8));
    EXPECT_EQ(f1->getTexture(), f2->getTexture());
    EXPECT_TRUE(f1->getTexture()->hasWhiteTexel());
    EXPECT_EQ(TextureCache::getInstance()->getTextureForKey("sheet.png"), nullptr);

    // What the game sees and what a test asks the null renderer for keep the game's names.
    Sprite* s = Sprite::create("game/a.png");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getContentSize(), Size(10, 10));
    s->setPosition(100, 100);
    runScene(s);
    frames();
    ASSERT_EQ(drawsNamed("game/a.png").size(), 1u);
    EXPECT_EQ(drawsNamed("game/a.png")[0].worldRect, Rect(95, 95, 10, 10));
}

TEST_F(AtlasTest, EachLanguageDrawsFromItsOwnPagesAndSheetsFollowASwitch) {
    // A group with translated pictures has a set of pages per language; a picture without a
    // text is on each. The search paths say the language (the game puts "lang/<locale>/"
    // folders in front for a translated one), and a lookup takes that language's page.
    writePng(_dir + "/game/t.png", 10, 10, Color4B::RED);
    writePng(_dir + "/lang/en_US/game/t.png", 10, 10, Color4B::BLUE);
    writePng(_dir + "/lang/fr_FR/game/other.png", 4, 4, Color4B::BLUE);  // a locale without pages
    writePng(_dir + "/atlas/p-base-0.png", 64, 64, Color4B::WHITE);
    writePng(_dir + "/atlas/p-en_US-0.png", 64, 64, Color4B::WHITE);
    writeText(_dir + "/atlas/atlas.tsv",
              "# plonko atlas 2\n"
              "page\tatlas/p-base-0.png\t64\t64\t2\t2\t4\t4\tbase\n"
              "piece\tgame/a.png\t0\t0\t10\t10\t20\t30\n"
              "piece\tgame/t.png\t0\t0\t10\t10\t2\t20\n"
              "piece\tsheet.png\t0\t0\t8\t8\t40\t2\n"
              "piece\tsheet.png\t8\t0\t8\t8\t2\t40\n"
              "page\tatlas/p-en_US-0.png\t64\t64\t2\t2\t4\t4\ten_US\n"
              "piece\tgame/a.png\t0\t0\t10\t10\t30\t30\n"
              "piece\tlang/en_US/game/t.png\t0\t0\t10\t10\t2\t50\n"
              "piece\tsheet.png\t0\t0\t8\t8\t50\t2\n"
              "piece\tsheet.png\t8\t0\t8\t8\t2\t50\n");
    PictureAtlas::getInstance()->reset();
    FileUtils* fu = FileUtils::getInstance();
    const std::string root = _dir + "/";
    const std::vector<std::string> chinese = {root + "game/", root};
    const std::vector<std::string> english = {root + "lang/en_US/game/", root + "lang/en_US/", root + "game/", root};
    const std::vector<std::string> french = {root + "lang/fr_FR/game/", root + "game/", root};
    auto pageOf = [](SpriteFrame* f) {
        const std::string& name = f->getTexture()->getName();
        return name.substr(name.rfind('/') + 1);
    };
    struct Case {
        const char* what;
        const std::vector<std::string>& paths;
        const char* picture;
        const char* page;
        Vec2 at;
    } cases[] = {
        {"Chinese, no text", chinese, "a.png", "p-base-0.png", Vec2(20, 30)},
        {"Chinese, translated", chinese, "t.png", "p-base-0.png", Vec2(2, 20)},
        {"English, no text", english, "a.png", "p-en_US-0.png", Vec2(30, 30)},
        {"English, translated", english, "t.png", "p-en_US-0.png", Vec2(2, 50)},
        {"a locale without pages shows the base ones", french, "a.png", "p-base-0.png", Vec2(20, 30)},
    };
    for (const Case& c : cases) {
        fu->setSearchPaths(c.paths);
        SpriteFrame* f = SpriteFrame::create(c.picture);
        ASSERT_NE(f, nullptr) << c.what;
        EXPECT_EQ(pageOf(f), c.page) << c.what;
        EXPECT_EQ(f->getRect().origin, c.at) << c.what;
    }

    // A sheet loaded in one language is placed again when the paths switch to another, so
    // frames asked for afterwards draw from the pages around them; a sprite keeps its frame.
    fu->setSearchPaths(chinese);
    auto* cache = SpriteFrameCache::getInstance();
    ASSERT_TRUE(cache->addSpriteFramesWithFile("sheet.plist"));
    SpriteFrame* before = cache->getSpriteFrameByName("f1.png");
    ASSERT_NE(before, nullptr);
    before->retain();
    EXPECT_EQ(pageOf(before), "p-base-0.png");
    fu->setSearchPaths(english);
    SpriteFrame* after = cache->getSpriteFrameByName("f1.png");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(pageOf(after), "p-en_US-0.png");
    EXPECT_EQ(after->getRect().origin, Vec2(50, 2));
    EXPECT_EQ(pageOf(cache->getSpriteFrameByName("f2.png")), "p-en_US-0.png");
    EXPECT_EQ(pageOf(before), "p-base-0.png") << "the frame a sprite holds is left as it was";
    before->release();
    fu->setSearchPaths(chinese);
    EXPECT_EQ(pageOf(cache->getSpriteFrameByName("f1.png")), "p-base-0.png");
}

TEST(TextPages, RectanglesAreTakenAgainAndEmptyPagesGo) {
    TextPages* pages = TextPages::getInstance();
    const int live = pages->liveSlots();
    TextSlot a, b, c, big;
    ASSERT_TRUE(pages->allocate(100, 20, a));
    ASSERT_TRUE(pages->allocate(100, 20, b));
    EXPECT_EQ(a.page, b.page);
    EXPECT_FALSE(a.rect.intersectsRect(b.rect));
    EXPECT_GE(b.rect.getMinX() - a.rect.getMaxX(), 2.f) << "a clear border between neighbours";
    EXPECT_FALSE(pages->allocate(10, TextPages::kLargest + 1, big)) << "too tall: a texture of its own";
    EXPECT_FALSE(pages->allocate(TextPages::kPageSize, 10, big)) << "wider than a page: a texture of its own";
    TextSlot line;
    ASSERT_TRUE(pages->allocate(TextPages::kPageSize - 2, 30, line)) << "a long line fits a shelf of its own";
    EXPECT_EQ(line.page, a.page);
    EXPECT_FALSE(line.rect.intersectsRect(a.rect) || line.rect.intersectsRect(b.rect));
    pages->release(line);
    Rect freed = a.rect;
    pages->release(a);
    EXPECT_EQ(a.page, nullptr);
    ASSERT_TRUE(pages->allocate(90, 18, c));
    EXPECT_EQ(c.rect.origin, freed.origin) << "the freed place is taken again";
    pages->release(b);
    pages->release(c);
    EXPECT_EQ(pages->liveSlots(), live);
    if (live == 0) {
        EXPECT_EQ(pages->pageCount(), 0u) << "a page nobody draws from is let go";
    }
}

TEST_F(AtlasTest, LabelsShareATextPageAndTheirPictureIsTheRasterisersOwn) {
    Label::setRasterizeEnabled(true);
    Scene* scene = runScene();
    Label* one = Label::createWithTTF("Plonko 方块", kFont, 32);
    Label* two = Label::createWithTTF("Score 1234", kFont, 24);
    two->enableOutline(Color4B(0, 0, 0, 255), 2);
    one->setPosition(200, 300);
    two->setPosition(200, 600);
    scene->addChild(one);
    scene->addChild(two);
    frames();
    ASSERT_NE(one->getTexture(), nullptr);
    EXPECT_EQ(one->getTexture(), two->getTexture()) << "one page for both";

    // The rectangle the first label draws from holds exactly the rasteriser's picture.
    const RenderCommand* cmd = nullptr;
    for (const RenderCommand& c : Director::getInstance()->getRenderer()->getCommands())
        if (c.text == "Plonko 方块") cmd = &c;
    ASSERT_NE(cmd, nullptr);
    Texture2D* page = cmd->texture;
    TextRequest req;
    req.text = "Plonko 方块";
    req.fontFile = kFont;
    req.fontSize = 32;
    TextImage img;
    ASSERT_TRUE(layoutText(req, img));
    int x0 = static_cast<int>(std::lround(cmd->quad.tl.texCoords.u * page->getPixelsWide()));
    int y0 = static_cast<int>(std::lround(cmd->quad.tl.texCoords.v * page->getPixelsHigh()));
    EXPECT_EQ(std::lround((cmd->quad.br.texCoords.u - cmd->quad.tl.texCoords.u) * page->getPixelsWide()), img.width);
    int differing = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            uint32_t p = page->pixelAt(x0 + x, y0 + y);
            const uint8_t* q = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
            uint32_t want = (uint32_t(q[0]) << 24) | (uint32_t(q[1]) << 16) | (uint32_t(q[2]) << 8) | q[3];
            if (p != want) ++differing;
        }
    EXPECT_EQ(differing, 0);

    // New text of another size moves; letters come from the page too; the labels' places go with them.
    const int live = TextPages::getInstance()->liveSlots();
    one->setString("Plonko!");
    frames();
    EXPECT_EQ(TextPages::getInstance()->liveSlots(), live);
    Sprite* letter = two->getLetter(0);
    ASSERT_NE(letter, nullptr);
    EXPECT_EQ(letter->getTexture(), two->getTexture());
    scene->removeChild(one, true);
    scene->removeChild(two, true);
    frames();
    EXPECT_EQ(TextPages::getInstance()->liveSlots(), live - 2);
}

TEST(TextPages, APageReleasedAfterItsUploadGivesBackEveryRectangleWrittenSince) {
    // A text page is released like any texture once uploaded; the text written after that
    // must come back with its pixels (an evicted page goes up again from them) and must be
    // queued for the backend that holds the page.
    constexpr int W = 64, H = 32;
    auto block = [](int w, int h, uint8_t v) { return std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, v); };
    struct Write {
        int x, y, w, h;
        uint8_t v;
    };
    struct Case {
        const char* what;
        bool withSource;            // a texture whose file gives its pixels back
        std::vector<Write> writes;  // after the release, in order
    } cases[] = {
        {"one rectangle", false, {{3, 4, 10, 5, 200}}},
        {"overlapping, the later wins", false, {{0, 0, 20, 20, 10}, {10, 10, 20, 20, 90}}},
        {"cut at the edge", false, {{W - 4, H - 3, 10, 10, 77}}},
        {"more than a quarter: packed into one again",
         false,
         {{0, 0, 40, 20, 1}, {8, 8, 40, 20, 2}, {0, 16, 64, 16, 3}, {30, 0, 4, 4, 4}}},
        {"over a picture from its file", true, {{5, 5, 6, 6, 150}, {0, 0, 64, 16, 60}}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> want = block(W, H, 0);
        want[4 * (2 * W + 2)] = 255;  // a pixel of the page before any text
        Texture2D* t = Texture2D::create("page", W, H, want.data());
        if (c.withSource)
            t->setPixelSource([want](std::vector<uint8_t>& out) {
                out = want;
                return true;
            });
        t->setBackendId(9);  // uploaded: the CPU copy goes
        ASSERT_FALSE(t->holdsPixels()) << c.what;
        size_t queued = 0;
        for (const Write& wr : c.writes) {
            t->updateRegion(wr.x, wr.y, wr.w, wr.h, block(wr.w, wr.h, wr.v).data());
            for (int y = std::max(0, wr.y); y < std::min(H, wr.y + wr.h); ++y)
                for (int x = std::max(0, wr.x); x < std::min(W, wr.x + wr.w); ++x)
                    std::fill_n(&want[(static_cast<size_t>(y) * W + x) * 4], 4, wr.v);
            EXPECT_FALSE(t->holdsPixels()) << c.what << ": a write keeps the page released";
        }
        for (const Texture2D::Region& r : t->takePendingRegions()) queued += r.rgba.size();
        EXPECT_TRUE(queued > 0 || t->isFullUploadNeeded()) << c.what << ": the backend is sent the rectangles";
        // Evicted and brought back (twice: the second time from the same packed copy).
        for (int round = 0; round < 2; ++round) {
            t->setBackendId(0);
            EXPECT_EQ(t->getPixels(), want) << c.what << ", round " << round;
            t->setBackendId(9);
        }
        // Text written while the pixels are held drops the old copy: released again, the page
        // still gives back what is on it now.
        t->getPixels();
        t->updateRegion(1, 1, 2, 2, block(2, 2, 33).data());
        for (int y = 1; y < 3; ++y)
            for (int x = 1; x < 3; ++x) std::fill_n(&want[(static_cast<size_t>(y) * W + x) * 4], 4, 33);
        t->releasePixels();
        EXPECT_EQ(t->getPixels(), want) << c.what << ": written while held";
    }
}

TEST(TextPages, RectanglesABackendNeverTakesTurnIntoOneWholeUpload) {
    // A page the backend holds but no longer draws from: its queue stops at the page's size.
    Texture2D* t = Texture2D::create("page", 32, 32);
    t->setBackendId(5);
    const std::vector<uint8_t> px(16 * 16 * 4, 128);
    for (int i = 0; i < 20; ++i) t->updateRegion((i % 2) * 16, 0, 16, 16, px.data());
    EXPECT_TRUE(t->isFullUploadNeeded());
    size_t queued = 0;
    for (const Texture2D::Region& r : t->takePendingRegions()) queued += r.rgba.size();
    EXPECT_LE(queued, size_t(32 * 32 * 4));
    EXPECT_EQ(t->pixelAt(20, 10), 0x80808080u) << "the whole upload has every rectangle";
    EXPECT_EQ(t->pixelAt(20, 20), 0u);
}
