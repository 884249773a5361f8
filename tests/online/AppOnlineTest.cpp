// The online panels in the launched game with its real local scripts (a program of its own:
// the scripts live for the whole process). The menu shows the day's notice, then its
// leaderboard and announcements buttons open panels filled from the scripts' answers.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/Director.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "GameWorld.h"
#include "hosts/headless/HeadlessHost.h"
#include "panels/ActivityLayer.h"
#include "panels/AnnouncementsLayer.h"
#include "panels/LeaderboardLayer.h"
#include "panels/MenuScene.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

namespace {

template <class T>
T* childOf(engine::Node* parent) {
    if (!parent) return nullptr;
    for (engine::Node* n : parent->getChildren())
        if (auto* t = dynamic_cast<T*>(n)) return t;
    return nullptr;
}

void tapCentre(plonko::HeadlessHost& host, engine::Node* n) {
    ASSERT_NE(n, nullptr);
    const engine::Size s = n->getContentSize();
    host.tapWorld(n->convertToWorldSpace(engine::Vec2(s.width / 2, s.height / 2)));
}

TEST(AppOnline, NoticeLeaderboardAndAnnouncementsFromTheLocalScripts) {
    testsupport::LaunchedGame app(testsupport::launchOptions(3, {{"scene", "menu"}, {"skip-tutorial", ""}}),
                                  "online-app");
    ASSERT_TRUE(app.launch());
    plonko::HeadlessHost& host = app.host();
    host.stepSeconds(3.0f);
    MenuScene* menu = Singleton<SaveHelper>::GetInstance()->getMenu();
    ASSERT_NE(menu, nullptr);

    // First start of the day: the first shipped notice; a touch closes it.
    engine::Node* notice = menu->getChildByTag(AnnouncementsLayer::kNoticePopupTag);
    ASSERT_NE(notice, nullptr);
    EXPECT_NE(Singleton<SaveHelper>::GetInstance()->loadInt(SaveId::kLastAnnouncement), 0);
    host.tapWorld(engine::Vec2(360, 640));
    host.stepSeconds(0.5f);
    ASSERT_EQ(menu->getChildByTag(AnnouncementsLayer::kNoticePopupTag), nullptr);

    // The leaderboard: the weekly board of the house players arrives by event.
    tapCentre(host, menu->getButton(MenuScene::kTop));
    host.stepSeconds(1.0f);
    auto* board = childOf<LeaderboardLayer>(menu);
    ASSERT_NE(board, nullptr);
    EXPECT_NE(board->getOwnId(), 0);
    EXPECT_EQ(engine::Director::getInstance()->getRunningScene()->getChildByTag(LeaderboardLayer::kLoadingTag),
              nullptr);
    EXPECT_FALSE(Singleton<SaveHelper>::GetInstance()->leaderBoard.empty());
    EXPECT_FALSE(board->getStatusLabel()->getString().empty());
    tapCentre(host, board->getTab(2));
    host.stepSeconds(0.2f);
    EXPECT_FALSE(Singleton<SaveHelper>::GetInstance()->leaderBoard.empty());
    tapCentre(host, board->getCloseButton());
    host.stepSeconds(0.5f);
    EXPECT_EQ(childOf<LeaderboardLayer>(menu), nullptr);

    // The announcements: sign-in, the shipped running activity, the shipped notices.
    tapCentre(host, menu->getButton(MenuScene::kActive));
    host.stepSeconds(0.5f);
    auto* list = childOf<AnnouncementsLayer>(menu);
    ASSERT_NE(list, nullptr);
    const auto& rows = list->getRows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows.front().first, AnnouncementsLayer::kSignin);
    int activities = 0, notices = 0;
    for (const auto& r : rows) {
        activities += r.first == AnnouncementsLayer::kActivity;
        notices += r.first == AnnouncementsLayer::kNotice;
    }
    EXPECT_GE(activities, 1);
    EXPECT_EQ(notices, 2);
    EXPECT_NE(list->getNoticeByID(1), nullptr);
}

}  // namespace
