// The whole start-up on the headless host with the real scripts: from a fresh data
// directory the menu bot answers the nickname dialog, the menu's hints and the level
// selection, the first game walks through its tutorial steps, and after the results the
// bot goes back to the menu, unlocks level 2 with its coins and plays it.
#include <gtest/gtest.h>
#include <json/json.h>

#include <map>
#include <string>

#include "bridge/LuaBridge.h"
#include "GameWorld.h"
#include "hosts/headless/HeadlessHost.h"
#include "panels/MenuScene.h"
#include "panels/SigninLayer.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/HelloWorld.h"

namespace {

TEST(MenuLaunch, TheMenuIsTheFirstSceneAndThePlaySceneStaysADeveloperShortcut) {
    SaveHelper* save = Singleton<SaveHelper>::GetInstance();
    {
        testsupport::LaunchedGame plain(testsupport::launchOptions(3, {}), "loop");
        ASSERT_TRUE(plain.launch());
        plain->step(2);
        EXPECT_NE(save->getMenu(), nullptr);
        EXPECT_EQ(save->getGame(), nullptr);
        // Going to the background from the menu pauses the music only.
        plain->enterBackground();
        plain->enterForeground();
        plain->step(2);
        EXPECT_NE(save->getMenu(), nullptr);
        EXPECT_EQ(save->getGame(), nullptr);
    }
    {
        testsupport::LaunchedGame shortcut(testsupport::launchOptions(3, {{"scene", "play"}, {"level", "2"}}), "loop");
        ASSERT_TRUE(shortcut.launch());
        shortcut->step(2);
        EXPECT_EQ(save->getMenu(), nullptr);
        ASSERT_NE(save->getGame(), nullptr);
        EXPECT_EQ(save->currentLevel, 2);
    }
}

TEST(MenuLoop, AutoplayGoesRoundTheWholeLoopFromAFreshDataDirectory) {
    testsupport::LaunchedGame run(testsupport::launchOptions(3, {{"autoplay", ""}, {"scene", "menu"}}), "loop");
    ASSERT_TRUE(run.launch());
    plonko::HeadlessHost& host = run.host();
    SaveHelper* save = Singleton<SaveHelper>::GetInstance();
    ASSERT_NE(save->getMenu(), nullptr) << "the menu is the first scene";
    auto allDone = [save] {
        for (int n = 0; n <= 9; ++n)
            if (save->loadInt(SaveId::kTutorialBase + n) == 0) return false;
        return true;
    };
    int frames = 0;
    for (; frames < 60 * 600 && !allDone(); ++frames) host.step(1);
    EXPECT_TRUE(allDone()) << "tutorial records after " << frames << " frames";
    HelloWorld* game = save->getGame();
    ASSERT_NE(game, nullptr) << "a game is running";
    EXPECT_EQ(save->currentLevel, 1);
    EXPECT_TRUE(game->controlsEnabled);
    const size_t pieces = game->getBalls().size();
    host.stepSeconds(20);
    EXPECT_GT(game->getBalls().size(), pieces) << "the bot plays on after the guidance";

    // The game ends with enough coins for level 2: results, the menu, the unlock, a
    // game on level 2.
    save->saveInt(SaveId::kCoins, 100);
    game->showEnd();
    for (frames = 0; frames < 60 * 120 && !(save->getGame() && save->currentLevel == 2); ++frames) host.step(1);
    EXPECT_NE(save->loadInt(SaveId::kUnlockedBase + 2), 0) << "level 2 unlocked";
    EXPECT_EQ(save->loadInt(SaveId::kCoins), 20);
    ASSERT_NE(save->getGame(), nullptr);
    EXPECT_EQ(save->currentLevel, 2);
}

// --autoplay alone starts in the play scene; on a fresh data directory the tutorial waits
// there for the player, and the bot must answer it as it does after coming from the menu.
TEST(MenuLoop, AutoplayStartingInThePlaySceneAnswersTheTutorial) {
    testsupport::LaunchedGame run(testsupport::launchOptions(3, std::map<std::string, std::string>{{"autoplay", ""}}),
                                  "loop");
    ASSERT_TRUE(run.launch());
    SaveHelper* save = Singleton<SaveHelper>::GetInstance();
    ASSERT_NE(save->getGame(), nullptr) << "the play scene is the first scene";
    ASSERT_EQ(save->loadInt(SaveId::kTutorialBase + 3), 0) << "a fresh directory has the tutorial ahead";
    int frames = 0;
    for (; frames < 60 * 300 && save->loadInt(SaveId::kTutorialBase + 9) == 0; ++frames) run->step(1);
    EXPECT_NE(save->loadInt(SaveId::kTutorialBase + 9), 0) << "tutorial unfinished after " << frames << " frames";
    HelloWorld* game = save->getGame();
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(game->controlsEnabled);
    const int landings = game->getStats().landings;
    run->stepSeconds(20);
    ASSERT_EQ(save->getGame(), game);
    EXPECT_GT(game->getStats().landings, landings + 2) << "the bot plays on after the guidance";
}

// On a later day the menu opens the sign-in calendar when the player comes back from a game;
// the bot takes the day's reward, closes it and plays on instead of waiting in front of it.
TEST(MenuLoop, AutoplaySignsInOnANewDayAndPlaysOn) {
    testsupport::LaunchedGame run(
        testsupport::launchOptions(5, {{"autoplay", ""}, {"scene", "menu"}, {"skip-tutorial", ""}}), "loop");
    ASSERT_TRUE(run.launch());
    plonko::HeadlessHost& host = run.host();
    SaveHelper* save = Singleton<SaveHelper>::GetInstance();
    for (int n = 0; n <= 9; ++n) save->saveInt(SaveId::kTutorialBase + n, 1);
    int frames = 0;
    for (; frames < 60 * 300 && !save->getGame(); ++frames) host.step(1);
    ASSERT_NE(save->getGame(), nullptr) << "the bot starts a game";
    host.stepSeconds(5);  // past the scene's fade and its start sequence

    host.clock().setTime(host.clock().time() + 86400);  // the next day
    save->getGame()->showEnd();
    bool calendarSeen = false;
    for (frames = 0; frames < 60 * 300 && !(calendarSeen && save->getGame()); ++frames) {
        host.step(1);
        if (MenuScene* menu = save->getMenu())
            for (engine::Node* c : menu->getChildren()) calendarSeen |= dynamic_cast<SigninLayer*>(c) != nullptr;
    }
    EXPECT_TRUE(calendarSeen) << "the calendar opened on the new day";
    EXPECT_NE(save->getGame(), nullptr) << "the bot plays on after the calendar";
    Json::Value sign;
    ASSERT_TRUE(Json::Reader().parse(LuaBridge::getInstance()->callFunc("logic.Player", "getSignData"), sign));
    EXPECT_GE(sign["d"]["count"].asInt(), 1) << "the bot signed in: " << sign.toStyledString();
}

}  // namespace
