// BM_DrawSprites/N: N sprites from one sprite sheet drawn through the GL backend (run it
// under xvfb-run when there is no display). Reports the draw calls per frame, which
// batching keeps at one for a single sheet, and the quads per frame.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Director.h"
#include "engine/core/GLView.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/nodes/TextureCache.h"
#include "engine/render/Renderer.h"
#include "engine/render/gl/GLRenderer.h"

using namespace engine;

namespace {

// Times whole director frames, each followed by a buffer swap, over a scene filled with sprites in
// a hidden SDL window. The window, GL device and renderer are built once, attached to the Director
// and reused by later calls of the benchmark. When a setup step fails, the renderer stays null and
// an error text is kept, which the benchmark reports as a skip. Otherwise it registers the sheet's
// frames, builds the scene, runs one untimed frame and then measures.
struct GLSetup {
    SDL_Window* window = nullptr;
    std::unique_ptr<gl::GLDevice> device;
    std::unique_ptr<gl::GLRenderer> renderer;
    std::string error;

    GLSetup() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = std::string("no display: ") + SDL_GetError();
            return;
        }
        gl::GLDevice::setWindowAttributes();
        window = SDL_CreateWindow("bench", 0, 0, 720, 1280, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) {
            error = std::string("no window: ") + SDL_GetError();
            return;
        }
        device = std::make_unique<gl::GLDevice>();
        if (!device->init(window, &error)) {
            // The renderer is still null here, and that is what the benchmark checks before it
            // uses the device.
            device.reset();
            return;
        }
        SDL_GL_SetSwapInterval(0);  // measure drawing, not the display's refresh
        renderer = std::make_unique<gl::GLRenderer>(device.get());
        int w = 0, h = 0;
        // The drawable size can differ from the requested 720 x 1280 on a high-density display, so
        // the viewport and view rectangle use the measured pixels.
        SDL_GL_GetDrawableSize(window, &w, &h);
        renderer->setViewport(w, h, gl::GLRenderer::letterbox(w, h, 720.f / 1280.f));
        Director* d = Director::getInstance();
        d->reset();
        GLView* view = GLView::createWithRect("bench", Rect(0, 0, static_cast<float>(w), static_cast<float>(h)));
        view->setDesignResolutionSize(720, 1280, ResolutionPolicy::FIXED_WIDTH);
        d->setOpenGLView(view);
        d->getRenderer()->setBackend(renderer.get());
    }
};

// Built on the first call and kept until exit, because the framework may call a benchmark function
// several times while it settles on an iteration count.
GLSetup& setup() {
    static GLSetup s;
    return s;
}

// A 256 x 64 sheet of four 64 x 64 cubes, as frames "cube_0.png" .. "cube_3.png".
void makeSheet() {
    std::vector<uint8_t> px(256 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x) {
            // Four bytes per pixel, row by row: x = 70, y = 1 starts at byte (256 + 70) * 4 = 1304
            // and belongs to cube 1.
            uint8_t* p = &px[(static_cast<size_t>(y) * 256 + x) * 4];
            int i = x / 64;
            p[0] = static_cast<uint8_t>(60 * i + 40);
            p[1] = static_cast<uint8_t>(200 - 40 * i);
            p[2] = static_cast<uint8_t>(x % 64 < 6 || y < 6 ? 255 : 120);
            p[3] = 255;
        }
    Texture2D* sheet = TextureCache::getInstance()->addPixels("bench/cubes.png", 256, 64, px.data());
    for (int i = 0; i < 4; ++i)
        SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::create(sheet, Rect(i * 64.f, 0, 64, 64)),
                                                        "cube_" + std::to_string(i) + ".png");
}

}  // namespace

static void BM_DrawSprites(benchmark::State& state) {
    GLSetup& gs = setup();
    if (!gs.renderer) {
        state.SkipWithError(gs.error.c_str());
        return;
    }
    // The frames must be registered before the sprites below look them up by name.
    makeSheet();
    Director* d = Director::getInstance();
    Scene* scene = Scene::create();
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i) {
        Sprite* s = Sprite::createWithSpriteFrameName("cube_" + std::to_string(i % 4) + ".png");
        // Keeps x in 30..689 and y in 30..1249, inside the 720 x 1280 design area; sprite 20 lands
        // at (110, 1090).
        s->setPosition(30.f + (i * 37) % 660, 30.f + (i * 53) % 1220);
        s->setRotation(static_cast<float>(i % 90));
        s->setScale(0.5f + (i % 5) * 0.1f);
        scene->addChild(s);
    }
    // A repeated call finds the previous call's scene still running, so it replaces that scene
    // instead of starting the first one.
    if (d->getRunningScene())
        d->replaceScene(scene);
    else
        d->runWithScene(scene);
    // Work done only on a new scene's first frame stays out of the timing.
    d->mainLoopIteration(1.0f / 60);
    for (auto _ : state) {
        d->mainLoopIteration(1.0f / 60);
        gs.device->swap();
    }
    state.counters["draw_calls"] = gs.renderer->lastDrawCalls();
    state.counters["quads"] = gs.renderer->lastQuads();
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DrawSprites)->Arg(500)->Unit(benchmark::kMicrosecond);
