// The GL backend on a real (usually virtual) display: a scene of sprites, a label with an
// outline, a nine-slice panel and a clipping node is drawn, read back and checked pixel by
// pixel; batching and the PNG screenshot are checked too. Skips when no display can be
// opened (./test provides one through xvfb-run).
#include <SDL.h>

#include <array>
#include <map>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "ContentFixture.h"
#include "engine/core/Director.h"
#include "engine/core/GLView.h"
#include "engine/core/Scene.h"
#include "engine/nodes/ClippingNode.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Scale9Sprite.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/TextureCache.h"
#include "engine/render/DrawBatches.h"
#include "engine/render/Renderer.h"
#include "engine/render/gl/GLRenderer.h"
#include "engine/core/Layer.h"
#include "engine/ui/ScrollView.h"

using namespace engine;
using namespace content_test;

namespace {

class GLSmokeTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        gl::GLDevice::setWindowAttributes();
        _window = SDL_CreateWindow("plonko gl test", 0, 0, 360, 640, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!_window) GTEST_SKIP() << "no window: " << SDL_GetError();
        _device = std::make_unique<gl::GLDevice>();
        std::string err;
        if (!_device->init(_window, &err)) GTEST_SKIP() << "no GL context: " << err;
        _gl = std::make_unique<gl::GLRenderer>(_device.get());
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(_window, &w, &h);
        _gl->setViewport(w, h, gl::GLRenderer::letterbox(w, h, 720.f / 1280.f));
        Director::getInstance()->getOpenGLView()->setFrameSize(static_cast<float>(w), static_cast<float>(h));
        Director::getInstance()->getRenderer()->setBackend(_gl.get());
    }
    void TearDown() override {
        Director::getInstance()->getRenderer()->setBackend(nullptr);
        ContentTest::TearDown();  // textures die while the context still exists
        _gl.reset();
        _device.reset();
        if (_window) SDL_DestroyWindow(_window);
        // The video subsystem stays up: quitting it unloads the GL driver, and the driver's
        // own leftovers would then show up as leaks of an unknown module.
    }
    // Pixel of a world point (design 720 x 1280 shown at half size, y up).
    std::array<int, 3> at(float wx, float wy) {
        int x = static_cast<int>(wx * _w / 720.f), y = static_cast<int>((1280 - wy) * _h / 1280.f);
        size_t i = (static_cast<size_t>(y) * _w + x) * 4;
        return {_px[i], _px[i + 1], _px[i + 2]};
    }
    void grab() { ASSERT_TRUE(_gl->readPixels(_px, _w, _h)); }

    SDL_Window* _window = nullptr;
    std::unique_ptr<gl::GLDevice> _device;
    std::unique_ptr<gl::GLRenderer> _gl;
    std::vector<uint8_t> _px;
    int _w = 0, _h = 0;
};

bool near(const std::array<int, 3>& c, int r, int g, int b, int tol = 12) {
    return std::abs(c[0] - r) <= tol && std::abs(c[1] - g) <= tol && std::abs(c[2] - b) <= tol;
}

}  // namespace

