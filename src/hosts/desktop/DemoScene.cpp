/*
 * Paints pixel buffers on the CPU, uploads them through the texture cache under fixed "demo/..."
 * names, and assembles one scene graph from the results. The painters share a small canvas type
 * that holds the pixels until the upload call. The cube sheet takes one more step: its cells go
 * into the sprite frame cache by name, so that registration has to run before a cube sprite is
 * created. Positions mix offsets from the visible size with fixed coordinates, and y grows upwards
 * in the scene but downwards in the pixel buffers.
 */
#include "hosts/desktop/DemoScene.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/actions/ActionInterval.h"
#include "engine/core/Director.h"
#include "engine/core/Layer.h"
#include "engine/core/Scene.h"
#include "engine/nodes/ClippingNode.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/ProgressTimer.h"
#include "engine/nodes/Scale9Sprite.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/nodes/TextureCache.h"

namespace plonko {

using namespace engine;

namespace {

// A row-major RGBA buffer, four bytes per pixel. It starts zeroed, so a pixel that no painter
// touches stays fully transparent; the rounded panel and the circle get their outlines that way.
struct Canvas {
    int w, h;
    std::vector<uint8_t> px;
    Canvas(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_ * 4, 0) {}
    void put(int x, int y, Color4B c) {
        // Coordinates outside the canvas are dropped, which keeps the index below within px.
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = c.a;
    }
};

Color4B shade(Color4B c, float k) {
    // The clamp comes before the narrowing cast, because a factor above 1 can pass 255: 232 * 1.35
    // is about 313 and becomes 255, while 72 * 1.35 becomes 97. Alpha is left alone.
    auto f = [k](uint8_t v) { return static_cast<uint8_t>(std::clamp(v * k, 0.f, 255.f)); };
    return Color4B(f(c.r), f(c.g), f(c.b), c.a);
}

// A bevelled cube face of `size` pixels at (ox, 0) in the canvas.
void drawCube(Canvas& cv, int ox, int size, Color4B base) {
    int bevel = size / 8;
    // The x limits on the top and bottom bands narrow row by row, which cuts the corners
    // diagonally. With size 64 the bevel is 8: pixel (3, 5) fails x >= y, so it falls through to
    // the left edge instead of the top light.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Color4B c = base;
            if (y < bevel && x >= y && x < size - y)
                c = shade(base, 1.35f);  // top light
            else if (y >= size - bevel && x >= size - 1 - y && x <= y)
                c = shade(base, 0.6f);  // bottom dark
            else if (x < bevel)
                c = shade(base, 1.15f);
            else if (x >= size - bevel)
                c = shade(base, 0.75f);
            cv.put(ox + x, y, c);
        }
}

// A rounded panel with a darker border, for nine-slicing.
Texture2D* panelTexture() {
    const int s = 48, r = 14;
    Canvas cv(s, s);
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
            // dx and dy measure how far the pixel lies outside the inner square 14..33, and are 0
            // within it. Corner (0, 0) gives 14 and 14, so d is about 19.8 and the pixel stays
            // transparent; (0, 24) gives d = 14 and is kept as border.
            float dx = std::max({0.f, static_cast<float>(r - x), static_cast<float>(x - (s - 1 - r))});
            float dy = std::max({0.f, static_cast<float>(r - y), static_cast<float>(y - (s - 1 - r))});
            float d = std::sqrt(dx * dx + dy * dy);
            if (d > r) continue;
            bool border = d > r - 4 || x < 4 || y < 4 || x >= s - 4 || y >= s - 4;
            cv.put(x, y, border ? Color4B(59, 74, 93, 255) : Color4B(250, 244, 226, 235));
        }
    return TextureCache::getInstance()->addPixels("demo/panel.png", s, s, cv.px.data());
}

Texture2D* circleTexture(int s) {
    Canvas cv(s, s);
    // The centre falls between pixels when s is even (89.5 for 180), so the disc is symmetric and
    // touches no corner of the square.
    float c = (s - 1) / 2.f;
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x)
            if (std::hypot(x - c, y - c) <= c) cv.put(x, y, Color4B::WHITE);
    return TextureCache::getInstance()->addPixels("demo/window.png", s, s, cv.px.data());
}

Texture2D* stripesTexture(int s) {
    Canvas cv(s, s);
    // Integer division of x + y makes diagonal bands 16 pixels wide along a row: a sum of 20 gives
    // 1 (yellow), 40 gives 2 (red).
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x)
            cv.put(x, y, ((x + y) / 16) % 2 ? Color4B(255, 196, 0, 255) : Color4B(232, 72, 85, 255));
    return TextureCache::getInstance()->addPixels("demo/stripes.png", s, s, cv.px.data());
}

Texture2D* barTexture() {
    Canvas cv(400, 32);
    // The top six rows are lighter, as a highlight along the bar.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 400; ++x) cv.put(x, y, y < 6 ? Color4B(150, 230, 120, 255) : Color4B(80, 180, 60, 255));
    return TextureCache::getInstance()->addPixels("demo/bar.png", 400, 32, cv.px.data());
}

