// Pictures of the online panels through the GL backend, for looking at: the leaderboard
// (weekly board with the own row, a level board with a reward to collect, the rules), the
// activities panel, the announcements list and the notice popup. A tool rather than a test:
// it runs only with PLONKO_ONLINE_SHOTS=<directory> and a display (xvfb-run works), e.g.
//   PLONKO_ONLINE_SHOTS=/tmp/shots xvfb-run -a -s "-screen 0 800x1400x24" \
//     ./test_online --gtest_filter='OnlineShots*'
#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "OnlineFixture.h"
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
#include "panels/ActivityLayer.h"
#include "panels/AnnouncementsLayer.h"
#include "panels/LeaderboardLayer.h"
#include "panels/MenuScene.h"
#include "persist/SaveHelper.h"

namespace {

class OnlineShots : public OnlineTest {
protected:
    void SetUp() override {
        const char* dir = std::getenv("PLONKO_ONLINE_SHOTS");
        if (!dir) GTEST_SKIP() << "set PLONKO_ONLINE_SHOTS=<directory> to take the pictures";
        out = dir;
        OnlineTest::SetUp();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        engine::gl::GLDevice::setWindowAttributes();
        window = SDL_CreateWindow("plonko online", 0, 0, 720, 1280, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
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
        answer("logic.Player.getUID", R"({"s":"ok","d":12345678})");
        answer("logic.Level.checkRewards", R"({"s":"ok","d":{"items":null,"ranking":-1}})");
        answer("logic.Gonggao.getGonggao", fixture("notices.json"));
        useActivities("activities.json");
        setNow(1800000000);
        runEmptyScene();
    }
    void TearDown() override {
        if (gl) engine::Director::getInstance()->getRenderer()->setBackend(nullptr);
        OnlineTest::TearDown();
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

TEST_F(OnlineShots, Leaderboard) {
    auto* panel = LeaderboardLayer::create();
    ASSERT_NE(panel, nullptr);
    scene()->addChild(panel, 10);
    seconds(0.5f);
    shoot("leaderboard-loading.png");
    dispatch("EVT_GET_ALL_RANK_DATA_OK", fixture("rank_data.json"));
    seconds(1.0f);
    shoot("leaderboard-week.png");
    answer("logic.Level.checkRewards:level1", R"({"s":"ok","d":{"items":{"xingyunbi":30},"ranking":1}})");
    dispatch("EVT_GET_ALL_RANK_DATA_OK", fixture("rank_data.json"));
    tapNode(panel->getTab(1));
    seconds(0.5f);
    shoot("leaderboard-level1-collect.png");
    tapNode(panel->getRulesButton());
    seconds(0.5f);
    shoot("leaderboard-rules.png");
}

TEST_F(OnlineShots, LeaderboardNoData) {
    auto* panel = LeaderboardLayer::createWithBoard(2);
    ASSERT_NE(panel, nullptr);
    scene()->addChild(panel, 10);
    seconds(10.5f);
    shoot("leaderboard-nodata.png");
}

TEST_F(OnlineShots, Activity) {
    save->saveActivity(1, 0, 5);
    save->saveActivity(4, 2, 1);
    save->saveActivityReward(0, 3, 1);
    auto* panel = ActivityLayer::create("fest");
    ASSERT_NE(panel, nullptr);
    scene()->addChild(panel, 10);
    seconds(0.5f);
    shoot("activity.png");
}

TEST_F(OnlineShots, Announcements) {
    auto* panel = AnnouncementsLayer::create();
    ASSERT_NE(panel, nullptr);
    scene()->addChild(panel, 10);
    seconds(0.5f);
    shoot("announcements.png");
    AnnouncementsLayer::showNotice(scene(), panel->getNotices().front(), true);
    seconds(1.0f);
    shoot("notice.png");
}

}  // namespace
