/*
 * Drives the Director through the fixture's simulated frames to check two things: how a window's
 * size becomes a visible area of fixed width, and how scene changes take effect. Changes asked of
 * a running Director wait for a frame boundary, so the tests run frames between a request and its
 * expected result. LoggedScene objects write their life-cycle calls into one vector owned by the
 * test, which lets the order of calls across several scenes be compared as a single list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/core/Director.h"
#include "engine/core/Layer.h"
#include "engine/core/Scene.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Transition.h"

using namespace engine;

namespace {

struct VisibleCase {
    float frameW, frameH;
    // Follows from the width always being 720: visibleH = frameH * 720 / frameW. For 1080 x 2340
    // the scale is 1.5, and 2340 / 1.5 = 1560.
    float visibleH;
};

class FixedWidthTest : public EngineTest, public ::testing::WithParamInterface<VisibleCase> {};

TEST_P(FixedWidthTest, VisibleWidthIs720AndHeightFollowsAspect) {
    const VisibleCase& c = GetParam();
    setFrame(c.frameW, c.frameH);
    Director* d = Director::getInstance();
    EXPECT_FLOAT_EQ(d->getVisibleSize().width, 720);
    EXPECT_NEAR(d->getVisibleSize().height, c.visibleH, 0.01);
    EXPECT_NEAR(d->getWinSize().height, c.visibleH, 0.01);
    EXPECT_TRUE(d->getVisibleOrigin().equals(Vec2::ZERO));
    // View corners map to the world's corners.
    EXPECT_TRUE(d->convertToGL({0, 0}).fuzzyEquals({0, c.visibleH}, 0.01f));
    // View y runs down from the top while world y runs up from the bottom, so the far corner of
    // the frame lands on world y 0.
    EXPECT_TRUE(d->convertToGL({c.frameW, c.frameH}).fuzzyEquals({720, 0}, 0.01f));
    // The point is off both axes and away from the centre, so a swapped axis or a flip done in
    // only one direction would show up in the round trip.
    EXPECT_TRUE(d->convertToUI(d->convertToGL({13, 77})).fuzzyEquals({13, 77}, 0.01f));
}

INSTANTIATE_TEST_SUITE_P(Aspects, FixedWidthTest,
                         ::testing::Values(VisibleCase{720, 1280, 1280},    // 16:9
                                           VisibleCase{1080, 1920, 1280},   // 16:9, denser
                                           VisibleCase{720, 1080, 1080},    // 3:2
                                           VisibleCase{1280, 1920, 1080},   // 3:2
                                           VisibleCase{1080, 2340, 1560},   // 19.5:9
                                           VisibleCase{1536, 2048, 960}));  // 4:3 tablet

// Records life-cycle calls of named scenes into a shared log.
class LoggedScene : public Scene {
public:
    // The only way to get a usable instance: the hooks below use _log without a null check, so it
    // must be set before the scene is run. The result is autoreleased, so the caller owns no
    // reference and has to hand it to the Director while it is still alive.
    static LoggedScene* create(const std::string& name, std::vector<std::string>* log) {
        auto* s = new LoggedScene();
        s->init();
        s->_tagName = name;
        s->_log = log;
        s->autorelease();
        return s;
    }
    // The two entering hooks log after the base call and the two leaving hooks log before it, so
    // an entry is written while the scene is still in its entered state.
    void onEnter() override {
        Scene::onEnter();
        _log->push_back(_tagName + ".enter");
    }
    void onEnterTransitionDidFinish() override {
        Scene::onEnterTransitionDidFinish();
        _log->push_back(_tagName + ".ready");
    }
    void onExit() override {
        _log->push_back(_tagName + ".exit");
        Scene::onExit();
    }
    void cleanup() override {
        _log->push_back(_tagName + ".cleanup");
        Scene::cleanup();
    }

private:
    std::string _tagName;
    std::vector<std::string>* _log = nullptr;
};

class SceneTest : public EngineTest {
protected:
    std::vector<std::string> log;  // outlives the scenes, which log until TearDown
};

TEST_F(SceneTest, ReplacementIsAppliedAtTheNextFrameBoundary) {
    Director* d = Director::getInstance();
    auto* a = LoggedScene::create("a", &log);
    d->runWithScene(a);
    EXPECT_EQ(d->getRunningScene(), a);  // the first scene starts at once
    frames(1);

    auto* b = LoggedScene::create("b", &log);
    bool bRanInSameFrame = false;
    // Asked for from inside a frame (a timer of scene a).
    a->scheduleOnce(
        [&](float) {
            // Only records a request. The frame that runs this timer finishes with scene a, and
            // the following frame starts by swapping in b, hence the two separate frames(1) calls.
            d->replaceScene(b);
            bRanInSameFrame = d->getRunningScene() == b;
        },
        0.0f, "swap");
    frames(1);
    EXPECT_FALSE(bRanInSameFrame);
    EXPECT_EQ(d->getRunningScene(), a);
    frames(1);
    EXPECT_EQ(d->getRunningScene(), b);
    // Without a transition the old scene is exited and cleaned up before the new one enters, so
    // the two are never active together.
    EXPECT_EQ(log, (std::vector<std::string>{"a.enter", "a.ready", "a.exit", "a.cleanup", "b.enter", "b.ready"}));
}

TEST_F(SceneTest, FadeShowsOldThenNewSceneAndHandsOverWhenDone) {
    Director* d = Director::getInstance();
    auto* a = LoggedScene::create("a", &log);
    a->addChild(LayerColor::create(Color4B(255, 0, 0, 255)));
    a->getChildren()[0]->setName("red");
    d->runWithScene(a);
    frames(1);
    // Drops a.enter and a.ready so that the final comparison covers the fade alone.
    log.clear();
    auto* b = LoggedScene::create("b", &log);
    b->addChild(LayerColor::create(Color4B(0, 0, 255, 255)));
    b->getChildren()[0]->setName("blue");

    // At 1/60 s a frame, 0.2 s is 12 frames with the midpoint after 6. The 2 + 9 frames below
    // therefore end in the second half, and 4 more go past the end.
    d->replaceScene(b, 0.2f);
    frames(2);  // boundary, then the fade's first step
    EXPECT_TRUE(renderer.isDrawn("red"));
    EXPECT_FALSE(renderer.isDrawn("blue"));
    EXPECT_NE(d->getRunningScene(), b);
    frames(9);  // past the midpoint
    EXPECT_TRUE(renderer.isDrawn("blue"));
    EXPECT_FALSE(renderer.isDrawn("red"));
    frames(4);  // the fade is over and b runs on its own
    EXPECT_EQ(d->getRunningScene(), b);
    // The order differs from a plain replacement: b enters while a is still active, and b's ready
    // call waits until a has been exited and cleaned up.
    EXPECT_EQ(log, (std::vector<std::string>{"b.enter", "a.exit", "a.cleanup", "b.ready"}));
    EXPECT_TRUE(renderer.isDrawn("blue"));
}

TEST_F(SceneTest, ReplacingDuringAFadeExitsBothFadingScenes) {
    Director* d = Director::getInstance();
    d->runWithScene(LoggedScene::create("a", &log));
    d->replaceScene(LoggedScene::create("b", &log), 1.0f);
    // Five frames are about 0.08 s of a 1 s fade, so a and b are both still entered when c is
    // asked for.
    frames(5);
    auto* c = LoggedScene::create("c", &log);
    d->replaceScene(c);
    frames(2);
    EXPECT_EQ(d->getRunningScene(), c);
    // Counting, rather than comparing the whole log, catches both a missed exit and a doubled one
    // without fixing the order in which the two fading scenes leave.
    auto count = [&](const std::string& s) { return std::count(log.begin(), log.end(), s); };
    EXPECT_EQ(count("a.exit"), 1);
    EXPECT_EQ(count("b.exit"), 1);
    EXPECT_EQ(count("c.enter"), 1);
}

TEST_F(SceneTest, PushAndPopKeepTheCoveredSceneAlive) {
    Director* d = Director::getInstance();
    auto* a = LoggedScene::create("a", &log);
    d->runWithScene(a);
    d->pushScene(LoggedScene::create("b", &log));
    frames(1);
    // The stack counts the running scene as well as the covered one.
    EXPECT_EQ(d->getSceneStackSize(), 2u);
    d->popScene();
    frames(1);
    EXPECT_EQ(d->getRunningScene(), a);
    // a was not cleaned up when covered, b was when popped.
    EXPECT_EQ(log, (std::vector<std::string>{"a.enter", "a.ready", "a.exit", "b.enter", "b.ready", "b.exit",
                                             "b.cleanup", "a.enter", "a.ready"}));
    // Scene a is the last one on the stack, so popping it leaves nothing to run and the Director
    // ends at the next boundary.
    d->popScene();
    frames(1);
    EXPECT_TRUE(d->isEnded());
    EXPECT_EQ(d->getRunningScene(), nullptr);
}

TEST_F(SceneTest, PauseStopsTimersButKeepsDrawingAndStoppedAnimationDrawsNothing) {
    Director* d = Director::getInstance();
    Scene* s = Scene::create();
    s->addChild(LayerColor::create(Color4B(0, 255, 0, 255)));
    d->runWithScene(s);
    int ticks = 0;
    s->schedule([&](float) { ++ticks; }, "tick");
    frames(2);
    EXPECT_EQ(ticks, 2);
    d->pause();
    frames(3);
    EXPECT_EQ(ticks, 2);
    long drawn = renderer.framesRendered();
    // Resumed before the animation is stopped, so that the unchanged tick count below is due to
    // stopAnimation and not to the earlier pause.
    d->resume();
    d->stopAnimation();
    frames(3);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(renderer.framesRendered(), drawn);
    d->startAnimation();
    frames(1);
    // Exactly one more tick: the frames that passed while paused or stopped are not made up for.
    EXPECT_EQ(ticks, 3);
}

TEST_F(SceneTest, EndExitsTheSceneAtTheBoundary) {
    Director* d = Director::getInstance();
    d->runWithScene(LoggedScene::create("a", &log));
    // Only a request, so code that calls it can finish its work with the scene still alive. The
    // next frame exits the scene, with cleanup as its last logged call.
    d->end();
    EXPECT_FALSE(d->isEnded());
    frames(1);
    EXPECT_TRUE(d->isEnded());
    EXPECT_EQ(log.back(), "a.cleanup");
}

}  // namespace