TEST_F(GLSmokeTest, DrawsSpritesTextNineSliceAndClipping) {
    writePng(_dir + "/red.png", 100, 100, Color4B::RED);
    writePng(_dir + "/half.png", 100, 100, Color4B(0, 0, 255, 128));
    writePng(_dir + "/panel.png", 30, 30, Color4B::GREEN);
    writePng(_dir + "/yellow.png", 300, 300, Color4B(255, 255, 0, 255));
    writePng(_dir + "/window.png", 100, 100, Color4B::WHITE);

    Scene* scene = runScene();
    Sprite* red = Sprite::create("red.png");
    red->setPosition(100, 100);
    scene->addChild(red);
    Sprite* half = Sprite::create("half.png");  // half-transparent blue over black
    half->setPosition(100, 300);
    scene->addChild(half);
    Scale9Sprite* panel = Scale9Sprite::create("panel.png", Rect::ZERO, Rect(10, 10, 10, 10));
    panel->setContentSize(Size(200, 150));
    panel->setPosition(500, 300);
    scene->addChild(panel);
    Label* text = Label::createWithTTF("PLONKO", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 80);
    text->enableOutline(Color4B(0, 0, 0, 255), 4);
    text->setTextColor(Color4B(255, 255, 255, 255));
    text->setPosition(360, 600);
    scene->addChild(text);
    ClippingNode* clip = ClippingNode::create(Sprite::create("window.png"));
    clip->setPosition(360, 900);
    clip->addChild(Sprite::create("yellow.png"));
    scene->addChild(clip);
    frames();
    grab();

    EXPECT_TRUE(near(at(100, 100), 255, 0, 0));
    EXPECT_TRUE(near(at(100, 300), 0, 0, 128, 16)) << "straight alpha blended once, not twice";
    EXPECT_TRUE(near(at(500, 300), 0, 255, 0)) << "nine-slice centre";
    EXPECT_TRUE(near(at(405, 225 + 2), 0, 255, 0)) << "nine-slice stretched edge";
    EXPECT_TRUE(near(at(360, 900), 255, 255, 0)) << "inside the clip window";
    EXPECT_TRUE(near(at(360 + 130, 900), 0, 0, 0)) << "outside the window the content is cut";
    EXPECT_TRUE(near(at(20, 1200), 0, 0, 0)) << "background";
    int white = 0, dark = 0;
    for (float x = text->getBoundingBox().getMinX(); x < text->getBoundingBox().getMaxX(); x += 2) {
        auto c = at(x, 600);
        if (near(c, 255, 255, 255, 40)) ++white;
        if (near(c, 0, 0, 0, 40)) ++dark;
    }
    EXPECT_GT(white, 3) << "text fill";
    EXPECT_GT(dark, 3) << "outline and gaps";

    // The screenshot file shows the same frame.
    std::string shot = _dir + "/shot.png";
    ASSERT_TRUE(gl::savePNG(shot, _px, _w, _h));
    Texture2D* back = TextureCache::getInstance()->addImage("shot.png");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getPixelsWide(), _w);
    uint32_t p = back->pixelAt(static_cast<int>(100 * _w / 720.f), static_cast<int>((1280 - 100) * _h / 1280.f));
    EXPECT_EQ(p >> 8, 0xFF0000u);
}

TEST_F(GLSmokeTest, InvertedClipCutsAHoleWhereTheMaskIsOpaqueAndScrollViewsAreScissored) {
    // A round mask in a square picture: with threshold 0 only the disc counts.
    std::vector<uint8_t> disc(100 * 100 * 4, 0);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            if ((x - 49.5f) * (x - 49.5f) + (y - 49.5f) * (y - 49.5f) <= 45 * 45)
                for (int k = 0; k < 4; ++k) disc[(static_cast<size_t>(y) * 100 + x) * 4 + k] = 255;
    writePngPixels(_dir + "/disc.png", 100, 100, disc);
    writePng(_dir + "/tall.png", 200, 1000, Color4B(255, 0, 255, 255));

    Scene* scene = runScene();
    scene->addChild(LayerColor::create(Color4B(0, 128, 255, 255)), -5);  // what the hole shows
    ClippingNode* clip = ClippingNode::create(Sprite::create("disc.png"));
    clip->setInverted(true);
    clip->setAlphaThreshold(0);
    clip->setPosition(200, 1000);
    LayerColor* dim = LayerColor::create(Color4B(0, 0, 0, 255));
    dim->setPosition(-200, -1000);  // the whole screen, in the clip's space
    clip->addChild(dim);
    scene->addChild(clip);

    ScrollView* sv = ScrollView::create(Size(200, 200));
    sv->setPosition(400, 200);
    Sprite* tall = Sprite::create("tall.png");
    tall->setAnchorPoint(Vec2::ZERO);
    sv->addChild(tall);
    sv->setContentSize(Size(200, 1000));
    scene->addChild(sv);
    frames();
    grab();

    EXPECT_TRUE(near(at(200, 1000), 0, 128, 255)) << "the disc is a hole in the dimmer";
    EXPECT_TRUE(near(at(200 + 48, 1000 + 48), 0, 0, 0)) << "the mask's transparent corner does not cut";
    EXPECT_TRUE(near(at(600, 600), 0, 0, 0)) << "dimmed everywhere else";
    EXPECT_TRUE(near(at(500, 300), 255, 0, 255)) << "inside the scroll view";
    EXPECT_TRUE(near(at(500, 500), 0, 0, 0)) << "the tall picture is cut above the view";
}

