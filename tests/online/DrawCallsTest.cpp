// Draw calls of a frame of the leaderboard (loading, a board, rules, no data), the
// activities panel and the announcements, counted as the GL backend batches the frame's list.
#include "GameWorld.h"
#include "OnlineFixture.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Menu.h"
#include "panels/ActivityLayer.h"
#include "panels/AnnouncementsLayer.h"
#include "panels/LeaderboardLayer.h"
#include "persist/SaveHelper.h"

namespace {

// Brings each online panel into one state after another and checks that the frame drawn then stays
// within the draw call budget. A test lets time pass before each check so that the state is on
// screen, and the text after the check names that state when it fails.
class OnlineDrawCalls : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        prepareForEveryPanel();
    }
};

}  // namespace

TEST_F(OnlineDrawCalls, LeaderboardInEachState) {
    auto* panel = LeaderboardLayer::create();
    ASSERT_NE(panel, nullptr);
    scene()->addChild(panel, 10);
    seconds(0.5f);
    EXPECT_TRUE(testsupport::drawCallsWithinBudget()) << "leaderboard loading";
    // Until this event arrives the panel is still loading, so the check above has to come first.
    dispatch("EVT_GET_ALL_RANK_DATA_OK", fixture("rank_data.json"));
    seconds(1.0f);
    EXPECT_TRUE(testsupport::drawCallsWithinBudget()) << "leaderboard week";
    tapNode(panel->getTab(1));
    seconds(0.5f);
    EXPECT_TRUE(testsupport::drawCallsWithinBudget()) << "leaderboard second board";
    tapNode(panel->getRulesButton());
    seconds(0.5f);
    EXPECT_TRUE(testsupport::drawCallsWithinBudget()) << "leaderboard rules";
}

TEST_F(OnlineDrawCalls, LeaderboardWithoutData) {
    auto* panel = LeaderboardLayer::createWithBoard(2);
    ASSERT_NE(panel, nullptr);
    scene()->addChild(panel, 10);
    // No rank data is sent in this test, so the panel waits all this time and ends up without a
    // board.
    seconds(10.5f);
    EXPECT_TRUE(testsupport::drawCallsWithinBudget()) << "leaderboard, no data";
}

TEST_F(OnlineDrawCalls, ActivitiesAndAnnouncements) {
    // Progress on one goal and a collected flag on another put different goal states into the same
    // frame.
    save->saveActivity(1, 0, 5);
    save->saveActivityReward(0, 3, 1);
    auto* activity = ActivityLayer::create("fest");
    ASSERT_NE(activity, nullptr);
    scene()->addChild(activity, 10);
    seconds(0.5f);
    EXPECT_TRUE(testsupport::drawCallsWithinBudget()) << "activities";
    // Removed so that the next frame counts the announcements alone.
    activity->removeFromParent();
    auto* notices = AnnouncementsLayer::create();
    ASSERT_NE(notices, nullptr);
    scene()->addChild(notices, 10);
    seconds(0.5f);
    EXPECT_TRUE(testsupport::drawCallsWithinBudget()) << "announcements";
    // front() needs at least one notice read by the panel. The list stays open, so this frame
    // holds both it and the pop-up.
    AnnouncementsLayer::showNotice(scene(), notices->getNotices().front(), true);
    seconds(1.0f);
    EXPECT_TRUE(testsupport::drawCallsWithinBudget()) << "one notice";
}
