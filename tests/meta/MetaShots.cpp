// Pictures of the achievements panel, the sign-in calendar and the settings panel through the
// GL backend, for looking at. A tool rather than a test: it runs only with
// PLONKO_PANEL_SHOTS=<directory> and a display (xvfb-run works), e.g.
//   PLONKO_PANEL_SHOTS=/tmp/shots xvfb-run -a -s "-screen 0 800x1400x24" ./test_meta --gtest_filter='MetaShots*'
#include <SDL.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MetaFixture.h"
#include "config/ConfigHelper.h"
#include "engine/core/Director.h"
#include "engine/core/GLView.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/nodes/TextureCache.h"
#include "engine/render/Renderer.h"
#include "engine/render/gl/GLDevice.h"
#include "engine/render/gl/GLRenderer.h"
#include "panels/AchievementLayer.h"
#include "panels/SettingLayer.h"
#include "panels/SigninLayer.h"
#include "persist/SaveHelper.h"
#include "persist/Singleton.h"

namespace {

class MetaShots : public MetaTest {
protected:
    void SetUp() override {
        const char* dir = std::getenv("PLONKO_PANEL_SHOTS");
        if (!dir) GTEST_SKIP() << "set PLONKO_PANEL_SHOTS=<directory> to take the pictures";
        out = dir;
        MetaTest::SetUp();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        engine::gl::GLDevice::setWindowAttributes();
        window = SDL_CreateWindow("plonko meta", 0, 0, 720, 1280, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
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
        save = Singleton<SaveHelper>::GetInstance();
    }
    void TearDown() override {
        if (gl) engine::Director::getInstance()->getRenderer()->setBackend(nullptr);
        MetaTest::TearDown();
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
    SaveHelper* save = nullptr;
    SDL_Window* window = nullptr;
    std::unique_ptr<engine::gl::GLDevice> device;
    std::unique_ptr<engine::gl::GLRenderer> gl;
};

TEST_F(MetaShots, Achievements) {
    // The shipped table with a few tiers ready and some progress.
    ConfigHelper* config = Singleton<ConfigHelper>::GetInstance();
    const std::vector<_JsonAchievementItem> shipped = config->achievementTable;
    ASSERT_GE(shipped.size(), 3u);
    save->saveAchi(shipped[0].achievement_id, 1000000);
    save->saveAchi(shipped[1].achievement_id, 3);
    save->saveAchiLevel(shipped[2].achievement_id, static_cast<int>(shipped[2].content.size()));
    AchievementLayer* panel = AchievementLayer::create();
    ASSERT_NE(panel, nullptr);
    scene->addChild(panel, 10);
    seconds(3);
    shoot("achievements.png");
    panel->btnListener(panel->getTab(1));
    seconds(1.5f);
    shoot("achievements-level1.png");
    config->achievementTable = shipped;
}

TEST_F(MetaShots, Signin) {
    host->clock().setTime(localNoon(2026, 3, 10));
    answers["logic.Player.getSignData"] = R"({"s":"ok","d":{"count":3,"last_time":1}})";
    save->saveInt(SaveId::kTutorialBase + 3, 1);
    SigninLayer* panel = SigninLayer::create();
    ASSERT_NE(panel, nullptr);
    scene->addChild(panel, 10);
    seconds(2);
    shoot("signin.png");
    dispatch("EVT_PLAYER_SIGNIN_OK", R"({"s":"OK","d":{"rewards":[{"tag":"xingyunbi","num":15}]}})");
    seconds(1);
    shoot("signin-confirmed.png");
}

TEST_F(MetaShots, Settings) {
    answers["logic.Player.getName"] = R"({"s":"ok","d":"玩家4321"})";
    answers["game.Static.showCdkey"] = R"({"s":"ok","d":true})";
    SettingLayer* panel = SettingLayer::create();
    ASSERT_NE(panel, nullptr);
    scene->addChild(panel, 10);
    seconds(1.5f);
    shoot("settings.png");
    panel->btnListener(panel->getButton(SettingLayer::kPrivacy));
    seconds(0.5f);
    shoot("settings-privacy.png");
}

}  // namespace