TEST_F(GLSmokeTest, NestedClipsShowOnlyTheirOverlap) {
    writePng(_dir + "/mask.png", 200, 200, Color4B::WHITE);
    writePng(_dir + "/green.png", 600, 600, Color4B::GREEN);
    writePng(_dir + "/red.png", 600, 600, Color4B::RED);
    Scene* scene = runScene();
    ClippingNode* outer = ClippingNode::create(Sprite::create("mask.png"));  // world 200..400
    outer->setPosition(300, 600);
    ClippingNode* inner = ClippingNode::create(Sprite::create("mask.png"));  // world 300..500
    inner->setPosition(100, 0);
    inner->addChild(Sprite::create("green.png"));
    outer->addChild(inner);
    Sprite* after = Sprite::create("red.png");  // drawn after the inner clip, inside the outer one
    after->setScale(0.1f);
    after->setPosition(-60, 0);  // world 210..270 around y 600
    outer->addChild(after);
    scene->addChild(outer);
    frames();
    grab();
    // The figure is every glDrawArrays: the planned batches and the quad that ends the inner clip.
    BatchPlan plan;
    planBatches(Director::getInstance()->getRenderer()->getCommands(), plan);
    EXPECT_EQ(_gl->lastDrawCalls(), plan.drawSteps() + 1);
    EXPECT_TRUE(near(at(350, 600), 0, 255, 0)) << "inside both";
    EXPECT_TRUE(near(at(450, 600), 0, 0, 0)) << "inside the inner mask only";
    EXPECT_TRUE(near(at(250, 650), 0, 0, 0)) << "inside the outer mask only";
    EXPECT_TRUE(near(at(240, 600), 255, 0, 0)) << "after the inner clip ends the outer one still lets content through";
    EXPECT_TRUE(near(at(150, 600), 0, 0, 0));
}

TEST_F(GLSmokeTest, TexturesSurviveANewContext) {
    writePng(_dir + "/red.png", 100, 100, Color4B::RED);
    Sprite* s = Sprite::create("red.png");
    s->setPosition(360, 640);
    runScene(s);
    frames();
    grab();
    ASSERT_TRUE(near(at(360, 640), 255, 0, 0));
    // A new device and renderer (as after the window was re-created): the texture made for
    // the old context is uploaded again instead of reusing a name that means nothing now.
    Director::getInstance()->getRenderer()->setBackend(nullptr);
    _gl.reset();
    _device = std::make_unique<gl::GLDevice>();
    std::string err;
    ASSERT_TRUE(_device->init(_window, &err)) << err;
    _gl = std::make_unique<gl::GLRenderer>(_device.get());
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(_window, &w, &h);
    _gl->setViewport(w, h, gl::GLRenderer::letterbox(w, h, 720.f / 1280.f));
    Director::getInstance()->getRenderer()->setBackend(_gl.get());
    frames();
    grab();
    EXPECT_TRUE(near(at(360, 640), 255, 0, 0));
}

TEST_F(GLSmokeTest, QuadsOfOneTextureGoOutInOneDrawCall) {
    writePng(_dir + "/a.png", 16, 16, Color4B::WHITE);
    writePng(_dir + "/b.png", 16, 16, Color4B::RED);
    Scene* scene = runScene();
    for (int i = 0; i < 100; ++i) {
        Sprite* s = Sprite::create("a.png");
        s->setPosition(20 + (i % 10) * 60, 100 + (i / 10) * 60);
        scene->addChild(s);
    }
    frames();
    EXPECT_EQ(_gl->lastQuads(), 100);
    EXPECT_EQ(_gl->lastDrawCalls(), 1);
    // Alternating textures side by side: each quad joins its texture's batch.
    for (int i = 0; i < 10; ++i) {
        Sprite* s = Sprite::create(i % 2 ? "a.png" : "b.png");
        s->setPosition(20 + i * 60, 900);
        scene->addChild(s);
    }
    frames();
    EXPECT_EQ(_gl->lastDrawCalls(), 2);
    // Stacked on one spot they must keep their order: every change of texture is a draw.
    for (int i = 0; i < 10; ++i) {
        Sprite* s = Sprite::create(i % 2 ? "a.png" : "b.png");
        s->setPosition(360, 1100);
        scene->addChild(s);
    }
    frames();
    EXPECT_EQ(_gl->lastDrawCalls(), 2 + 9);
    grab();
    EXPECT_TRUE(near(at(360, 1100), 255, 255, 255)) << "the last of the stack (a.png) is on top";
}

