/*
 * Checks when, how often and in what order updates, timers and queued functions run as time is
 * stepped frame by frame. The fixture starts a scene first, because callbacks of nodes outside the
 * running scene stay paused. A test then registers callbacks, steps frames and compares counters,
 * frame numbers or a shared log with what it expects. Several nodes write into that one log, which
 * makes the order between them visible.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "engine/core/Director.h"
#include "engine/core/Scene.h"
#include "engine/core/Scheduler.h"

using namespace engine;

namespace {

class SchedulerTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
    }
    Scene* scene = nullptr;
};

// A node whose update and selector write into a log.
class Ticker : public Node {
public:
    // The log is borrowed, so frames may be stepped only while the test's vector is alive.
    static Ticker* create(std::vector<std::string>* log, const std::string& name) {
        auto* t = new Ticker();
        t->init();
        t->_log = log;
        t->_id = name;
        t->autorelease();
        return t;
    }
    void update(float) override { _log->push_back(_id); }
    // The suffix tells a timer entry from an update entry of the same node.
    void onTimer(float) { _log->push_back(_id + ".timer"); }

private:
    std::vector<std::string>* _log = nullptr;
    std::string _id;
};

TEST_F(SchedulerTest, UpdatesRunByPriorityThenTimersInSchedulingOrder) {
    std::vector<std::string> log;
    auto* late = Ticker::create(&log, "late");
    auto* first = Ticker::create(&log, "first");
    auto* zeroA = Ticker::create(&log, "zeroA");
    auto* zeroB = Ticker::create(&log, "zeroB");
    for (Node* n :
         {static_cast<Node*>(late), static_cast<Node*>(first), static_cast<Node*>(zeroA), static_cast<Node*>(zeroB)})
        scene->addChild(n);
    // Registered before any update but expected last in the log, since all updates of a frame run
    // before its timers.
    zeroB->schedule(schedule_selector(Ticker::onTimer));
    // Updates are registered out of priority order: -3 must run first, then the two at the default
    // priority in the order they were scheduled, then 5.
    late->scheduleUpdateWithPriority(5);
    zeroA->scheduleUpdate();
    first->scheduleUpdateWithPriority(-3);
    zeroB->scheduleUpdate();
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "zeroA", "zeroB", "late", "zeroB.timer"}));
}

struct TimerCase {
    const char* name;
    float interval;
    // Counts the runs after the first, so 0 means one run and 2 means three.
    unsigned repeat;
    // Seconds to the first run. With 0 the first run comes after one interval instead.
    float delay;
    int frames;
    std::vector<int> expectedFireFrames;  // 1-based frame numbers
};

class TimerTimingTest : public SchedulerTest, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(TimerTimingTest, FiresInTheFrameItsTimeIsReached) {
    const TimerCase& c = GetParam();
    std::vector<int> fired;
    int frame = 0;
    // The callback holds frame by reference and so records whichever frame the loop below is
    // stepping.
    scene->schedule([&](float) { fired.push_back(frame); }, c.interval, c.repeat, c.delay, "t");
    // Advances the outer variable, not a fresh one, because the callback reads it. It starts at 1
    // to match the table.
    for (frame = 1; frame <= c.frames; ++frame) frames(1);
    // Comparing the whole list also catches extra runs: the half second case goes on for 10 frames
    // after its only one.
    EXPECT_EQ(fired, c.expectedFireFrames);
}

// With 60 frames a second, 0.25 s is 15 frames and 0.1 s is 6. A delay of 1 s followed by an
// interval of 0.5 s gives frames 60 and 90.
INSTANTIATE_TEST_SUITE_P(Timing, TimerTimingTest,
                         ::testing::Values(
                             // 30 frames of 1/60 s reach 0.5 s exactly in frame 30, not 31.
                             TimerCase{"once_half_second", 0.0f, 0, 0.5f, 40, {30}},
                             TimerCase{"every_frame", 0.0f, REPEAT_FOREVER, 0.0f, 3, {1, 2, 3}},
                             TimerCase{"interval_quarter", 0.25f, REPEAT_FOREVER, 0.0f, 61, {15, 30, 45, 60}},
                             TimerCase{"repeat_two_means_three_runs", 0.1f, 2, 0.0f, 60, {6, 12, 18}},
                             TimerCase{"delay_then_interval", 0.5f, 1, 1.0f, 120, {60, 90}},
                             TimerCase{"once_without_delay_next_frame", 0.0f, 0, 0.0f, 5, {1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SchedulerTest, LongFrameFiresOncePerPassedIntervalWithIntervalDt) {
    std::vector<float> dts;
    scene->schedule([&](float dt) { dts.push_back(dt); }, 0.1f, "t");
    // 0.35 s passes 0.1, 0.2 and 0.3, hence three calls in one frame. Each gets the interval as
    // its dt, not the length of the frame.
    frames(1, 0.35f);
    ASSERT_EQ(dts.size(), 3u);
    for (float dt : dts) EXPECT_FLOAT_EQ(dt, 0.1f);
    frames(1, 0.05f);  // 0.05 left over + 0.05 = one more
    EXPECT_EQ(dts.size(), 4u);
}

TEST_F(SchedulerTest, CallbacksMayUnscheduleThemselvesAndScheduleOthersForNextFrame) {
    int a = 0, b = 0, c = 0;
    scene->schedule(
        [&](float) {
            ++a;
            // The callback carries on after removing its own timer, so its function and captures
            // must stay alive until it returns.
            scene->unschedule("a");
            scene->schedule([&](float) { ++c; }, "c");
        },
        "a");
    scene->schedule(
        [&](float) {
            // Reached in the same frame although the timer before it has just removed itself, so
            // that removal must not make the walk skip an entry.
            ++b;
            scene->unschedule("b");
        },
        "b");
    frames(1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 0);  // added during the frame: starts with the next
    frames(2);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
}

TEST_F(SchedulerTest, UnscheduledLaterInTheSameFrameDoesNotRun) {
    int second = 0;
    // Runs ahead of the second timer, which is therefore removed before its turn in frame 1. In
    // frame 2 the name is already gone and the call has nothing to do.
    scene->schedule([&](float) { scene->unschedule("second"); }, "first");
    scene->schedule([&](float) { ++second; }, "second");
    frames(2);
    EXPECT_EQ(second, 0);
}

TEST_F(SchedulerTest, RescheduleReplacesTimingAndSelectorFormsAreDistinctPerTarget) {
    std::vector<std::string> log;
    auto* t1 = Ticker::create(&log, "t1");
    auto* t2 = Ticker::create(&log, "t2");
    scene->addChild(t1);
    scene->addChild(t2);
    t1->schedule(schedule_selector(Ticker::onTimer), 0.5f);
    t2->schedule(schedule_selector(Ticker::onTimer), 0.5f);
    // Same target and same selector, so the 0.5 s interval is replaced. Were the old one kept, two
    // short frames would log nothing.
    t1->schedule(schedule_selector(Ticker::onTimer), 0.0f);  // now every frame
    frames(2);
    EXPECT_EQ(log, (std::vector<std::string>{"t1.timer", "t1.timer"}));
    EXPECT_TRUE(t2->isScheduled(schedule_selector(Ticker::onTimer)));
    // The key is target plus selector: removing it for t2 leaves the same selector scheduled on
    // t1.
    t2->unschedule(schedule_selector(Ticker::onTimer));
    EXPECT_FALSE(t2->isScheduled(schedule_selector(Ticker::onTimer)));
    EXPECT_TRUE(t1->isScheduled(schedule_selector(Ticker::onTimer)));
}

TEST_F(SchedulerTest, PausedTargetsAndNodesOutsideTheSceneDoNotRun) {
    int ticks = 0;
    Node* n = Node::create();
    n->retain();                                // the test holds it while it is outside the scene
    n->schedule([&](float) { ++ticks; }, "t");  // not in the scene yet
    frames(2);
    EXPECT_EQ(ticks, 0);
    scene->addChild(n);
    frames(2);
    // Two and not four: time spent outside the scene is not made up.
    EXPECT_EQ(ticks, 2);
    n->pause();
    frames(2);
    EXPECT_EQ(ticks, 2);
    n->resume();
    frames(1);
    EXPECT_EQ(ticks, 3);
    n->removeFromParentAndCleanup(false);  // leaves the scene, keeps its timers
    frames(2);
    EXPECT_EQ(ticks, 3);
    scene->addChild(n);
    frames(1);
    // Entering the scene again is enough to wake the kept timer; no resume call is needed.
    EXPECT_EQ(ticks, 4);
    n->removeFromParent();  // with cleanup: timers gone for good
    scene->addChild(n);
    frames(2);
    EXPECT_EQ(ticks, 4);
    // Balances the retain above. The scene still holds the node at this point.
    n->release();
}

TEST_F(SchedulerTest, DestroyedNodeLeavesNoTimerOrPauseBehind) {
    Scheduler* s = Director::getInstance()->getScheduler();
    // A baseline, because the scheduler may already hold timers that are not this test's.
    size_t before = s->timerCount();
    {
        Node* n = Node::create();
        n->schedule([](float) {}, 1.0f, "t");  // scheduled paused: not running
        EXPECT_EQ(s->timerCount(), before + 1);
    }
    frames(1);  // the pool drain destroys the node
    // Also shows that a timer does not keep its target alive; otherwise the node would have
    // survived the drain.
    EXPECT_EQ(s->timerCount(), before);
}

TEST_F(SchedulerTest, FunctionsQueuedFromAnotherThreadRunOnTheNextFrame) {
    int ran = 0;
    Scheduler* s = Director::getInstance()->getScheduler();
    std::thread worker([&] { s->performFunctionInMainThread([&] { ++ran; }); });
    // Joining first makes sure the function is queued before the frame runs. The counter can be a
    // plain int because only the main thread touches it.
    worker.join();
    EXPECT_EQ(ran, 0);
    frames(1);
    EXPECT_EQ(ran, 1);
}

}  // namespace
