// The settings panel and the sign-in calendar in the launched game, answered by the real
// local scripts (its own program: the scripts live for the whole process).
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "config/ConfigHelper.h"
#include "engine/core/Director.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "GameWorld.h"
#include "hosts/headless/HeadlessHost.h"
#include "panels/AchievementLayer.h"
#include "panels/MenuScene.h"
#include "panels/SettingLayer.h"
#include "panels/SigninLayer.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

namespace {

// Launches the game in a headless host and works its panels against the local scripts, so names
// and coins come from real round trips and not from prepared answers. Requests take time to be
// answered, so the host is stepped before a result is read. For both the rename and the sign-in, a
// second, fresh panel then shows what was really kept.
engine::Scene* running() { return engine::Director::getInstance()->getRunningScene(); }

// Takes the last PopLayer among the children as the notice and finds its message by node name. The
// two texts in brackets tell a missing notice from one without a message when a comparison fails.
std::string noticeText(SettingLayer* panel) {
    PopLayer* top = nullptr;
    for (engine::Node* c : panel->getChildren())
        if (auto* p = dynamic_cast<PopLayer*>(c)) top = p;
    if (!top) return "(none)";
    for (engine::Node* c : top->getChildren())
        if (auto* l = dynamic_cast<engine::Label*>(c); l && l->getName() == SettingLayer::kMessageName)
            return l->getString();
    return "(no text)";
}

TEST(MetaApp, RenameAndSignInAgainstTheLocalScripts) {
    testsupport::LaunchedGame app(testsupport::launchOptions(3, {{"scene", "menu"}}), "meta-app");
    ASSERT_TRUE(app.launch());
    plonko::HeadlessHost& host = app.host();
    host.stepSeconds(2.0f);
    ASSERT_NE(running(), nullptr);
    ConfigHelper* config = Singleton<ConfigHelper>::GetInstance();
    SaveHelper* save = Singleton<SaveHelper>::GetInstance();

    // The menu's buttons open the panels through the installed factories.
    MenuScene* menu = nullptr;
    // MenuScene is a child of the running scene, not the running scene itself, so it has to be
    // searched for.
    for (engine::Node* n : running()->getChildren())
        if (auto* m = dynamic_cast<MenuScene*>(n)) menu = m;
    ASSERT_NE(menu, nullptr);
    // The argument is a null pointer used only for its type, which tells the lambda which class to
    // look for. The result is null when the menu has no such child.
    auto childOf = [&](auto* none) {
        using T = std::remove_pointer_t<decltype(none)>;
        for (engine::Node* n : menu->getChildren())
            if (auto* t = dynamic_cast<T*>(n)) return t;
        return static_cast<T*>(nullptr);
    };
    menu->getButton(MenuScene::kAchievement)->activate();
    AchievementLayer* achievements = childOf(static_cast<AchievementLayer*>(nullptr));
    ASSERT_NE(achievements, nullptr);
    EXPECT_EQ(achievements->getPositionY(), 20);  // the menu lifts it
    host.stepSeconds(1.0f);
    // The handler is called directly with the close button as its sender; the half second after it
    // lets the panel go.
    achievements->btnListener(achievements->getForeMenu()->getChildByTag(AchievementLayer::kClose));
    host.stepSeconds(0.5f);
    EXPECT_EQ(childOf(static_cast<AchievementLayer*>(nullptr)), nullptr);
    menu->getButton(MenuScene::kSetting)->activate();
    SettingLayer* opened = childOf(static_cast<SettingLayer*>(nullptr));
    ASSERT_NE(opened, nullptr);
    opened->removeFromParent();

    // Settings: the scripts' nickname, the gift-code entry they allow, a rename.
    ASSERT_TRUE(MenuScene::settingFactory);
    // The factory is a hook that has to be installed first, hence the check before this call.
    auto* settings = dynamic_cast<SettingLayer*>(MenuScene::settingFactory());
    ASSERT_NE(settings, nullptr);
    running()->addChild(settings, 10);
    host.stepSeconds(1.0f);
    EXPECT_TRUE(settings->getCodeBox()->isVisible());
    settings->getNameBox()->setText("Tester");
    settings->btnListener(settings->getButton(SettingLayer::kRename));
    host.stepSeconds(1.0f);
    // The waiting layer hangs on the running scene, not on the panel. Its absence shows that the
    // reply has arrived and been dealt with.
    EXPECT_EQ(running()->getChildByTag(SettingLayer::kWaitingTag), nullptr);
    EXPECT_EQ(noticeText(settings), config->getTranslation("nickname_updated"));
    settings->removeFromParent();
    auto* again = dynamic_cast<SettingLayer*>(MenuScene::settingFactory());
    ASSERT_NE(again, nullptr);
    running()->addChild(again, 10);
    // This box belongs to a new panel, so the name cannot be left over from the typing above. It
    // is read without stepping time, so it must be there as soon as the panel is added.
    EXPECT_EQ(again->getNameBox()->getText(), "Tester");
    again->removeFromParent();

    // Sign-in: the first day's rewards once; the second calendar of the day asks nothing.
    // The launched game's clock starts on 1 January, the day of the year of a never-signed
    // player's last time 0.
    save->saveInt(SaveId::kTutorialBase + 3, 1);
    const int coins = save->loadInt(SaveId::kCoins);
    const _JsonSigninItem day1 = config->getSigninByDay(1);
    // Only rewards with the coin tag count towards the balance checked below; others on the same
    // day would not change it.
    int expected = 0;
    for (const _JsonSigninRewardItem& r : day1.rewards)
        if (r.tag == "xingyunbi") expected += r.num;
    ASSERT_TRUE(MenuScene::signinFactory);
    auto* signin = dynamic_cast<SigninLayer*>(MenuScene::signinFactory());
    ASSERT_NE(signin, nullptr);
    running()->addChild(signin, 10);
    EXPECT_TRUE(signin->getCanSign());
    // Already true before any time has passed: the panel asks to sign in by itself, without a tap.
    EXPECT_TRUE(signin->getRequested());
    host.stepSeconds(1.0f);
    EXPECT_EQ(save->loadInt(SaveId::kCoins), coins + expected);
    // Day buttons count from 0 and getSigninByDay from 1, so button 0 is day 1.
    EXPECT_FALSE(signin->getDayButton(0)->isEnabled());
    signin->removeFromParent();
    auto* second = dynamic_cast<SigninLayer*>(MenuScene::signinFactory());
    ASSERT_NE(second, nullptr);
    running()->addChild(second, 10);
    // The count comes from the first panel's sign-in. With today signed, this one may not sign and
    // sends no request.
    EXPECT_EQ(second->getSignedCount(), 1);
    EXPECT_FALSE(second->getCanSign());
    EXPECT_FALSE(second->getRequested());
    host.stepSeconds(1.0f);
    // Checked after another second, so that a late second payment would still be caught.
    EXPECT_EQ(save->loadInt(SaveId::kCoins), coins + expected);
    second->removeFromParent();
}

}  // namespace