TEST_F(GLSmokeTest, AdditiveQuadsShareTheNormalBatchAndStillAdd) {
    writePng(_dir + "/grey.png", 100, 100, Color4B(100, 100, 100, 255));
    writePng(_dir + "/glow.png", 100, 100, Color4B(100, 0, 0, 255));
    Scene* scene = runScene();
    Sprite* base = Sprite::create("grey.png");
    base->setPosition(200, 600);
    scene->addChild(base);
    Sprite* glow = Sprite::create("glow.png");
    glow->setBlendFunc(BlendFunc::ADDITIVE);
    glow->setPosition(200, 600);
    scene->addChild(glow);
    Sprite* plain = Sprite::create("glow.png");  // one texture with the glow: one batch
    plain->setPosition(500, 600);
    scene->addChild(plain);
    frames();
    grab();
    EXPECT_EQ(_gl->lastDrawCalls(), 2);
    EXPECT_TRUE(near(at(200, 600), 200, 100, 100)) << "added onto the grey";
    EXPECT_TRUE(near(at(500, 600), 100, 0, 0)) << "normal blend covers the black";
}

TEST_F(GLSmokeTest, IdleTexturesGiveUpTheirGLTextureAndShowTheSamePixelsWhenDrawnAgain) {
    // Pictures whose pixels come back in each of the ways a texture has: its file (texture
    // cache), a packed copy (pixels made in the game) and the CPU copy a text page keeps.
    std::vector<uint8_t> stripes(64 * 64 * 4);
    for (size_t i = 0; i < stripes.size(); i += 4) {
        const bool band = (i / 4 % 64) / 8 % 2 == 0;
        stripes[i] = band ? 255 : 0, stripes[i + 1] = band ? 128 : 0, stripes[i + 2] = band ? 0 : 255,
        stripes[i + 3] = 255;
    }
    writePngPixels(_dir + "/stripes.png", 64, 64, stripes);
    writePng(_dir + "/always.png", 40, 40, Color4B::GREEN);
    Scene* scene = runScene();
    Node* idle = Node::create();
    scene->addChild(idle);
    Sprite* fromFile = Sprite::create("stripes.png");
    fromFile->setScale(3);
    fromFile->setPosition(200, 300);
    idle->addChild(fromFile);
    Texture2D* made = Texture2D::create("made stripes", 64, 64, stripes.data());
    Sprite* fromPixels = Sprite::createWithTexture(made);
    fromPixels->setScale(3);
    fromPixels->setPosition(520, 300);
    idle->addChild(fromPixels);
    Label* text = Label::createWithTTF("Plonko 42", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 60);
    text->setPosition(360, 800);
    idle->addChild(text);
    Sprite* always = Sprite::create("always.png");  // drawn in every frame: never given up
    always->setPosition(360, 1100);
    scene->addChild(always);
    frames();
    grab();
    const std::vector<uint8_t> before = _px;
    ASSERT_TRUE(near(at(200 - 96 + 4, 300), 255, 128, 0)) << "first band of the stripes";
    const size_t drawn = _gl->uploadedTextures();
    const uintptr_t alwaysId = always->getTexture()->getBackendId();

    idle->setVisible(false);
    frames(3);
    EXPECT_EQ(_gl->evictIdleTextures(2), static_cast<int>(drawn - 1)) << "all but the one still drawn";
    EXPECT_EQ(_gl->uploadedTextures(), 1u);
    EXPECT_EQ(fromFile->getTexture()->getBackendId(), 0u);
    EXPECT_EQ(made->getBackendId(), 0u);
    EXPECT_EQ(always->getTexture()->getBackendId(), alwaysId);

    idle->setVisible(true);
    frames();
    grab();
    EXPECT_EQ(_gl->uploadedTextures(), drawn);
    ASSERT_EQ(_px.size(), before.size());
    size_t differing = 0;
    for (size_t i = 0; i < _px.size(); ++i) differing += _px[i] != before[i];
    EXPECT_EQ(differing, 0u) << "the frame drawn again from re-uploaded textures is the same";
    // Uploaded again, the CPU copies go as after the first upload.
    EXPECT_FALSE(fromFile->getTexture()->holdsPixels());
    EXPECT_FALSE(made->holdsPixels());
}

