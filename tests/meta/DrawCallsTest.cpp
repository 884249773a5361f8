// Draw calls of a frame of the achievements panel, the sign-in calendar and the settings
// panel (and the pages they open), counted as the GL backend batches the frame's list.
#include <vector>

#include "GameWorld.h"
#include "MetaFixture.h"
#include "config/ConfigHelper.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Menu.h"
#include "panels/AchievementLayer.h"
#include "panels/SettingLayer.h"
#include "panels/SigninLayer.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

namespace {

// Opens each panel over the scene, steps time until it has settled and asks drawCallsWithinBudget
// about the result, then changes what the panel shows and asks again. Pages are switched by
// calling btnListener with the button as its sender, so no touch is involved. The text streamed
// after each check names the state that went over the budget.
class MetaDrawCalls : public MetaTest {};

}  // namespace

TEST_F(MetaDrawCalls, AchievementsBothTabs) {
    ConfigHelper* config = Singleton<ConfigHelper>::GetInstance();
    const std::vector<_JsonAchievementItem> shipped = config->achievementTable;
    // Guards the fixed indexes 0 and 1 used below.
    ASSERT_GE(shipped.size(), 3u);
    SaveHelper* save = Singleton<SaveHelper>::GetInstance();
    save->saveAchi(shipped[0].achievement_id, 1000000);  // a tier ready, some progress
    save->saveAchi(shipped[1].achievement_id, 3);
    AchievementLayer* panel = AchievementLayer::create();
    ASSERT_NE(panel, nullptr);
    scene->addChild(panel, 10);
    seconds(3);
    EXPECT_TRUE(testsupport::drawCallsWithinBudget()) << "achievements";
    // Tabs count from 0, so this is the second one.
    panel->btnListener(panel->getTab(1));
    seconds(1.5f);
    EXPECT_TRUE(testsupport::drawCallsWithinBudget()) << "achievements, second tab";
}

TEST_F(MetaDrawCalls, SigninBeforeAndAfterSigning) {
    // The clock and the prepared answer are set before the panel exists, so whatever it asks for
    // on opening already has a fixed reply.
    host->clock().setTime(localNoon(2026, 3, 10));
    answers["logic.Player.getSignData"] = R"({"s":"ok","d":{"count":3,"last_time":1}})";
    SigninLayer* panel = SigninLayer::create();
    ASSERT_NE(panel, nullptr);
    scene->addChild(panel, 10);
    seconds(2);
    EXPECT_TRUE(testsupport::drawCallsWithinBudget()) << "sign-in";
    // The reply to signing is dispatched by hand, with a reward of 15, so the next count includes
    // what the panel adds to show it.
    dispatch("EVT_PLAYER_SIGNIN_OK", R"({"s":"OK","d":{"rewards":[{"tag":"xingyunbi","num":15}]}})");
    seconds(1);
    EXPECT_TRUE(testsupport::drawCallsWithinBudget()) << "sign-in with its reward";
}

TEST_F(MetaDrawCalls, SettingsAndItsTextPage) {
    answers["logic.Player.getName"] = R"({"s":"ok","d":"玩家4321"})";
    answers["game.Static.showCdkey"] = R"({"s":"ok","d":true})";
    SettingLayer* panel = SettingLayer::create();
    ASSERT_NE(panel, nullptr);
    scene->addChild(panel, 10);
    seconds(1.5f);
    EXPECT_TRUE(testsupport::drawCallsWithinBudget()) << "settings";
    panel->btnListener(panel->getButton(SettingLayer::kPrivacy));
    seconds(0.5f);
    EXPECT_TRUE(testsupport::drawCallsWithinBudget()) << "privacy text";
}
