// The menu's panels in an English run: every text and every picture with a text in English
// (nicknames, which players choose, excepted).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "EnglishScreen.h"
#include "MetaFixture.h"
#include "config/Language.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Menu.h"
#include "panels/AchievementLayer.h"
#include "panels/SettingLayer.h"
#include "panels/SigninLayer.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

namespace {

// Switches the game to English for the length of a test, shows one panel after another in the same
// scene and scans each for Chinese that is left. The stops are a table of name, opener and least
// number of labels, so another panel needs only another entry. The language is global state, so
// tear-down sets it back to Chinese for the tests that follow.
class EnglishPanels : public MetaTest {
protected:
    void SetUp() override {
        MetaTest::SetUp();
        language::apply(language::kEnglish);
    }
    void TearDown() override {
        language::apply(language::kChinese);
        MetaTest::TearDown();
    }
    const std::string kNickname = "玩家4321";
};

TEST_F(EnglishPanels, AchievementsSignInAndSettingsShowOnlyEnglish) {
    // The pieces join to {"s":"ok","d":"玩家4321"}. The same constant is passed to the scan as its
    // exception, so the two cannot drift apart.
    answers["logic.Player.getName"] = R"({"s":"ok","d":")" + kNickname + R"("})";
    answers["game.Static.showCdkey"] = R"({"s":"ok","d":true})";
    answers["logic.Player.getSignData"] = R"({"s":"ok","d":{"count":3,"last_time":1}})";
    host->clock().setTime(localNoon(2026, 3, 10));
    Singleton<SaveHelper>::GetInstance()->saveInt(SaveId::kTutorialBase + 3, 1);
    struct Stop {
        const char* name;
        std::function<PopLayer*()> open;
        int minLabels;  // texts the panel has at least, so an empty panel does not pass
    };
    const Stop stops[] = {
        {"achievements", [] { return static_cast<PopLayer*>(AchievementLayer::create()); }, 6},
        {"sign-in", [] { return static_cast<PopLayer*>(SigninLayer::create()); }, 7},
        {"settings", [] { return static_cast<PopLayer*>(SettingLayer::create()); }, 2},
        {"privacy page",
         [] {
             SettingLayer* s = SettingLayer::create();
             // The page is opened before the panel joins the scene. A failed create skips this and
             // returns null, which the loop reports.
             if (s) s->btnListener(s->getButton(SettingLayer::kPrivacy));
             return static_cast<PopLayer*>(s);
         },
         3},
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.name);
        PopLayer* panel = stop.open();
        ASSERT_NE(panel, nullptr);
        scene->addChild(panel, 10);
        seconds(2.0f);
        const testsupport::EnglishScreen screen = testsupport::englishScreen(scene, {kNickname});
        EXPECT_GE(screen.labels, stop.minLabels);
        // ADD_FAILURE does not stop the test, so one run lists the faults of all the stops.
        for (const std::string& fault : screen.chinese) ADD_FAILURE() << "still Chinese: " << fault;
        // The scan covers the whole scene, so a panel left here would be counted in the next stop.
        panel->removeFromParent();
        seconds(0.1f);
    }
}

}  // namespace
