/*
 * Runs the engine as a whole through the headless host, without a window. One test builds a scene
 * by hand and steps it for 600 frames; the others start a small application through launch() or
 * runHeadless() and check its options, report, exit code and background handling. These tests do
 * not use the engine fixture, so each one gives the host a data directory of its own, and the long
 * run does its own count of live objects.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "engine/actions/Actions.h"
#include "engine/base/Ref.h"
#include "engine/base/Report.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Layer.h"
#include "engine/core/Scene.h"
#include "engine/core/Touch.h"
#include "engine/platform/Application.h"
#include "hosts/headless/HeadlessHost.h"

using namespace engine;

namespace {

std::string freshDir(const std::string& name) {
    // The process id keeps test runs going on at the same time out of each other's directories.
    auto dir = std::filesystem::temp_directory_path() / ("plonko_core_" + name + "_" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left behind.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// A sprite-less scene: a colour layer with a scheduled update, a running action and a
// touch listener that moves a marker to where the player touched.
class PlayLayer : public LayerColor {
public:
    static PlayLayer* create() {
        auto* l = new PlayLayer();
        l->initWithColor(Color4B(20, 40, 60, 255));
        l->autorelease();
        return l;
    }
    bool initWithColor(const Color4B& c) override {
        // The base must succeed first; on failure nothing has been added or registered yet.
        if (!LayerColor::initWithColor(c)) return false;
        setName("play");
        marker = LayerColor::create(Color4B(255, 255, 0, 255), 20, 20);
        marker->setName("marker");
        addChild(marker, 1);
        // One cycle is 0.5 s up and 0.5 s down, or 60 frames, and returns to the start. It repeats
        // forever, so exactly one action is still running at the end. The nullptr ends the
        // variadic argument list.
        marker->runAction(RepeatForever::create(
            Sequence::create(MoveBy::create(0.5f, Vec2(0, 100)), MoveBy::create(0.5f, Vec2(0, -100)), nullptr)));
        // Without this the update() below would not be called each frame.
        scheduleUpdate();
        auto* touch = EventListenerTouchOneByOne::create();
        touch->setSwallowTouches(true);
        touch->onTouchBegan = [this](Touch* t, Event*) {
            ++touches;
            touchedAt = t->getLocation();
            return true;
        };
        touch->onTouchEnded = [this](Touch*, Event*) { ++ends; };
        // Bound to the layer itself, so the listener goes when the layer is cleaned up and its
        // captured `this` is not used after that.
        getEventDispatcher()->addEventListenerWithSceneGraphPriority(touch, this);
        return true;
    }
    void update(float dt) override {
        ++updates;
        elapsed += dt;
    }

    LayerColor* marker = nullptr;
    int updates = 0, touches = 0, ends = 0;
    float elapsed = 0;
    Vec2 touchedAt;
};

TEST(HeadlessHostTest, RunsASceneWithUpdateActionAndTouchFor600Frames) {
    // Taken before the inner block and compared after it: the host must have been destroyed for
    // its scene and nodes to be gone.
    long liveBefore = Ref::getLiveCount();
    {
        plonko::HostOptions o;
        o.dataDir = freshDir("run600");
        o.windowWidth = 1080;
        o.windowHeight = 1920;
        plonko::HeadlessHost host(o);
        // Later times are measured against this one, so the clock need not start at zero.
        double t0 = host.clock().time();
        Scene* scene = Scene::create();
        PlayLayer* layer = PlayLayer::create();
        scene->addChild(layer);
        host.runScene(scene);

        host.step(300);
        host.tap(540, 960);  // the middle of the window
        // The tap itself runs two frames, so 300 + 2 + 298 = 600.
        host.step(298);

        EXPECT_EQ(host.framesRun(), 600);
        EXPECT_EQ(layer->updates, 600);
        // 600 frames of 1/60 s are 10 s. This sum is kept in a float and gathers rounding error,
        // so it gets a wider tolerance than the clock.
        EXPECT_NEAR(layer->elapsed, 10.0f, 1e-3f);
        EXPECT_NEAR(host.clock().time() - t0, 10.0, 1e-6);
        EXPECT_EQ(layer->touches, 1);
        EXPECT_EQ(layer->ends, 1);
        // The window is 1.5 times the 720-wide design, so (540, 960) becomes (360, 640). At the
        // middle, flipping y changes nothing.
        EXPECT_TRUE(layer->touchedAt.fuzzyEquals({360, 640}, 0.01f));
        // 600 frames = ten full up-and-down cycles: the marker is back where it started.
        EXPECT_NEAR(layer->marker->getPositionY(), 0.0f, 0.01f);
        EXPECT_EQ(layer->marker->getNumberOfRunningActions(), 1u);
        const DrawRecord* play = host.renderer().find("play");
        ASSERT_NE(play, nullptr);
        EXPECT_TRUE(play->worldRect.equals(Rect(0, 0, 720, 1280)));
        EXPECT_TRUE(host.renderer().isDrawn("marker"));
        EXPECT_EQ(host.frameTimes().count(), 600);
        // Real frame times depend on the machine, so only their order is checked.
        EXPECT_GE(host.frameTimePercentileMs(99), host.frameTimePercentileMs(50));
    }
    EXPECT_EQ(Ref::getLiveCount(), liveBefore);
}

class TinyApp : public Application {
public:
    bool applicationDidFinishLaunching() override {
        launched = true;
        Scene* s = Scene::create();
        s->addChild(LayerColor::create(Color4B(1, 2, 3, 255)));
        Director::getInstance()->runWithScene(s);
        // A failing launch still leaves a scene running, so the host has to cope with that state
        // too.
        return !failLaunch;
    }
    void applicationDidEnterBackground() override {
        Director::getInstance()->stopAnimation();
        ++background;
    }
    void applicationWillEnterForeground() override { Director::getInstance()->startAnimation(); }
    bool launched = false, failLaunch = false;
    int background = 0;
};

TEST(HeadlessHostTest, RunHeadlessLaunchesTheAppAndWritesTheReport) {
    // runHeadless() is not handed the application. Constructing this object is what makes it the
    // one to be launched, so it must stay alive during both runs.
    TinyApp app;
    plonko::HostOptions o;
    o.dataDir = freshDir("report");
    o.frames = 12;
    o.reportPath = o.dataDir + "/report.json";
    o.extra["scene"] = "menu";
    o.extra["autoplay"] = "";
    // The report is a singleton shared by the whole process, so it is emptied before and after to
    // keep figures of different tests apart.
    Report::getInstance()->clear();
    EXPECT_EQ(plonko::runHeadless(o), 0);
    EXPECT_TRUE(app.launched);
    EXPECT_EQ(app.getOption("scene"), "menu");
    EXPECT_TRUE(app.hasOption("autoplay"));
    std::ifstream in(o.reportPath);
    std::stringstream text;
    text << in.rdbuf();
    // Searches the raw text, so the match depends on the JSON having no space after the colon. For
    // the two timing figures only the keys are checked, since their values vary.
    EXPECT_NE(text.str().find("\"frames\":12"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\"frame_ms_p50\":"), std::string::npos);
    EXPECT_NE(text.str().find("\"frame_ms_p99\":"), std::string::npos);
    Report::getInstance()->clear();

    app.failLaunch = true;
    // The second run reuses the options, and an empty path keeps it from being asked for another
    // report.
    o.reportPath.clear();
    EXPECT_EQ(plonko::runHeadless(o), 1);
}

TEST(HeadlessHostTest, BackgroundStopsFramesUntilForeground) {
    TinyApp app;
    plonko::HostOptions o;
    o.dataDir = freshDir("background");
    plonko::HeadlessHost host(o);
    // An assertion, because the steps below make no sense without a launched application.
    ASSERT_TRUE(host.launch());
    host.step(2);
    long drawn = host.renderer().framesRendered();
    host.enterBackground();
    host.step(5);
    EXPECT_EQ(host.renderer().framesRendered(), drawn);
    host.enterForeground();
    host.step(1);
    // Exactly one more frame: the five steps taken in the background are not made up for.
    EXPECT_EQ(host.renderer().framesRendered(), drawn + 1);
}

// Relies on no Application object being alive, so the ones in the other tests must stay local to
// them.
TEST(HeadlessHostTest, WithoutAnApplicationRunHeadlessFails) {
    plonko::HostOptions o;
    o.dataDir = freshDir("noapp");
    EXPECT_EQ(plonko::runHeadless(o), 1);
}

}  // namespace
