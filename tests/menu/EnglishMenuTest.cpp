// The main menu, its nickname dialog, the level selection (an open and a locked page) and a
// tutorial hint in an English run: every text and every picture with a text in English.
#include <gtest/gtest.h>

#include <string>

#include "EnglishScreen.h"
#include "MenuFixture.h"
#include "config/Language.h"
#include "engine/core/Director.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Menu.h"
#include "panels/LevelLayer.h"
#include "panels/MenuScene.h"
#include "panels/TutorialHelper.h"
#include "persist/SaveHelper.h"
#include "play/HelloWorld.h"

namespace {

// Each test runs with English applied, walks the menu screens in one go, and stops at several of
// them to scan the running scene for texts that are still Chinese.
class EnglishMenu : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        // Comes after the base set-up and before the test calls startMenu, so the scenes opened by
        // the test are built with English already chosen.
        language::apply(language::kEnglish);
    }
    void TearDown() override {
        // The language is set through a free function and outlives the fixture, so Chinese is put
        // back for the tests that follow in the same process.
        language::apply(language::kChinese);
        MenuTest::TearDown();
    }
    // An empty scene would have no Chinese text and pass unnoticed, so minLabels sets how many
    // labels the scan must have found. SCOPED_TRACE adds the stop's name to each failure.
    void expectEnglish(const char* stop, int minLabels) {
        SCOPED_TRACE(stop);
        const testsupport::EnglishScreen screen =
            testsupport::englishScreen(engine::Director::getInstance()->getRunningScene());
        EXPECT_GE(screen.labels, minLabels);
        for (const std::string& fault : screen.chinese) ADD_FAILURE() << "still Chinese: " << fault;
    }
};

TEST_F(EnglishMenu, MenuNicknameLevelsAndHintShowOnlyEnglish) {
    startMenu();
    seconds(1.5f);
    expectEnglish("menu with the nickname dialog", 0);
    save->saveDailyTag(1, 0, "remove_line");
    save->saveDailyTag(1, 1, "game_play_count");
    // Twelve cleared rows are short of the 30 that level 2 asks for, so its page is still locked
    // at the second arrow stop.
    save->saveInt(SaveId::kRowsClearedBase + 10, 12);
    markSteps(0, 9);
    startMenu();
    seconds(1.5f);
    tapNode(menu->getButton(MenuScene::kPlay));
    seconds(2);
    expectEnglish("level selection, level 1", 6);
    tapNode(menu->getLevelLayer()->getMenuItem(LevelLayer::kRight));
    seconds(2);
    expectEnglish("level selection, level 2 (locked)", 6);

    markSteps(0, 2);
    TutorialHelper::installPlayHooks();
    save->currentLevel = 1;
    host->runScene(HelloWorld::createScene());
    seconds(4);
    expectEnglish("the turn hint of the first game", 6);
}

}  // namespace