TEST_F(GLSmokeTest, TextChangedWhileItsPageIsUploadedOrGivenUpDrawsLikeNewText) {
    // The text page keeps no CPU copy once uploaded: text written then goes up as a rectangle
    // and is kept beside the page's packed copy, from which an evicted page goes up again.
    const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    Label::setRasterizeEnabled(true);
    Scene* scene = runScene();
    auto place = [&](const std::string& a, const std::string& b) {
        Label* one = Label::createWithTTF(a, font, 60);
        Label* two = Label::createWithTTF(b, font, 40);
        one->setPosition(360, 800);
        two->setPosition(360, 500);
        scene->addChild(one);
        scene->addChild(two);
        return std::make_pair(one, two);
    };
    auto [one, two] = place("Plonko 42", "Score 7");
    frames();
    Texture2D* page = one->getTexture();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(two->getTexture(), page);
    EXPECT_FALSE(page->holdsPixels()) << "uploaded: the page's CPU copy goes";

    two->setString("Score 8");  // a rectangle of the uploaded page
    frames();
    grab();
    const std::vector<uint8_t> changed = _px;
    EXPECT_FALSE(page->holdsPixels());

    one->setVisible(false);
    two->setVisible(false);
    frames(3);
    EXPECT_GE(_gl->evictIdleTextures(2), 1);
    EXPECT_EQ(page->getBackendId(), 0u) << "the page was given up";
    two->setString("Score 9");  // written while the page is not in GL
    one->setVisible(true);
    two->setVisible(true);
    frames();
    grab();
    const std::vector<uint8_t> afterEviction = _px;
    EXPECT_NE(afterEviction, changed) << "the new text shows";

    // The same texts on labels made now, on a page of their own, draw the same pixels.
    auto differing = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        if (a.size() != b.size()) return a.size() + b.size();
        size_t n = 0;
        for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
        return n;
    };
    one->removeFromParent();
    two->removeFromParent();
    frames();
    place("Plonko 42", "Score 9");
    frames();
    grab();
    EXPECT_EQ(differing(_px, afterEviction), 0u);
    scene->removeAllChildren();
    frames();
    place("Plonko 42", "Score 8");
    frames();
    grab();
    EXPECT_EQ(differing(_px, changed), 0u) << "the rectangle sent to the uploaded page";
}

TEST_F(GLSmokeTest, ATextPageIsHeldOnlyAsFarDownAsItsTextReaches) {
    // Shelves fill a text page from the top and a screen's text takes a few hundred of its
    // 1024 rows: GL holds the rows in use, in steps of 128, and takes the page again, taller,
    // when text goes further down. Text on the lower rows draws as it would at the top.
    const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    Label::setRasterizeEnabled(true);
    gl::GLDevice* device = _gl->device();
    Scene* scene = runScene();
    frames();
    const size_t empty = device->residentTextureBytes();
    const size_t row = 1024 * 4;  // bytes of one row of a page

    Label* alone = Label::createWithTTF("Score 7", font, 40);
    alone->setPosition(360, 640);
    scene->addChild(alone);
    frames();
    grab();
    const std::vector<uint8_t> atTheTop = _px;
    Texture2D* page = alone->getTexture();
    ASSERT_NE(page, nullptr);
    ASSERT_LT(page->rowsInUse(), 128);
    EXPECT_EQ(device->residentTextureBytes(), empty + 128 * row) << "one step of rows";
    alone->removeFromParent();
    frames();

    // Labels of small text, drawn once and hidden, take the top rows of a new page; the one
    // shown, taller than their shelves, gets a shelf of its own below them.
    std::vector<Label*> above;
    for (int i = 0; i < 24; ++i) {
        Label* l = Label::createWithTTF("The quick brown fox jumps " + std::to_string(i), font, 20);
        l->setPosition(360, 40 + 20 * i);
        scene->addChild(l);
        above.push_back(l);
    }
    frames();  // drawn once: their text is on the page
    for (Label* l : above) l->setVisible(false);
    Label* low = Label::createWithTTF("Score 7", font, 40);
    low->setPosition(360, 640);
    scene->addChild(low);
    frames();
    grab();
    Texture2D* lowPage = low->getTexture();
    ASSERT_EQ(lowPage, above.front()->getTexture()) << "one page for all the labels";
    const int rows = lowPage->rowsInUse();
    ASSERT_GT(rows, 128) << "the shown label reaches past the first step of rows";
    const size_t held = static_cast<size_t>((rows + 127) / 128 * 128);
    ASSERT_LT(held, 1024u);
    EXPECT_EQ(device->residentTextureBytes(), empty + held * row) << "taken again, taller";
    EXPECT_FALSE(lowPage->holdsPixels());
    size_t differing = _px.size() == atTheTop.size() ? 0 : _px.size();
    for (size_t i = 0; differing == 0 && i < _px.size(); ++i) differing += _px[i] != atTheTop[i];
    EXPECT_EQ(differing, 0u) << "the text lower on the page draws the same pixels";

    // Given up and drawn again, the page goes up with the rows in use then.
    low->setVisible(false);
    frames(3);
    EXPECT_GE(_gl->evictIdleTextures(2), 1);
    for (Label* l : above) l->removeFromParent();
    low->setVisible(true);
    frames();
    grab();
    EXPECT_EQ(_px, atTheTop);
    EXPECT_EQ(lowPage->rowsInUse(), rows) << "the shelves above the shown label are free, not given back";
    EXPECT_EQ(device->residentTextureBytes(), empty + held * row);
}