// One sheet of five cube colours, registered as frames "demo_cube_0.png" .. "demo_cube_4.png".
void registerCubeSheet() {
    const int size = 64;
    const Color4B colours[5] = {
        {232, 72, 85, 255}, {255, 176, 0, 255}, {80, 180, 60, 255}, {40, 140, 230, 255}, {150, 90, 210, 255}};
    Canvas cv(size * 5, size);
    for (int i = 0; i < 5; ++i) drawCube(cv, i * size, size, colours[i]);
    Texture2D* sheet = TextureCache::getInstance()->addPixels("demo/cubes.png", cv.w, cv.h, cv.px.data());
    for (int i = 0; i < 5; ++i) {
        // Cell i starts at x = i * 64, matching the offset given to drawCube, so frame 3 covers
        // 192..255 of the 320-pixel sheet.
        SpriteFrame* f = SpriteFrame::create(sheet, Rect(static_cast<float>(i * size), 0, size, size));
        SpriteFrameCache::getInstance()->addSpriteFrame(f, "demo_cube_" + std::to_string(i) + ".png");
    }
}

}  // namespace

Scene* createDemoScene() {
    Scene* scene = Scene::create();
    Size vis = Director::getInstance()->getVisibleSize();
    // Must precede the createWithSpriteFrameName calls below, which look these frames up by name.
    registerCubeSheet();

    scene->addChild(LayerColor::create(Color4B(168, 216, 234, 255)), -10);

    // Title with an outline, centred near the top.
    Label* title = Label::createWithTTF("Plonko 方块消除", "fonts/changcheng.ttf", 72);
    title->setTextColor(Color4B::WHITE);
    title->enableOutline(Color4B(59, 74, 93, 255), 4);
    title->setPosition(vis.width / 2, vis.height - 140);
    scene->addChild(title, 5);

    // A nine-slice panel holding a line of text and a progress bar.
    Scale9Sprite* panel = Scale9Sprite::createWithSpriteFrame(SpriteFrame::create(panelTexture(), Rect(0, 0, 48, 48)),
                                                              Rect(16, 16, 16, 16));
    // The 16-pixel margins of the nine-slice contain the whole 14-pixel corner radius, so
    // stretching to 600 by 320 leaves the rounding undistorted.
    panel->setContentSize(Size(600, 320));
    panel->setPosition(vis.width / 2, vis.height - 420);
    scene->addChild(panel, 1);
    Label* body = Label::createWithTTF("9-slice panel, outlined text, clipping", "fonts/changcheng.ttf", 30);
    body->setTextColor(Color4B(59, 74, 93, 255));
    body->setMaxLineWidth(540);
    // Children of the panel use its own coordinates: 300 is half of its 600 width, and the 540
    // line limit leaves 30 on either side.
    body->setPosition(300, 230);
    panel->addChild(body);
    ProgressTimer* bar = ProgressTimer::create(Sprite::createWithTexture(barTexture()));
    bar->setType(ProgressTimer::Type::BAR);
    // The fill is anchored at the left edge and changes in width only, so 70 percent shows 280 of
    // the 400 pixels.
    bar->setMidpoint(Vec2(0, 0.5f));
    bar->setBarChangeRate(Vec2(1, 0));
    bar->setPercentage(70);
    bar->setPosition(300, 110);
    panel->addChild(bar);

    // A pile of cubes from one sheet (one draw call for all of them).
    for (int i = 0; i < 24; ++i) {
        Sprite* cube = Sprite::createWithSpriteFrameName("demo_cube_" + std::to_string(i % 5) + ".png");
        int col = i % 8, row = i / 8;
        // Eight columns by three rows, with odd columns raised by 8. For i = 13 the column is 5
        // and the row 1, giving (450, 208), colour 3 and a tilt of 91 % 11 - 5 = -2 degrees. The
        // 60-unit step is below the 64-pixel cube size, so neighbours overlap.
        cube->setPosition(150 + col * 60.f, 140 + row * 60.f + (col % 2) * 8.f);
        cube->setRotation(static_cast<float>((i * 7) % 11 - 5));
        scene->addChild(cube, 2);
    }
    Sprite* spinner = Sprite::createWithSpriteFrameName("demo_cube_3.png");
    spinner->setPosition(vis.width - 110, 470);
    spinner->setScale(1.5f);
    spinner->runAction(RepeatForever::create(RotateBy::create(2.0f, 360)));
    scene->addChild(spinner, 3);

    // A round window onto a striped square: only the circle shows.
    ClippingNode* clip = ClippingNode::create(Sprite::createWithTexture(circleTexture(180)));
    // The stencil is judged by alpha: the disc is opaque and its corners are 0, so the threshold
    // keeps the square outline of the texture out of the mask.
    clip->setAlphaThreshold(0.05f);
    clip->setPosition(vis.width / 2, vis.height - 760);
    // Half the side is 128, more than the circle's radius of 90, so the rotating square fills the
    // window at every angle.
    Sprite* stripes = Sprite::createWithTexture(stripesTexture(256));
    stripes->runAction(RepeatForever::create(RotateBy::create(6.0f, 360)));
    clip->addChild(stripes);
    scene->addChild(clip, 1);
    return scene;
}

}  // namespace plonko
