// Pictures of the menu through the GL backend, for looking at: the title screen with its
// toy, the nickname dialog, the step-1 hint, and the level selection on an unlocked and a
// locked page. A tool rather than a test: it runs only with PLONKO_MENU_SHOTS=<directory>
// and a display (xvfb-run works), e.g.
//   PLONKO_MENU_SHOTS=/tmp/shots xvfb-run -a ./test_menu --gtest_filter='MenuShots*'

#include <memory>
#include <string>
#include <vector>

#include "MenuFixture.h"
#include "ShotFixture.h"
#include "engine/core/Director.h"
#include "engine/core/GLView.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/nodes/TextureCache.h"
#include "engine/render/Renderer.h"
#include "panels/LevelLayer.h"
#include "panels/MenuScene.h"
#include "panels/TutorialHelper.h"
#include "persist/SaveHelper.h"
#include "play/HelloWorld.h"

namespace {

class MenuShots : public testsupport::ShotFixture<MenuTest> {
protected:
    // PLONKO_MENU_SHOTS_LANG=en_US takes them in English.
    void SetUp() override { setUpShots("PLONKO_MENU_SHOTS", "plonko menu", "PLONKO_MENU_SHOTS_LANG"); }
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