TEST_F(GLSmokeTest, TheDeviceCountsTheBytesOfTheTexturesItHolds) {
    // What --report gives as gl_textures_mb: 4 bytes a texel of every GL texture held, down
    // again when one is given up or its texture dies, the most of it kept as the peak.
    writePng(_dir + "/wide.png", 200, 50, Color4B::RED);
    writePng(_dir + "/tall.png", 30, 120, Color4B::BLUE);
    gl::GLDevice* device = _gl->device();
    Scene* scene = runScene();
    frames();
    const size_t empty = device->residentTextureBytes();
    Sprite* wide = Sprite::create("wide.png");
    Sprite* tall = Sprite::create("tall.png");
    wide->setPosition(200, 300);
    tall->setPosition(500, 300);
    scene->addChild(wide);
    scene->addChild(tall);
    frames();
    const size_t both = 200 * 50 * 4 + 30 * 120 * 4;
    EXPECT_EQ(device->residentTextureBytes(), empty + both);

    wide->setVisible(false);
    frames(3);
    EXPECT_EQ(_gl->evictIdleTextures(2), 1);
    EXPECT_EQ(device->residentTextureBytes(), empty + 30 * 120 * 4) << "the given-up texture no longer counts";
    EXPECT_GE(device->peakResidentTextureBytes(), empty + both) << "the peak stays";

    wide->setVisible(true);
    frames();
    EXPECT_EQ(device->residentTextureBytes(), empty + both) << "uploaded again: counted once";
    tall->removeFromParent();
    TextureCache::getInstance()->removeAllTextures();
    frames();
    EXPECT_EQ(device->residentTextureBytes(), empty + 200 * 50 * 4) << "a texture that died no longer counts";
}

TEST_F(GLSmokeTest, TexturesNotDrawnForTheSetNumberOfFramesAreGivenUpByTheFrameLoop) {
    writePng(_dir + "/red.png", 100, 100, Color4B::RED);
    Sprite* s = Sprite::create("red.png");
    s->setPosition(360, 640);
    runScene(s);
    _gl->setEvictAfterFrames(30);
    frames();
    ASSERT_NE(s->getTexture()->getBackendId(), 0u);
    s->setVisible(false);
    frames(120);  // past the idle limit and a check
    EXPECT_EQ(s->getTexture()->getBackendId(), 0u);
    s->setVisible(true);
    frames();
    grab();
    EXPECT_TRUE(near(at(360, 640), 255, 0, 0));
    _gl->setEvictAfterFrames(0);  // 0 keeps every texture
    s->setVisible(false);
    frames(120);
    EXPECT_NE(s->getTexture()->getBackendId(), 0u);
}

namespace {

// A 300 x 260 picture whose colour and alpha change from texel to texel, so a texel out of
// place or premultiplied twice shows in the frame.
std::vector<uint8_t> shaded(int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
            p[2] = static_cast<uint8_t>((x + y) * 7);
            p[3] = static_cast<uint8_t>(64 + (x * 3 + y * 5) % 192);
        }
    return px;
}

size_t differingBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t from = 0,
                      size_t to = SIZE_MAX) {
    if (a.size() != b.size()) return a.size() + b.size();
    size_t n = 0;
    for (size_t i = from; i < std::min(to, a.size()); ++i) n += a[i] != b[i];
    return n;
}

}  // namespace

