// Pictures of the menu through the GL backend, for looking at: the title screen with its
// toy, the nickname dialog, the step-1 hint, and the level selection on an unlocked and a
// locked page. A tool rather than a test: it runs only with PLONKO_MENU_SHOTS=<directory>
// and a display (xvfb-run works), e.g.
//   PLONKO_MENU_SHOTS=/tmp/shots xvfb-run -a ./test_menu --gtest_filter='MenuShots*'
#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "MenuFixture.h"
#include "engine/core/Director.h"
#include "engine/core/GLView.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/nodes/TextureCache.h"
#include "engine/render/Renderer.h"
#include "engine/render/gl/GLDevice.h"
#include "engine/render/gl/GLRenderer.h"
#include "panels/LevelLayer.h"
#include "panels/MenuScene.h"
#include "panels/TutorialHelper.h"
#include "persist/SaveHelper.h"
#include "play/HelloWorld.h"

namespace {

class MenuShots : public MenuTest {
protected:
    void SetUp() override {
        const char* dir = std::getenv("PLONKO_MENU_SHOTS");
        if (!dir) GTEST_SKIP() << "set PLONKO_MENU_SHOTS=<directory> to take the pictures";
        out = dir;
        MenuTest::SetUp();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        engine::gl::GLDevice::setWindowAttributes();
        window = SDL_CreateWindow("plonko menu", 0, 0, 720, 1280, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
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
    }
    void TearDown() override {
        if (gl) engine::Director::getInstance()->getRenderer()->setBackend(nullptr);
        MenuTest::TearDown();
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

}  // namespace

TEST_F(MenuShots, TitleScreenWithItsToy) {
    markSteps(0, 9);
    startMenu();
    seconds(40);
    shoot("menu.png");
}

TEST_F(MenuShots, NicknameDialog) {
    startMenu();
    seconds(1.5f);
    shoot("nickname.png");
}

TEST_F(MenuShots, PlayButtonHint) {
    markSteps(0, 0);
    startMenu();
    seconds(2);
    shoot("hint-step1.png");
}

TEST_F(MenuShots, LevelSelectionPages) {
    markSteps(0, 9);
    startMenu();
    save->saveDailyTag(1, 0, "remove_line");
    save->saveDaily(1, 0, 99);
    save->saveDailyTag(1, 1, "game_play_count");
    save->saveDaily(1, 1, 1);
    save->saveInt(SaveId::kBestScoreBase + 1, 4321);
    save->saveInt(SaveId::kRowsClearedBase + 10, 12);
    seconds(1.5f);
    tapNode(menu->getButton(MenuScene::kPlay));
    seconds(2);
    shoot("levels-unlocked.png");
    tapNode(menu->getLevelLayer()->getMenuItem(LevelLayer::kRight));
    seconds(2);
    shoot("levels-locked.png");
}

TEST_F(MenuShots, FirstGameRotateHint) {
    markSteps(0, 2);
    TutorialHelper::installPlayHooks();
    save->currentLevel = 1;
    host->runScene(HelloWorld::createScene());
    seconds(4);
    shoot("hint-step3.png");
}
