// Pictures of the achievements panel, the sign-in calendar and the settings panel through the
// GL backend, for looking at. A tool rather than a test: it runs only with
// PLONKO_PANEL_SHOTS=<directory> and a display (xvfb-run works), e.g.
//   PLONKO_PANEL_SHOTS=/tmp/shots xvfb-run -a -s "-screen 0 800x1400x24" ./test_meta --gtest_filter='MetaShots*'
// PLONKO_PANEL_SHOTS_LANG=en_US takes them in English.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MetaFixture.h"
#include "ShotFixture.h"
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
#include "panels/AchievementLayer.h"
#include "panels/SettingLayer.h"
#include "panels/SigninLayer.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

namespace {

class MetaShots : public testsupport::ShotFixture<MetaTest> {
protected:
    void SetUp() override {
        setUpShots("PLONKO_PANEL_SHOTS", "plonko meta", "PLONKO_PANEL_SHOTS_LANG");
        save = Singleton<SaveHelper>::GetInstance();
    }

    SaveHelper* save = nullptr;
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
