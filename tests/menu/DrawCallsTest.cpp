// Draw calls of a frame of the main menu (with its toy, the nickname dialog, the first hint)
// and of the level selection, counted as the GL backend batches the frame's list.
#include "GameWorld.h"
#include "MenuFixture.h"
#include "engine/nodes/Menu.h"
#include "panels/LevelLayer.h"
#include "panels/MenuScene.h"
#include "persist/SaveHelper.h"

namespace {

class MenuDrawCalls : public MenuTest {};

}  // namespace

TEST_F(MenuDrawCalls, MenuWithItsToyAfterAWhile) {
    markSteps(0, 9);
    startMenu();
    seconds(40);
    EXPECT_TRUE(testsupport::drawCallsWithinBudget()) << "menu";
}

TEST_F(MenuDrawCalls, FirstStartNicknameAndHint) {
    markSteps(0, 0);
    startMenu();
    seconds(2);
    EXPECT_TRUE(testsupport::drawCallsWithinBudget()) << "nickname dialog and first hint";
}

TEST_F(MenuDrawCalls, LevelSelectionPages) {
    markSteps(0, 9);
    startMenu();
    seconds(1.5f);
    tapNode(menu->getButton(MenuScene::kPlay));
    seconds(2);
    EXPECT_TRUE(testsupport::drawCallsWithinBudget()) << "level selection";
    tapNode(menu->getLevelLayer()->getMenuItem(LevelLayer::kRight));
    seconds(2);
    EXPECT_TRUE(testsupport::drawCallsWithinBudget()) << "level selection, next page";
}