TEST_F(GLSmokeTest, APictureFromAPngFileGoesUpInBandsAndDrawsAsTheWholeBufferUploadDoes) {
    // A picture of the texture cache whose file is a PNG streams its rows from the file into
    // GL; the same pixels made in the game go up from their whole CPU copy. Same frame, same
    // bytes counted, and no CPU copy kept after either.
    const int w = 300, h = 260;
    const std::vector<uint8_t> px = shaded(w, h);
    writePngPixels(_dir + "/shaded.png", w, h, px);
    gl::GLDevice* device = _gl->device();
    Scene* scene = runScene();
    frames();
    device->takeUploadedBytes();
    const size_t empty = device->residentTextureBytes();

    Sprite* streamed = Sprite::create("shaded.png");
    ASSERT_NE(streamed, nullptr);
    Texture2D* file = streamed->getTexture();
    ASSERT_TRUE(file->canStreamRows());
    // The whole-file decode must not be what fills the texture.
    file->setPixelSource([](std::vector<uint8_t>&) {
        ADD_FAILURE() << "the picture was decoded whole";
        return false;
    });
    streamed->setPosition(360, 640);
    scene->addChild(streamed);
    frames();
    grab();
    const std::vector<uint8_t> fromFile = _px;
    const size_t streamedBytes = device->takeUploadedBytes();
    EXPECT_EQ(streamedBytes, static_cast<size_t>(w) * h * 4);
    EXPECT_EQ(device->residentTextureBytes(), empty + streamedBytes);
    EXPECT_NE(file->getBackendId(), 0u);
    EXPECT_FALSE(file->holdsPixels()) << "no CPU copy after a streamed upload";

    streamed->setVisible(false);
    Texture2D* made = Texture2D::create("shaded, made", w, h, px.data());
    Sprite* whole = Sprite::createWithTexture(made);
    whole->setPosition(360, 640);
    scene->addChild(whole);
    const size_t before = device->residentTextureBytes();
    frames();
    grab();
    EXPECT_EQ(differingBytes(_px, fromFile), 0u) << "the streamed page draws the pixels of the whole-buffer upload";
    EXPECT_EQ(device->takeUploadedBytes(), streamedBytes);
    EXPECT_EQ(device->residentTextureBytes(), before + streamedBytes);
    EXPECT_FALSE(made->holdsPixels());

    // A picture said to use only its top rows streams only as far as GL holds them (a step of
    // 128 rows), and its top rows draw as before.
    whole->setVisible(false);
    frames();
    ASSERT_EQ(_gl->evictIdleTextures(1), 2);
    ASSERT_EQ(device->residentTextureBytes(), empty);
    file->setRowsInUse(100);
    streamed->setVisible(true);
    frames();
    grab();
    EXPECT_EQ(device->takeUploadedBytes(), static_cast<size_t>(w) * 128 * 4);
    EXPECT_EQ(device->residentTextureBytes(), empty + static_cast<size_t>(w) * 128 * 4);
    // Frame rows (top first) of texture rows 0..120: the sprite's top is at world y 770.
    const size_t rowBytes = static_cast<size_t>(_w) * 4;
    const size_t top = static_cast<size_t>((1280 - 770) * _h / 1280) + 1;
    const size_t bottom = static_cast<size_t>((1280 - 770 + 120) * _h / 1280);
    EXPECT_EQ(differingBytes(_px, fromFile, top * rowBytes, bottom * rowBytes), 0u);
}

