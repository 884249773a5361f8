// Pictures of the panels through the GL backend, for looking at: the results screen with a
// ranking, the pause panel and the shop, each over a game. A tool rather than a test: it
// runs only with PLONKO_PANEL_SHOTS=<directory> and a display (xvfb-run works), e.g.
//   PLONKO_PANEL_SHOTS=/tmp/shots xvfb-run -a ./test_panels --gtest_filter='PanelShots*'
#include <SDL.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PanelFixture.h"
#include "engine/base/Value.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/GLView.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/nodes/TextureCache.h"
#include "engine/render/Renderer.h"
#include "engine/render/gl/GLDevice.h"
#include "engine/render/gl/GLRenderer.h"
#include "panels/EndLayer.h"
#include "panels/ShopLayer.h"
#include "persist/SaveHelper.h"
#include "persist/Singleton.h"
#include "play/HelloWorld.h"

namespace {

class PanelShots : public PanelTest {
protected:
    void SetUp() override {
        const char* dir = std::getenv("PLONKO_PANEL_SHOTS");
        if (!dir) GTEST_SKIP() << "set PLONKO_PANEL_SHOTS=<directory> to take the pictures";
        out = dir;
        PanelTest::SetUp();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        engine::gl::GLDevice::setWindowAttributes();
        window = SDL_CreateWindow("plonko panels", 0, 0, 720, 1280, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) GTEST_SKIP() << "no window: " << SDL_GetError();
        device = std::make_unique<engine::gl::GLDevice>();
        std::string err;
        if (!device->init(window, &err)) GTEST_SKIP() << "no GL context: " << err;
        gl = std::make_unique<engine::gl::GLRenderer>(device.get());
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        gl->setViewport(w, h, engine::gl::GLRenderer::letterbox(w, h, 720.f / 1280.f));
        engine::Director::getInstance()->getOpenGLView()->setFrameSize(static_cast<float>(w), static_cast<float>(h));
        engine::Director::getInstance()->getRenderer()->setBackend(gl.get());
        engine::Label::setRasterizeEnabled(true);
        EndLayer::setScriptCaller([](const std::string& m, const std::string& f, const std::vector<engine::Value>&) {
            return m + "." + f == "logic.Player.getName" ? std::string(R"({"s":"ok","d":"玩家4321"})")
                                                         : std::string("error: script handler not set");
        });
    }
    void TearDown() override {
        EndLayer::setScriptCaller(nullptr);
        if (gl) engine::Director::getInstance()->getRenderer()->setBackend(nullptr);
        PanelTest::TearDown();
        // Textures belong to this GL context: let them go while it still exists.
        engine::ArmatureDataManager::getInstance()->clear();
        engine::SpriteFrameCache::getInstance()->removeSpriteFrames();
        engine::TextureCache::getInstance()->removeAllTextures();
        gl.reset();
        device.reset();
        if (window) SDL_DestroyWindow(window);
    }
    void shoot(const std::string& name) {
        std::vector<uint8_t> px;
        int w = 0, h = 0;
        ASSERT_TRUE(gl->readPixels(px, w, h));
        std::string err;
        ASSERT_TRUE(engine::gl::savePNG(out + "/" + name, px, w, h, &err)) << err;
    }

    std::string out;
    SDL_Window* window = nullptr;
    std::unique_ptr<engine::gl::GLDevice> device;
    std::unique_ptr<engine::gl::GLRenderer> gl;
};

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(PLONKO_TEST_DATA) + "/panels/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST_F(PanelShots, ResultsScreen) {
    HelloWorld* game = startGame(1);
    ASSERT_NE(game, nullptr);
    untilPlaying();
    seconds(3);
    game->score.setInt(1234);
    game->showEnd();
    seconds(0.5f);
    engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent("EVT_RECORD_SCORE_OK",
                                                                               fixture("rank_five.json"));
    seconds(1.5f);
    shoot("results.png");
    seconds(5);
    shoot("results-waiting.png");
}

TEST_F(PanelShots, ResultsScreenTimedOut) {
    HelloWorld* game = startGame(2);
    ASSERT_NE(game, nullptr);
    untilPlaying();
    game->score.setInt(88);
    game->showEnd();
    seconds(5.5f);
    shoot("results-nodata.png");
}

TEST_F(PanelShots, PausePanel) {
    HelloWorld* game = startGame(1);
    ASSERT_NE(game, nullptr);
    untilPlaying();
    seconds(4);
    game->pauseGame();
    seconds(0.5f);
    shoot("pause.png");
}

TEST_F(PanelShots, Shop) {
    HelloWorld* game = startGame(3);
    ASSERT_NE(game, nullptr);
    untilPlaying();
    game->unscheduleUpdate();
    engine::Director::getInstance()->getRunningScene()->addChild(ShopLayer::create(), 10);
    seconds(2.0f);
    shoot("shop.png");
}
