/*
 * Checks easing curves against a table of known values, then steps actions frame by frame and
 * reads what they did to a node. The frame counts work at sixty frames to the second: a one-second
 * move is expected halfway after frames(30) and finished after sixty. The ActionTest cases share a
 * running scene with a node already inside it; a case starts an action, calls frames() and then
 * reads the node or a callback's log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/actions/Actions.h"
#include "engine/core/Director.h"
#include "engine/core/Scene.h"

using namespace engine;

namespace {

// ----- easing curves -----

struct EaseCase {
    // Becomes the suffix of the generated test name, so it must be unique in the table and use
    // letters, digits or underscores.
    const char* name;
    std::function<float(float)> fn;
    float at25, at50, at75;  // known values
};

class EasingTest : public ::testing::TestWithParam<EaseCase> {};

TEST_P(EasingTest, EndpointsAreExactAndKnownValuesMatch) {
    const EaseCase& c = GetParam();
    // The expoIn values fit 2^(10(t-1)), which by itself gives about 0.00098 at t = 0. This
    // tolerance rejects that, so such a curve needs its endpoints handled apart.
    EXPECT_NEAR(c.fn(0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(c.fn(1.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(c.fn(0.25f), c.at25, 2e-4f);
    EXPECT_NEAR(c.fn(0.5f), c.at50, 2e-4f);
    EXPECT_NEAR(c.fn(0.75f), c.at75, 2e-4f);
}

using namespace engine::easing;
// An out curve is its in curve turned around, out(t) = 1 - in(1 - t): quadOut(0.25) = 1 -
// quadIn(0.75) = 1 - 0.5625 = 0.4375. Use this to cross-check a row.
INSTANTIATE_TEST_SUITE_P(
    Curves, EasingTest,
    ::testing::Values(EaseCase{"sineIn", sineIn, 0.07612f, 0.29289f, 0.61732f},
                      EaseCase{"sineOut", sineOut, 0.38268f, 0.70711f, 0.92388f},
                      EaseCase{"sineInOut", sineInOut, 0.14645f, 0.5f, 0.85355f},
                      EaseCase{"quadIn", quadIn, 0.0625f, 0.25f, 0.5625f},
                      EaseCase{"quadOut", quadOut, 0.4375f, 0.75f, 0.9375f},
                      EaseCase{"quadInOut", quadInOut, 0.125f, 0.5f, 0.875f},
                      EaseCase{"expoIn", expoIn, 0.00552f, 0.03125f, 0.17678f},
                      EaseCase{"expoOut", expoOut, 0.82322f, 0.96875f, 0.99448f},
                      EaseCase{"expoInOut", expoInOut, 0.015625f, 0.5f, 0.984375f},
                      EaseCase{"elasticIn", [](float t) { return elasticIn(t); }, -0.00552f, -0.01563f, 0.08839f},
                      EaseCase{"elasticOut", [](float t) { return elasticOut(t); }, 0.91161f, 1.01563f, 1.00552f},
                      EaseCase{"elasticInOut", [](float t) { return elasticInOut(t); }, -0.00781f, 0.5f, 1.00781f},
                      EaseCase{"bounceIn", bounceIn, 0.02734f, 0.23438f, 0.52734f},
                      EaseCase{"bounceOut", bounceOut, 0.47266f, 0.76563f, 0.97266f},
                      EaseCase{"bounceInOut", bounceInOut, 0.11719f, 0.5f, 0.88281f},
                      EaseCase{"backIn", backIn, -0.06413f, -0.08770f, 0.18259f},
                      EaseCase{"backOut", backOut, 0.81741f, 1.08770f, 1.06413f},
                      EaseCase{"backInOut", backInOut, -0.09968f, 0.5f, 1.09968f}),
    [](const auto& info) { return std::string(info.param.name); });

// ----- actions on nodes -----

class ActionTest : public EngineTest {
protected:
    // The node goes into the Director's running scene because actions on a node outside it do not
    // advance.
    void SetUp() override {
        EngineTest::SetUp();
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
        node = Node::create();
        scene->addChild(node);
    }
    Scene* scene = nullptr;
    Node* node = nullptr;
};

TEST_F(ActionTest, IntervalActionEndsExactlyOnItsLastFrame) {
    node->setPosition(100, 100);
    node->runAction(MoveTo::create(1.0f, Vec2(160, 40)));
    frames(30);
    EXPECT_TRUE(node->getPosition().fuzzyEquals({130, 70}, 0.01f));
    frames(30);
    // Compared with equals, not fuzzyEquals: the last step must land on the target itself, and the
    // finished action must be gone in that same frame.
    EXPECT_TRUE(node->getPosition().equals({160, 40}));
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, ByAndToActionsReachTheirTargets) {
    node->setScale(2.0f);
    node->setRotation(350);
    node->setOpacity(0);
    node->runAction(Spawn::create(MoveBy::create(0.5f, Vec2(10, -20)), ScaleBy::create(0.5f, 1.5f, 0.5f),
                                  RotateTo::create(0.5f, 10), SkewTo::create(0.5f, 40, 0), FadeIn::create(0.5f),
                                  TintTo::create(0.5f, 10, 20, 30), nullptr));
    frames(30);
    // RotateTo goes the short way: 350 -> 370 (+20), not back down by 340.
    EXPECT_NEAR(node->getRotation(), 370.0f, 0.01f);
    EXPECT_TRUE(node->getPosition().equals({10, -20}));
    // ScaleBy multiplies the starting scale of 2 per axis: 2 * 1.5 = 3 and 2 * 0.5 = 1.
    EXPECT_FLOAT_EQ(node->getScaleX(), 3.0f);
    EXPECT_FLOAT_EQ(node->getScaleY(), 1.0f);
    EXPECT_FLOAT_EQ(node->getSkewX(), 40.0f);
    EXPECT_EQ(node->getOpacity(), 255);
    EXPECT_EQ(node->getColor(), Color3B(10, 20, 30));
}

TEST_F(ActionTest, SequenceRunsMembersInOrderAndInstantOnesExactlyOnce) {
    std::vector<std::string> log;
    node->runAction(
        Sequence::create(CallFunc::create([&] { log.push_back("start"); }), MoveBy::create(0.5f, Vec2(60, 0)),
                         CallFunc::create([&] { log.push_back("moved:" + std::to_string(int(node->getPositionX()))); }),
                         DelayTime::create(0.25f), Hide::create(),
                         CallFuncN::create([&](Node* n) { log.push_back(n == node ? "self" : "other"); }), nullptr));
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"start"}));
    // Frame 30 completes the 0.5 s move, and the callback runs in that frame after the final
    // position is written. int() truncates, so 59.99 would be logged as 59.
    frames(29);
    EXPECT_EQ(log, (std::vector<std::string>{"start", "moved:60"}));
    EXPECT_TRUE(node->isVisible());
    // The 0.25 s delay ends at frame 45, where Hide and the last callback both run: instant
    // members use up no frame.
    frames(15);
    EXPECT_EQ(log, (std::vector<std::string>{"start", "moved:60", "self"}));
    EXPECT_FALSE(node->isVisible());
    frames(10);
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(ActionTest, SpawnLastsAsLongAsItsLongestMember) {
    auto* s = Spawn::create(MoveBy::create(0.25f, Vec2(10, 0)), ScaleTo::create(1.0f, 3.0f), nullptr);
    EXPECT_FLOAT_EQ(s->getDuration(), 1.0f);
    node->runAction(s);
    frames(15);
    EXPECT_FLOAT_EQ(node->getPositionX(), 10.0f);  // short member done and stays done
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
    frames(45);
    EXPECT_FLOAT_EQ(node->getScale(), 3.0f);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, NestedSequencesAndSpawnsCompose) {
    int calls = 0;
    auto* inner = Sequence::create(MoveBy::create(0.25f, Vec2(0, 10)), CallFunc::create([&] { ++calls; }), nullptr);
    // One run lasts 0.5 s, the longer of the inner 0.25 s and the fade, so the callback fires at
    // about frames 15 and 45. The second MoveBy starts where the first ended: 10 + 10 = 20.
    node->runAction(Repeat::create(Spawn::create(inner, FadeTo::create(0.5f, 100), nullptr), 2));
    frames(30);
    EXPECT_EQ(calls, 1);
    EXPECT_NEAR(node->getPositionY(), 10.0f, 1e-3f);  // the second run may have begun
    EXPECT_EQ(node->getOpacity(), 100);
    frames(30);
    EXPECT_EQ(calls, 2);
    EXPECT_FLOAT_EQ(node->getPositionY(), 20.0f);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, RepeatForeverKeepsItsRhythmAcrossRuns) {
    int runs = 0;
    node->runAction(
        RepeatForever::create(Sequence::create(DelayTime::create(0.5f), CallFunc::create([&] { ++runs; }), nullptr)));
    // Six runs of 30 frames fit with nothing to spare. Losing a single frame at each restart would
    // make a run 31 frames long and leave the count at 5.
    frames(30 * 6);
    EXPECT_EQ(runs, 6);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
    node->stopAllActions();
    frames(60);
    EXPECT_EQ(runs, 6);
}

TEST_F(ActionTest, RemoveSelfInASequenceRemovesTheNodeSafely) {
    bool after = false;
    node->runAction(Sequence::create(DelayTime::create(0.1f), RemoveSelf::create(),
                                     CallFunc::create([&] { after = true; }), nullptr));
    frames(10);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
    EXPECT_TRUE(after);  // the node lived until its action finished
    // The scene's reference kept the node alive and is gone now, so the fixture's pointer must not
    // be used again.
    node = nullptr;
}

TEST_F(ActionTest, EasedActionFollowsItsCurve) {
    node->runAction(EaseBackOut::create(MoveTo::create(1.0f, Vec2(100, 0))));
    // At half time the curve returns about 1.0877, so the wrapped move is driven beyond its target
    // to x = 108.77 before it comes back.
    frames(30);
    EXPECT_NEAR(node->getPositionX(), 100 * backOut(0.5f), 0.05f);  // overshoots past 100
    EXPECT_GT(node->getPositionX(), 100.0f);
    frames(30);
    EXPECT_FLOAT_EQ(node->getPositionX(), 100.0f);
}

TEST_F(ActionTest, StopByTagAndActionsOfNodesOutsideTheScene) {
    auto* a = MoveBy::create(1.0f, Vec2(60, 0));
    a->setTag(7);
    node->runAction(a);
    EXPECT_EQ(node->getActionByTag(7), a);
    node->stopActionByTag(7);
    frames(10);
    EXPECT_FLOAT_EQ(node->getPositionX(), 0.0f);

    Node* loose = Node::create();
    loose->retain();  // held by the test, not by a parent
    loose->runAction(MoveBy::create(0.1f, Vec2(5, 0)));
    // Ten frames are longer than the 0.1 s action, so an unmoved node proves that its time stood
    // still. After addChild the six frames that follow are the full 0.1 s.
    frames(10);
    EXPECT_FLOAT_EQ(loose->getPositionX(), 0.0f);  // not running: held
    scene->addChild(loose);
    frames(6);
    EXPECT_FLOAT_EQ(loose->getPositionX(), 5.0f);
    loose->release();
}

class FakeBar : public Node, public ProgressTarget {
public:
    // The pool holds the new object's reference, so a caller must add it to a parent or retain it
    // before the pool drains.
    static FakeBar* create() {
        auto* b = new FakeBar();
        b->init();
        b->autorelease();
        return b;
    }
    void setPercentage(float p) override { percent = p; }
    float getPercentage() const override { return percent; }
    // Starting at 20, the way to 70 is half done at 20 + 50/2 = 45.
    float percent = 20;
};

TEST_F(ActionTest, ProgressToDrivesTheTargetsPercentage) {
    auto* bar = FakeBar::create();
    scene->addChild(bar);
    bar->runAction(ProgressTo::create(0.5f, 70));
    frames(15);
    EXPECT_NEAR(bar->percent, 45.0f, 0.01f);
    frames(15);
    EXPECT_FLOAT_EQ(bar->percent, 70.0f);
    // On a node without percentage the action is harmless.
    node->runAction(ProgressTo::create(0.1f, 50));
    frames(10);
}

TEST_F(ActionTest, FlipOutThenFlipInTurnsTheNodeEdgeOnAndBack) {
    node->setScale(1.2f);
    // The angle runs from 0 to 90, then from 270 to 360, and the width follows its cosine: 1 to 0,
    // then 0 to 1. The jump from 90 to 270 falls where the node is edge-on, so it does not show.
    node->runAction(Sequence::create(OrbitCamera::create(0.3f, 1, 0, 0, 90, 0, 0),
                                     OrbitCamera::create(0.3f, 1, 0, 270, 90, 0, 0), nullptr));
    frames(18);
    EXPECT_NEAR(node->getFlipScaleX(), 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(node->getScaleX(), 1.2f);  // the node's own scale is untouched
    // The bounding box includes the flip: 100 * 1.2 * 0 = 0 wide here, and 100 * 1.2 * 1 = 120
    // once the second orbit ends.
    node->setContentSize(Size(100, 100));
    EXPECT_NEAR(node->getBoundingBox().size.width, 0.0f, 0.01f);
    frames(18);
    EXPECT_NEAR(node->getFlipScaleX(), 1.0f, 1e-4f);
    EXPECT_NEAR(node->getBoundingBox().size.width, 120.0f, 0.01f);
}

TEST_F(ActionTest, BlinkRestoresVisibilityAndClonesRunIndependently) {
    auto* blink = Blink::create(0.5f, 5);
    node->runAction(blink);
    Node* other = Node::create();
    scene->addChild(other);
    other->runAction(blink->clone());
    frames(3);
    frames(30);
    EXPECT_TRUE(node->isVisible());
    EXPECT_TRUE(other->isVisible());
    EXPECT_EQ(node->getNumberOfRunningActions() + other->getNumberOfRunningActions(), 0u);
}

TEST(ActionCreateTest, NullMembersAreRejected) {
    EXPECT_EQ(Sequence::create(std::vector<FiniteTimeAction*>{}), nullptr);
    EXPECT_EQ(Repeat::create(nullptr, 3), nullptr);
    EXPECT_EQ(RepeatForever::create(nullptr), nullptr);
    EXPECT_EQ(EaseSineIn::create(nullptr), nullptr);
    // This case has no fixture, so it empties the shared pool itself.
    AutoreleasePool::getInstance()->clear();
}

}  // namespace
