// The activities panel: goal progress and button states, collecting a goal's reward once,
// and the progress reports that feed it.
#include <string>

#include "OnlineFixture.h"
#include "config/ConfigHelper.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/ProgressTimer.h"
#include "engine/nodes/Sprite.h"
#include "engine/ui/TableView.h"
#include "panels/ActivityLayer.h"
#include "persist/SaveHelper.h"

namespace {

constexpr double kNow = 1800000000;  // "fest" and "forever" run, "later" and "over" do not

class ActivityTest : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        useActivities("activities.json");
        setNow(kNow);
        runEmptyScene();
    }
    ActivityLayer* open(const std::string& tag) {
        ActivityLayer* panel = ActivityLayer::create(tag);
        if (!panel) return nullptr;
        scene()->addChild(panel, 11);
        seconds(0.3f);
        return panel;
    }
    static engine::Node* part(ActivityLayer* panel, int goal, const std::string& name) {
        engine::TableViewCell* cell = panel->getTableView()->cellAtIndex(goal);
        if (!cell) return nullptr;
        if (name == ActivityLayer::kGoalButtonName) {
            for (engine::Node* c : cell->getChildren())
                if (dynamic_cast<engine::Menu*>(c)) return c->getChildByName(name);
            return nullptr;
        }
        return cell->getChildByName(name);
    }
    static std::string label(ActivityLayer* panel, int goal, const char* name) {
        auto* l = dynamic_cast<engine::Label*>(part(panel, goal, name));
        return l ? l->getString() : "<none>";
    }
    static float bar(ActivityLayer* panel, int goal) {
        auto* p = dynamic_cast<engine::ProgressTimer*>(part(panel, goal, "bar"));
        return p ? p->getPercentage() : -1;
    }
};

TEST_F(ActivityTest, GoalsShowProgressAndTheirState) {
    save->saveActivity(1, 0, 5);  // nets used: past the target of 2
    save->saveActivity(4, 2, 1);  // rows in level 2: 1 of 3
    save->saveActivity(0, 3, 9);  // games of level 3; that goal's target is 0
    ActivityLayer* panel = open("fest");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(effectCount(1025), 1);
    EXPECT_EQ(panel->getActivityIndex(), 0);
    ASSERT_EQ(panel->getTableView()->getContainer()->getChildrenCount(), 4u);

    struct Case {
        int goal;
        std::string progress;
        float percent;
        ActivityLayer::GoalState state;
    };
    const Case cases[] = {
        {0, "5/2", 100, ActivityLayer::kCollectable},  // the bar stops at full
        {1, "1/3", 100.0f / 3, ActivityLayer::kNotReached},
        {2, "9/0", 0, ActivityLayer::kNotReached},  // a target of 0 is never reached
        {3, "0/1", 0, ActivityLayer::kNotReached},  // an unknown action counts nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.goal);
        EXPECT_EQ(label(panel, c.goal, "progress"), c.progress);
        EXPECT_NEAR(bar(panel, c.goal), c.percent, 0.01);
        EXPECT_EQ(panel->goalState(static_cast<size_t>(c.goal)), c.state);
    }
    EXPECT_EQ(label(panel, 0, "action"), "使用辅助网格");
    EXPECT_EQ(label(panel, 1, "reward0"), "+1");  // rewards in key order: lajitong, xingyunbi
    EXPECT_EQ(label(panel, 1, "reward1"), "+5");
}

TEST_F(ActivityTest, AGoalPaysOnceAndThenShowsCollected) {
    save->saveActivity(1, 0, 2);
    ActivityLayer* panel = open("fest");
    ASSERT_NE(panel, nullptr);
    const int coins = save->loadInt(SaveId::kCoins);

    // A goal not reached pays nothing when tapped.
    tapNode(part(panel, 1, ActivityLayer::kGoalButtonName));
    frames(2);
    EXPECT_EQ(save->loadInt(SaveId::kCoins), coins);
    EXPECT_EQ(effectCount(1020), 0);

    tapNode(part(panel, 0, ActivityLayer::kGoalButtonName));
    frames(2);
    EXPECT_EQ(save->loadInt(SaveId::kCoins), coins + 7);
    EXPECT_EQ(save->loadActivityReward(0, 0), 1);
    EXPECT_EQ(effectCount(1020), 1);
    EXPECT_EQ(panel->goalState(0), ActivityLayer::kCollected);

    // The reward pop-up is up; once it is gone the collected button does nothing.
    for (engine::Node* c : scene()->getChildren())
        if (c != panel) c->removeFromParent();
    seconds(0.2f);
    tapNode(part(panel, 0, ActivityLayer::kGoalButtonName));
    frames(2);
    EXPECT_EQ(save->loadInt(SaveId::kCoins), coins + 7);
    EXPECT_EQ(effectCount(1020), 1);

    // Opened again, the panel reads the flag.
    panel->removeFromParent();
    ActivityLayer* again = open("fest");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->goalState(0), ActivityLayer::kCollected);
    tapNode(part(again, 0, ActivityLayer::kGoalButtonName));
    frames(2);
    EXPECT_EQ(save->loadInt(SaveId::kCoins), coins + 7);
}

// Two taps before the cell is rebuilt still pay once.
TEST_F(ActivityTest, DoubleTapPaysOnce) {
    save->saveActivity(4, 2, 3);
    ActivityLayer* panel = open("fest");
    ASSERT_NE(panel, nullptr);
    const int trash = save->loadInt(SaveId::kTrashItems);
    auto* button = dynamic_cast<engine::MenuItemSprite*>(part(panel, 1, ActivityLayer::kGoalButtonName));
    ASSERT_NE(button, nullptr);
    button->retain();
    button->activate();
    button->activate();
    button->release();
    frames(2);
    EXPECT_EQ(save->loadInt(SaveId::kTrashItems), trash + 1);
}

TEST_F(ActivityTest, ReportsCountOnlyWhileActivitiesRun) {
    // Before every start: nothing runs, nothing counts.
    setNow(1690000000);
    config->addActivity(1, 0, 1);
    EXPECT_EQ(save->loadActivity(1, 0), 0);
    // Only "fest" runs: one raise.
    setNow(1720000000);
    config->addActivity(1, 0, 1);
    EXPECT_EQ(save->loadActivity(1, 0), 1);
    // "fest" and "forever" (no end) both have the goal: each counts the report.
    setNow(kNow);
    config->addActivity(1, 0, 1);
    EXPECT_EQ(save->loadActivity(1, 0), 3);
    ActivityLayer* panel = open("forever");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getActivityIndex(), 1);
    EXPECT_EQ(label(panel, 0, "progress"), "3/1");
    EXPECT_EQ(panel->goalState(0), ActivityLayer::kCollectable);
}

TEST_F(ActivityTest, UnknownActivityShowsNoGoalsAndCloses) {
    ActivityLayer* panel = open("nope");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getTableView()->getContainer()->getChildrenCount(), 0u);
    panel->retain();
    tapNode(panel->getCloseButton());
    seconds(0.4f);
    EXPECT_EQ(panel->getParent(), nullptr);
    EXPECT_EQ(effectCount(1022), 1);
    panel->release();
}

}  // namespace
