// Texture pixels: released once a backend has the picture, and given back on demand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "EngineFixture.h"
#include "engine/core/Scene.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"

using namespace engine;

namespace {

// A 16 x 8 picture: mostly clear, a red box and a green row, as label text or a sheet.
std::vector<uint8_t> picture() {
    std::vector<uint8_t> px(16 * 8 * 4, 0);
    // Takes 0xRRGGBBAA and stores the bytes in the order R, G, B, A; each assignment keeps the low
    // 8 bits. Pixel (4, 3) starts at byte (3 * 16 + 4) * 4 = 208.
    auto put = [&](int x, int y, uint32_t rgba) {
        uint8_t* p = px.data() + (y * 16 + x) * 4;
        p[0] = rgba >> 24, p[1] = rgba >> 16, p[2] = rgba >> 8, p[3] = rgba;
    };
    // Covers x 3 to 8 and y 2 to 4, so (4, 3) is inside it. The tests probe that pixel, the half
    // transparent last row and the clear corner.
    for (int y = 2; y < 5; ++y)
        for (int x = 3; x < 9; ++x) put(x, y, 0xFF0000FFu);
    for (int x = 0; x < 16; ++x) put(x, 7, 0x00FF0080u);
    return px;
}

// Draws one texture over its content box.
class Picture : public Node {
public:
    static Picture* create(Texture2D* tex) {
        auto* p = new Picture();
        p->init();
        p->_tex = tex;
        // Keeps the texture alive as long as the node; the destructor gives the reference back.
        tex->retain();
        p->setContentSize(Size(16, 8));
        p->autorelease();
        return p;
    }
    ~Picture() override { _tex->release(); }
    void draw(Renderer* r, const AffineTransform& t, uint32_t) override {
        auto quad = Renderer::makeQuad(Rect(0, 0, 16, 8), t, Color4B(255, 255, 255, 255));
        r->drawTexturedQuad(_tex, quad, BlendFunc::ALPHA_PREMULTIPLIED, _globalZOrder, _localZOrder, 255,
                            Color3B(255, 255, 255), "picture", _name, _tag);
    }

private:
    Texture2D* _tex = nullptr;
};

class TexturePixels : public EngineTest {};

TEST_F(TexturePixels, ReleasedPixelsComeBackTheSame) {
    const std::vector<uint8_t> px = picture();
    struct Case {
        const char* what;
        // Chooses how released pixels return: from a packed copy the texture keeps itself, or by
        // calling the source.
        bool withSource;
    } cases[] = {{"packed copy", false}, {"pixel source", true}};
    for (const Case& c : cases) {
        Texture2D* t = Texture2D::create("pic.png", 16, 8, px.data());
        int sourced = 0;
        if (c.withSource)
            t->setPixelSource([&](std::vector<uint8_t>& out) {
                ++sourced;
                out = px;
                return true;
            });
        t->releasePixels();
        // holdsPixels asks about the plain copy in memory, hasPixels whether the picture can still
        // be had. After a release they differ.
        EXPECT_FALSE(t->holdsPixels()) << c.what;
        EXPECT_TRUE(t->hasPixels()) << c.what;
        EXPECT_EQ(t->getPixelsWide(), 16) << c.what;
        EXPECT_EQ(t->pixelAt(4, 3), 0xFF0000FFu) << c.what;
        EXPECT_EQ(t->pixelAt(0, 7), 0x00FF0080u) << c.what;
        EXPECT_EQ(t->pixelAt(0, 0), 0u) << c.what;
        EXPECT_EQ(t->getPixels(), px) << c.what;
        // Released again and brought back again: still the same picture.
        t->releasePixels();
        EXPECT_EQ(t->getPixels(), px) << c.what;
        // One call for each release: the first read restores the copy and the later reads of that
        // round share it.
        EXPECT_EQ(sourced, c.withSource ? 2 : 0) << c.what;
    }
}

TEST_F(TexturePixels, ASourceThatFailsGivesClearPixels) {
    const std::vector<uint8_t> px = picture();
    Texture2D* wrongSize = Texture2D::create("gone.png", 16, 8, px.data());
    wrongSize->setPixelSource([](std::vector<uint8_t>& out) {
        // Reports success with 4 bytes where 16 * 8 * 4 = 512 are needed, so the texture has to
        // check the size and not just the return value.
        out.assign(4, 255);  // the file changed under us
        return true;
    });
    Texture2D* failing = Texture2D::create("gone2.png", 16, 8, px.data());
    failing->setPixelSource([](std::vector<uint8_t>&) { return false; });
    for (Texture2D* t : {wrongSize, failing}) {
        t->releasePixels();
        // This pixel was red before the release. With a source set, a failure does not fall back
        // to the old picture.
        EXPECT_EQ(t->pixelAt(4, 3), 0u) << t->getName();
        // The result is an empty vector, not a zeroed one, so a caller has to check before
        // indexing into it.
        EXPECT_TRUE(t->getPixels().empty()) << t->getName();
    }
}

TEST_F(TexturePixels, ABackendHandleOrANullDrawReleasesTheCopy) {
    const std::vector<uint8_t> px = picture();
    Texture2D* uploaded = Texture2D::create("up.png", 16, 8, px.data());
    uploaded->setBackendId(0);
    EXPECT_TRUE(uploaded->holdsPixels());  // no handle: nothing holds the picture yet
    // A nonzero handle means the backend has the picture, and that alone drops the copy.
    uploaded->setBackendId(7);
    EXPECT_FALSE(uploaded->holdsPixels());
    EXPECT_EQ(uploaded->pixelAt(4, 3), 0xFF0000FFu);

    Scene* scene = Scene::create();
    Director::getInstance()->runWithScene(scene);
    Texture2D* drawn = Texture2D::create("drawn.png", 16, 8, px.data());
    // The scene is already running, so one frame is enough to draw the picture.
    scene->addChild(Picture::create(drawn));
    frames(1);
    // Matches the texture's name; the frame name passed with the quad is a different one.
    ASSERT_TRUE(renderer.isDrawn("drawn.png"));
    EXPECT_FALSE(drawn->holdsPixels());
    EXPECT_EQ(drawn->pixelAt(0, 7), 0x00FF0080u);  // a test or a hit test can still read it
}

// A texture with a pixel source and a row source both giving `px`, the rows in bands of 3.
Texture2D* streamedPicture(const std::vector<uint8_t>& px) {
    Texture2D* t = Texture2D::create("rows.png", 16, 8, px.data());
    // Both sources capture the pixels by value, since they are called after this function has
    // returned.
    t->setPixelSource([px](std::vector<uint8_t>& out) {
        out = px;
        return true;
    });
    t->setRowSource([px](int rows, const Texture2D::RowSink& sink) {
        std::vector<uint8_t> band;
        // For 8 rows the bands start at 0, 3 and 6 and hold 3, 3 and 2 rows. A row takes 16 * 4 =
        // 64 bytes.
        for (int y = 0; y < rows; y += 3) {
            const int n = std::min(3, rows - y);
            band.assign(px.begin() + y * 64, px.begin() + (y + n) * 64);
            // A refusal by the sink ends the stream and is passed on as failure.
            if (!sink(y, n, band.data())) return false;
        }
        return true;
    });
    // Comes last, because rows are streamed only while the texture holds no copy.
    t->releasePixels();
    return t;
}

TEST_F(TexturePixels, RowsStreamInOrderOnlyWhileNoCopyIsHeldAndNothingWasWrittenOver) {
    const std::vector<uint8_t> px = picture();
    Texture2D* t = streamedPicture(px);
    ASSERT_TRUE(t->canStreamRows());
    std::vector<uint8_t> got;
    EXPECT_TRUE(t->streamRows(8, [&](int y, int n, uint8_t* rgba) {
        // The bytes gathered so far must end exactly where this band begins: 0, then 192, then
        // 384.
        EXPECT_EQ(static_cast<size_t>(y) * 64, got.size());
        // Copied at once, because the row source reuses one buffer for its bands.
        got.insert(got.end(), rgba, rgba + n * 64);
        return true;
    }));
    EXPECT_EQ(got, px);
    EXPECT_FALSE(t->holdsPixels()) << "streaming keeps no copy";
    int bands = 0;
    EXPECT_TRUE(t->streamRows(4, [&](int, int n, uint8_t*) { return ++bands, n > 0; }));
    EXPECT_EQ(bands, 2) << "the top 4 rows only: a band of 3 and one of 1";
    // No rows at all, and more rows than the picture's 8, are both refused.
    EXPECT_FALSE(t->streamRows(0, [](int, int, uint8_t*) { return true; }));
    EXPECT_FALSE(t->streamRows(9, [](int, int, uint8_t*) { return true; }));
    // Accepts the band at row 0 and turns down the one at row 3, which makes the whole call fail.
    EXPECT_FALSE(t->streamRows(8, [](int y, int, uint8_t*) { return y == 0; })) << "the sink stops it";

    // A held copy is sent instead (getPixels brought it back); a rectangle written over the
    // released picture is not in the file's rows; pixels set anew have no file at all.
    struct Case {
        const char* what;
        std::function<void(Texture2D*)> change;
        // False for the held copy alone, where releasing would undo the very state being tested.
        bool released = true;
    } cases[] = {
        {"copy held", [](Texture2D* tex) { tex->getPixels(); }, false},
        {"rectangle written while released",
         [](Texture2D* tex) {
             const uint8_t red[4] = {255, 0, 0, 255};
             // The texture comes back already released, so this write lands on a picture that is
             // not in memory.
             tex->updateRegion(1, 1, 1, 1, red);
         }},
        {"pixel source taken away", [](Texture2D* tex) { tex->setPixelSource(nullptr); }},
        {"pixels set anew", [&](Texture2D* tex) { tex->initWithData("rows.png", 16, 8, px.data()); }},
    };
    for (const Case& c : cases) {
        Texture2D* tex = streamedPicture(px);
        c.change(tex);
        // Releasing again rules out a held copy as the reason for the refusal.
        if (c.released) tex->releasePixels();
        EXPECT_FALSE(tex->canStreamRows()) << c.what;
        EXPECT_FALSE(tex->streamRows(8, [](int, int, uint8_t*) { return true; })) << c.what;
    }
}

TEST_F(TexturePixels, ARowSourceThatSkipsRepeatsOrStopsShortFails) {
    const std::vector<uint8_t> px = picture();
    using Bands = std::vector<std::pair<int, int>>;  // y, rows
    struct Case {
        const char* what;
        // Eight rows are asked for. Each band must start where the last one ended, hold at least
        // one row and stay within the eight, and together they must reach the end.
        Bands bands;
        bool ok;
    } cases[] = {
        {"in order", {{0, 5}, {5, 3}}, true},
        {"a gap", {{0, 3}, {4, 4}}, false},
        {"a band twice", {{0, 4}, {0, 4}, {4, 4}}, false},
        {"past the rows asked for", {{0, 6}, {6, 6}}, false},
        {"stops short", {{0, 6}}, false},
        {"an empty band", {{0, 0}, {0, 8}}, false},
    };
    for (const Case& c : cases) {
        Texture2D* t = Texture2D::create("rows.png", 16, 8, px.data());
        // Needed even though only rows are read: without a pixel source the texture refuses to
        // stream.
        t->setPixelSource([px](std::vector<uint8_t>& out) {
            out = px;
            return true;
        });
        // Large enough for all 8 rows. The same start is passed for each band, as only positions
        // and counts matter here.
        std::vector<uint8_t> band(px);
        t->setRowSource([&](int, const Texture2D::RowSink& sink) {
            for (auto [y, n] : c.bands)
                if (!sink(y, n, band.data())) return false;
            // The source claims success even when it stopped at row 6, so the texture must count
            // the rows itself.
            return true;
        });
        t->releasePixels();
        // This sink accepts everything, so a failure can come only from the checks made on the
        // bands.
        EXPECT_EQ(t->streamRows(8, [](int, int, uint8_t*) { return true; }), c.ok) << c.what;
    }
}

}  // namespace