TEST_F(GLSmokeTest, APngFileThatBreaksBeforeItsRowsAreReadDrawsWhiteAndComesBackWhenWholeAgain) {
    // The file read when the picture was loaded is cut short before it goes up: the upload
    // stops midway, its GL texture is deleted and the sprite draws white, as a picture that
    // cannot be decoded does; once the file is whole again the picture shows.
    writePng(_dir + "/late.png", 200, 300, Color4B::BLUE);
    std::ifstream in(_dir + "/late.png", std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(good.size(), 100u);
    auto cutShort = [&] { writeText(_dir + "/late.png", good.substr(0, good.size() / 2)); };
    gl::GLDevice* device = _gl->device();
    Scene* scene = runScene();
    frames();
    const size_t empty = device->residentTextureBytes();

    // First drawn whole, then its GL texture is asked to grow when the file is cut: the
    // upload into the texture it has fails just as a first one does.
    Sprite* s = Sprite::create("late.png");
    ASSERT_NE(s, nullptr);
    Texture2D* tex = s->getTexture();
    tex->setRowsInUse(100);
    s->setPosition(360, 640);
    scene->addChild(s);
    frames();
    grab();
    ASSERT_TRUE(near(at(360, 640 + 120), 0, 0, 255)) << "the rows held show";
    ASSERT_NE(tex->getBackendId(), 0u);
    cutShort();
    tex->setRowsInUse(0);
    frames();
    grab();
    EXPECT_TRUE(near(at(360, 640), 255, 255, 255)) << "the quad falls back to white";
    EXPECT_EQ(tex->getBackendId(), 0u);
    EXPECT_EQ(device->residentTextureBytes(), empty) << "the half-filled GL texture is deleted";
    EXPECT_EQ(_gl->uploadedTextures(), 0u);

    frames(2);  // tried again whole, which fails as well
    grab();
    EXPECT_TRUE(near(at(360, 640), 255, 255, 255));
    EXPECT_EQ(device->residentTextureBytes(), empty);

    writeText(_dir + "/late.png", good);
    frames();
    grab();
    EXPECT_TRUE(near(at(360, 640), 0, 0, 255));
    EXPECT_NE(tex->getBackendId(), 0u);
    EXPECT_FALSE(tex->holdsPixels());

    // A picture cut short before its first upload fails the same way.
    writeText(_dir + "/first.png", good);
    Sprite* first = Sprite::create("first.png");
    ASSERT_NE(first, nullptr);
    writeText(_dir + "/first.png", good.substr(0, good.size() / 2));
    s->removeFromParent();
    first->setPosition(360, 640);
    scene->addChild(first);
    const size_t held = device->residentTextureBytes();
    frames();
    grab();
    EXPECT_TRUE(near(at(360, 640), 255, 255, 255));
    EXPECT_EQ(first->getTexture()->getBackendId(), 0u);
    EXPECT_EQ(device->residentTextureBytes(), held);
}

TEST_F(GLSmokeTest, ASecondIntoANewSceneThePicturesOfTheSceneLeftBehindGo) {
    // The host tells the backend, each frame, which scene is shown. Pictures only the old scene
    // drew are given up a second into the new one, not after the usual 10 s idle; the new
    // scene's own stay, and with eviction off nothing goes.
    writePng(_dir + "/left.png", 100, 100, Color4B::RED);
    writePng(_dir + "/kept.png", 100, 100, Color4B::BLUE);
    std::map<std::string, Texture2D*> textures;
    auto show = [&](std::initializer_list<const char*> files) {
        Scene* scene = Scene::create();
        for (const char* f : files) {
            Sprite* s = Sprite::create(f);
            s->setPosition(360, 640);
            scene->addChild(s);
            textures[f] = s->getTexture();
        }
        if (Director::getInstance()->getRunningScene())
            Director::getInstance()->replaceScene(scene);
        else
            Director::getInstance()->runWithScene(scene);
    };
    auto framesShown = [&](int n) {
        int settled = 0;
        for (int i = 0; i < n; ++i) {
            frames();
            settled += _gl->noteSceneShown(Director::getInstance()->getRunningScene()) ? 1 : 0;
        }
        return settled;
    };
    ASSERT_EQ(_gl->evictAfterFrames(), 600u);
    show({"left.png", "kept.png"});
    framesShown(70);
    Texture2D* left = textures["left.png"];
    Texture2D* kept = textures["kept.png"];
    ASSERT_TRUE(left && kept);
    ASSERT_NE(left->getBackendId(), 0u);
    ASSERT_NE(kept->getBackendId(), 0u);

    show({"kept.png"});
    EXPECT_EQ(framesShown(59), 0) << "not yet a second into the new scene";
    EXPECT_NE(left->getBackendId(), 0u);
    EXPECT_EQ(framesShown(1), 1);
    EXPECT_EQ(left->getBackendId(), 0u) << "only the scene left behind drew it";
    EXPECT_NE(kept->getBackendId(), 0u) << "the new scene draws it";
    EXPECT_EQ(framesShown(120), 0) << "once a scene";

    _gl->setEvictAfterFrames(0);
    show({"left.png", "kept.png"});
    framesShown(5);
    show({"left.png"});
    framesShown(70);
    EXPECT_NE(kept->getBackendId(), 0u) << "eviction off keeps every texture";
}

TEST(GLLetterbox, KeepsTheAspectAndCentres) {
    struct Case {
        int w, h;
        gl::Viewport expected;
    } cases[] = {
        {720, 1280, {0, 0, 720, 1280}},
        {1280, 1280, {280, 0, 720, 1280}},  // too wide: bars left and right
        {720, 1600, {0, 160, 720, 1280}},   // too tall: bars top and bottom
        {0, 100, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        gl::Viewport v = gl::GLRenderer::letterbox(c.w, c.h, 720.f / 1280.f);
        EXPECT_EQ(v.x, c.expected.x) << c.w << "x" << c.h;
        EXPECT_EQ(v.y, c.expected.y) << c.w << "x" << c.h;
        EXPECT_EQ(v.w, c.expected.w) << c.w << "x" << c.h;
        EXPECT_EQ(v.h, c.expected.h) << c.w << "x" << c.h;
    }
}
