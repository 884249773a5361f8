/*
 * Checks which listeners hear an event, in what order, and for how long. Touches enter either
 * straight through the GLView, which delivers them during the call, or through the Director's
 * queue, which holds them until the next frame; custom events go directly to the dispatcher.
 * Callbacks append to a shared log or bump counters, and the tests compare these with the expected
 * result. Many cases remove nodes or listeners at awkward moments, and the fixture's live-object
 * count at teardown then shows whether references stayed balanced.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/GLView.h"
#include "engine/core/Layer.h"
#include "engine/core/Scene.h"
#include "engine/core/Touch.h"
#include "engine/platform/Device.h"

using namespace engine;

namespace {

class EventTest : public EngineTest {
protected:
    // The base version must run first: it resets the Director and installs the view, and a scene
    // started before that would be lost in the reset.
    void SetUp() override {
        EngineTest::SetUp();
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
    }

    // A one-by-one listener on `node` that logs `name` and claims touches inside the
    // node's content box when `claims`.
    EventListenerTouchOneByOne* listen(Node* node, const std::string& name, bool claims, bool swallow) {
        auto* l = EventListenerTouchOneByOne::create();
        l->setSwallowTouches(swallow);
        l->onTouchBegan = [this, node, name, claims](Touch* t, Event*) {
            // The test is made in the node's own space, so a listener follows its node wherever
            // the node sits in the scene.
            Vec2 p = node->convertTouchToNodeSpace(t);
            bool inside = Rect(0, 0, node->getContentSize().width, node->getContentSize().height).containsPoint(p);
            // Logged before the answer is known. A "began" entry therefore means that the listener
            // was asked, not that it claimed the touch.
            log.push_back(name + ".began");
            return claims && inside;
        };
        // Moves and ends reach only listeners whose onTouchBegan returned true, so these entries
        // do prove a claim.
        l->onTouchMoved = [this, name](Touch*, Event*) { log.push_back(name + ".moved"); };
        l->onTouchEnded = [this, name](Touch*, Event*) { log.push_back(name + ".ended"); };
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, node);
        return l;
    }

    // A touch at a world point, as a host would send it (view coordinates), delivered now.
    void touch(EventTouch::EventCode code, Vec2 world, intptr_t id = 1) {
        // The inverse of the conversion the view applies to incoming touches, which lets tests
        // speak in world points whatever the frame size is.
        Vec2 v = Director::getInstance()->convertToUI(world);
        float x = v.x, y = v.y;
        GLView* view = Director::getInstance()->getOpenGLView();
        switch (code) {
            // The handlers take parallel arrays of ids and coordinates; the addresses of single
            // variables serve as arrays of length one.
            case EventTouch::EventCode::BEGAN: view->handleTouchesBegin(1, &id, &x, &y); break;
            case EventTouch::EventCode::MOVED: view->handleTouchesMove(1, &id, &x, &y); break;
            case EventTouch::EventCode::ENDED: view->handleTouchesEnd(1, &id, &x, &y); break;
            case EventTouch::EventCode::CANCELLED: view->handleTouchesCancel(1, &id, &x, &y); break;
        }
    }
    void tap(Vec2 world) {
        // Both calls use the default id, so the end is matched to the touch that was just begun.
        // No frame is needed in between.
        touch(EventTouch::EventCode::BEGAN, world);
        touch(EventTouch::EventCode::ENDED, world);
    }

    Scene* scene = nullptr;
    std::vector<std::string> log;
};

// Two overlapping full-screen layers and a small "menu" child of the upper one.
class OverlapTest : public EventTest {
protected:
    void build(bool upperSwallows, bool menuSwallows) {
        lower = Layer::create();
        upper = Layer::create();
        menu = Node::create();
        // The menu needs a size of its own, because listen() claims only points inside the content
        // box.
        menu->setContentSize(Size(100, 100));
        menu->setPosition(300, 300);
        scene->addChild(lower, 1);
        scene->addChild(upper, 2);
        // A child at a positive z is drawn over its parent, so the menu is asked before the upper
        // layer. The 5 ranks it only among the children of `upper`.
        upper->addChild(menu, 5);
        // Registration order deliberately differs from drawing order.
        listen(menu, "menu", true, menuSwallows);
        listen(lower, "lower", true, true);
        listen(upper, "upper", true, upperSwallows);
    }
    Layer* lower = nullptr;
    Layer* upper = nullptr;
    Node* menu = nullptr;
};

TEST_F(OverlapTest, TopmostNodeGetsTheTouchFirstAndSwallowingStopsIt) {
    build(true, true);
    tap({350, 350});  // on the menu
    // The other two listeners have no "began" entry at all: a swallowed claim ends the search
    // before they are asked.
    EXPECT_EQ(log, (std::vector<std::string>{"menu.began", "menu.ended"}));
    log.clear();
    tap({50, 50});  // beside the menu: the upper layer claims and swallows
    // The menu is asked first but declines, since the point lies outside its box, and a declined
    // touch moves on to the next listener.
    EXPECT_EQ(log, (std::vector<std::string>{"menu.began", "upper.began", "upper.ended"}));
}

TEST_F(OverlapTest, NonSwallowingClaimLetsLowerListenersClaimToo) {
    build(false, true);
    touch(EventTouch::EventCode::BEGAN, {50, 50});
    touch(EventTouch::EventCode::MOVED, {60, 50});
    touch(EventTouch::EventCode::ENDED, {60, 50});
    // Both claimers get each later event, topmost first. The menu declined at the start and hears
    // neither the move nor the end.
    EXPECT_EQ(log, (std::vector<std::string>{"menu.began", "upper.began", "lower.began", "upper.moved", "lower.moved",
                                             "upper.ended", "lower.ended"}));
}

TEST_F(OverlapTest, ReorderingLayersChangesWhoIsOnTop) {
    build(true, true);
    // The whole subtree moves with its root, so the menu also drops below `lower` despite its own
    // z of 5.
    upper->setLocalZOrder(0);  // now below `lower` (z 1)
    tap({50, 50});
    EXPECT_EQ(log, (std::vector<std::string>{"lower.began", "lower.ended"}));
}

TEST_F(OverlapTest, HiddenNodesTakeNoTouches) {
    build(true, true);
    upper->setVisible(false);  // hides the menu as well
    tap({350, 350});
    // Hidden nodes are skipped rather than asked, so their swallowing no longer shields the layer
    // beneath.
    EXPECT_EQ(log, (std::vector<std::string>{"lower.began", "lower.ended"}));
}

TEST_F(EventTest, FixedPrioritiesWrapTheSceneGraph) {
    Layer* layer = Layer::create();
    scene->addChild(layer);
    // Must not swallow, or the listener with priority 5 would never be reached.
    listen(layer, "graph", true, false);
    auto* dispatcher = Director::getInstance()->getEventDispatcher();
    // Added in the reverse of the expected order, so the result can only come from sorting.
    // Negative priorities run before the scene graph and positive ones after it, lower numbers
    // first.
    for (int prio : {5, -5, -10}) {
        auto* l = EventListenerTouchOneByOne::create();
        // `prio` is captured by value because the loop variable is gone by the time the touch
        // arrives. Returning false leaves the touch open for the next listener.
        l->onTouchBegan = [this, prio](Touch*, Event*) {
            log.push_back("fixed" + std::to_string(prio));
            return false;
        };
        dispatcher->addEventListenerWithFixedPriority(l, prio);
    }
    touch(EventTouch::EventCode::BEGAN, {10, 10});
    EXPECT_EQ(log, (std::vector<std::string>{"fixed-10", "fixed-5", "graph.began", "fixed5"}));
}

TEST_F(EventTest, ListenerStopsWhenItsNodeLeavesAndIsRemovedByCleanup) {
    Layer* layer = Layer::create();
    // Keeps the layer alive while it has no parent. The release at the end balances it; without
    // that the fixture would report a leak.
    layer->retain();
    scene->addChild(layer);
    listen(layer, "layer", true, true);
    auto* dispatcher = Director::getInstance()->getEventDispatcher();
    // Taken while the layer's listener is registered, so one fewer is expected after the cleanup.
    size_t withLayer = dispatcher->getListenerCount();

    // Without cleanup the listener stays registered but is silent, and it works again as soon as
    // the layer is back in the scene.
    layer->removeFromParentAndCleanup(false);
    tap({10, 10});
    EXPECT_TRUE(log.empty());
    scene->addChild(layer);
    tap({10, 10});
    EXPECT_EQ(log.size(), 2u);
    layer->removeFromParent();  // cleanup drops the listener
    EXPECT_EQ(dispatcher->getListenerCount(), withLayer - 1);
    layer->release();
}

TEST_F(EventTest, TouchClaimedBeforeTheNodeLeftGetsNoEndButIsForgotten) {
    Layer* layer = Layer::create();
    scene->addChild(layer);
    auto* l = listen(layer, "layer", true, true);
    touch(EventTouch::EventCode::BEGAN, {10, 10});
    // Holds the layer between its removal and its return to the scene. Once the scene has it
    // again, this reference can go.
    layer->retain();
    layer->removeFromParentAndCleanup(false);
    touch(EventTouch::EventCode::ENDED, {10, 10});
    // The end arrives while the node is outside the scene, so it is not delivered. The claim must
    // still be dropped, or stale state could disturb the next touch, which uses the same id.
    EXPECT_EQ(log, (std::vector<std::string>{"layer.began"}));
    scene->addChild(layer);
    layer->release();
    log.clear();
    tap({10, 10});
    EXPECT_EQ(log, (std::vector<std::string>{"layer.began", "layer.ended"}));
    (void)l;
}

TEST_F(EventTest, AddingAndRemovingDuringDispatchIsSafe) {
    auto* dispatcher = Director::getInstance()->getEventDispatcher();
    // Declared ahead of the first listener, whose callback captures it by reference; the pointer
    // is filled in below, before anything is dispatched.
    EventListenerCustom* second = nullptr;
    int secondCalls = 0, addedCalls = 0;
    dispatcher->addCustomEventListener("go", [&](EventCustom*) {
        log.push_back("first");
        dispatcher->removeEventListener(second);  // later in this same dispatch
        dispatcher->addCustomEventListener("go", [&](EventCustom*) { ++addedCalls; });
    });
    // Added after the first listener, so its turn would come later in the same dispatch. It is
    // removed before that and never runs.
    second = dispatcher->addCustomEventListener("go", [&](EventCustom*) { ++secondCalls; });
    dispatcher->dispatchCustomEvent("go");
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(addedCalls, 0);  // joins from the next dispatch
    // Removing by a name nobody listens to must leave the "go" listeners in place.
    dispatcher->removeCustomEventListeners("unrelated");
    dispatcher->dispatchCustomEvent("go");
    // The second dispatch reaches the listener added during the first one. It also adds another,
    // which again has to wait, so the count is 1 and not 2.
    EXPECT_EQ(addedCalls, 1);
}

TEST_F(EventTest, ListenerMayRemoveItsOwnNodeWhileHandlingATouch) {
    Layer* panel = Layer::create();
    scene->addChild(panel);
    auto* l = EventListenerTouchOneByOne::create();
    l->setSwallowTouches(true);
    l->onTouchBegan = [panel](Touch*, Event*) {
        // The running callback belongs to the listener being dropped here, so the dispatcher has
        // to keep that listener alive until the callback returns.
        panel->removeFromParent();  // destroys the panel and its listener's link
        return true;
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, panel);
    // The end half of the tap arrives when the panel is gone, so the claim made by returning true
    // must not lead back to the destroyed node.
    tap({10, 10});
    EXPECT_EQ(scene->getChildrenCount(), 0u);
    // One full frame over the remaining scene would touch any leftover reference to the panel.
    frames(1);
}

TEST_F(EventTest, CustomEventsCarryPayloadsAndAreRemovedByName) {
    auto* dispatcher = Director::getInstance()->getEventDispatcher();
    std::string text;
    void* data = nullptr;
    dispatcher->addCustomEventListener("EVT_A", [&](EventCustom* e) {
        // A string payload is exposed through getUserData as a pointer to its characters, which is
        // why a plain cast can read it.
        text = static_cast<const char*>(e->getUserData());
        log.push_back("a1");
    });
    dispatcher->addCustomEventListener("EVT_A", [&](EventCustom* e) {
        data = e->getUserData();
        log.push_back("a2:" + e->getDataString());
    });
    dispatcher->addCustomEventListener("EVT_B", [&](EventCustom*) { log.push_back("b"); });

    dispatcher->dispatchCustomEvent("EVT_A", std::string(R"({"s":"OK"})"));
    EXPECT_EQ(text, R"({"s":"OK"})");
    // Must stay zero. The first EVT_A listener also receives this pointer and reads it as text,
    // and a zero int reads as an empty string.
    int marker = 0;
    dispatcher->dispatchCustomEvent("EVT_A", static_cast<void*>(&marker));
    EXPECT_EQ(data, &marker);

    dispatcher->removeCustomEventListeners("EVT_A");
    // One call by name removes both EVT_A listeners, while EVT_B keeps its own, as the last
    // dispatch shows.
    EXPECT_EQ(dispatcher->getCustomListenerCount("EVT_A"), 0u);
    log.clear();
    dispatcher->dispatchCustomEvent("EVT_A");
    dispatcher->dispatchCustomEvent("EVT_B");
    EXPECT_EQ(log, (std::vector<std::string>{"b"}));
}

// ---- custom listeners bound to a node ----

TEST_F(EventTest, BoundCustomListenerHearsOnlyWhileItsNodeRunsAndGoesWithItsCleanup) {
    auto* dispatcher = Director::getInstance()->getEventDispatcher();
    auto token = std::make_shared<int>(0);  // held by the callback: shows when it is released
    Layer* layer = Layer::create();
    // The extra reference keeps the layer alive through its final removal, which proves that the
    // listener goes because of the cleanup and not because the node was destroyed.
    layer->retain();
    int calls = 0;
    // The lambda takes its own copy of the token, so the use count stays above 1 for as long as
    // the callback exists.
    dispatcher->addCustomEventListener(
        "go", [&calls, token](EventCustom*) { ++calls; }, layer);

    dispatcher->dispatchCustomEvent("go");
    EXPECT_EQ(calls, 0) << "not entered yet";
    scene->addChild(layer);
    dispatcher->dispatchCustomEvent("go");
    EXPECT_EQ(calls, 1);
    layer->removeFromParentAndCleanup(false);
    dispatcher->dispatchCustomEvent("go");
    EXPECT_EQ(calls, 1) << "left the scene";
    scene->addChild(layer);
    dispatcher->dispatchCustomEvent("go");
    EXPECT_EQ(calls, 2) << "back in the scene without a cleanup";
    // Pausing silences a bound listener just as leaving the scene does, and neither one
    // unregisters it.
    layer->pause();
    dispatcher->dispatchCustomEvent("go");
    EXPECT_EQ(calls, 2) << "paused";
    layer->resume();

    layer->removeFromParent();  // with cleanup
    EXPECT_EQ(dispatcher->getCustomListenerCount("go"), 0u);
    dispatcher->dispatchCustomEvent("go");
    EXPECT_EQ(calls, 2);
    // The pool may still hold the removed listener and with it the callback, so it is emptied
    // before the token is counted.
    AutoreleasePool::getInstance()->clear();
    EXPECT_EQ(token.use_count(), 1) << "the callback outlived its listener";
    layer->release();
}

TEST_F(EventTest, BoundCustomListenerOfANodeThatNeverEnteredGoesWithTheNode) {
    auto* dispatcher = Director::getInstance()->getEventDispatcher();
    int calls = 0;
    // The pool holds the only reference to this layer. It never gets a parent, so no removal will
    // ever clean it up, and its destruction has to drop the listener instead.
    dispatcher->addCustomEventListener(
        "go", [&calls](EventCustom*) { ++calls; }, Layer::create());
    // A bound listener is registered at once, even though it hears nothing until its node has
    // entered.
    EXPECT_EQ(dispatcher->getCustomListenerCount("go"), 1u);
    AutoreleasePool::getInstance()->clear();  // the layer is destroyed
    EXPECT_EQ(dispatcher->getCustomListenerCount("go"), 0u);
    dispatcher->dispatchCustomEvent("go");
    EXPECT_EQ(calls, 0);
}

TEST_F(EventTest, BoundCustomListenersKeepTheOrderTheyWereAddedIn) {
    // Binding changes a listener's lifetime, not its turn: custom listeners of one event
    // hear it in the order they were added, bound or not.
    auto* dispatcher = Director::getInstance()->getEventDispatcher();
    Layer* top = Layer::create();
    // The two z values would put `top` first if scene-graph order applied. `bottom` is added
    // first, so the log can tell the two orders apart.
    scene->addChild(top, 10);
    Layer* bottom = Layer::create();
    scene->addChild(bottom, 1);
    dispatcher->addCustomEventListener("go", [this](EventCustom*) { log.push_back("free1"); });
    dispatcher->addCustomEventListener(
        "go", [this](EventCustom*) { log.push_back("bottom"); }, bottom);
    dispatcher->addCustomEventListener("go", [this](EventCustom*) { log.push_back("free2"); });
    dispatcher->addCustomEventListener(
        "go", [this](EventCustom*) { log.push_back("top"); }, top);
    dispatcher->dispatchCustomEvent("go");
    EXPECT_EQ(log, (std::vector<std::string>{"free1", "bottom", "free2", "top"}));
}

TEST_F(EventTest, BoundListenerMayDestroyItsNodeWhileTheSameEventIsDispatched) {
    auto* dispatcher = Director::getInstance()->getEventDispatcher();
    Layer* panel = Layer::create();
    scene->addChild(panel);
    dispatcher->addCustomEventListener(
        "close",
        [this, panel](EventCustom*) {
            log.push_back("first");
            panel->removeFromParent();  // the scene held the last reference: the panel is gone
        },
        panel);
    // Bound to the same panel and due after the first listener. It is dropped in mid-dispatch, so
    // "second" must not appear in the log.
    dispatcher->addCustomEventListener(
        "close", [this](EventCustom*) { log.push_back("second"); }, panel);
    dispatcher->addCustomEventListener("close", [this](EventCustom*) { log.push_back("free"); });
    dispatcher->dispatchCustomEvent("close");
    EXPECT_EQ(log, (std::vector<std::string>{"first", "free"}));
    // Only the unbound listener is left; it has no node to go with.
    EXPECT_EQ(dispatcher->getCustomListenerCount("close"), 1u);
    frames(1);
}

TEST_F(EventTest, KeysAndAccelerationArriveThroughTheFrameQueue) {
    Layer* layer = Layer::create();
    scene->addChild(layer);
    auto* dispatcher = Director::getInstance()->getEventDispatcher();
    auto* keys = EventListenerKeyboard::create();
    // Any key other than the expected one is logged as "other", so a mixed-up key code changes the
    // log instead of passing unnoticed.
    keys->onKeyPressed = [&](EventKeyboard::KeyCode c, Event*) {
        log.push_back(c == EventKeyboard::KeyCode::KEY_LEFT_ARROW ? "left.down" : "other.down");
    };
    keys->onKeyReleased = [&](EventKeyboard::KeyCode c, Event*) {
        log.push_back(c == EventKeyboard::KeyCode::KEY_BACK ? "back.up" : "other.up");
    };
    dispatcher->addEventListenerWithSceneGraphPriority(keys, layer);
    double lastX = 0;
    dispatcher->addEventListenerWithSceneGraphPriority(
        EventListenerAcceleration::create([&](Acceleration* a, Event*) { lastX = a->x; }), layer);

    Director* d = Director::getInstance();
    // Queued input waits for a frame, which is why the log is still empty before frames(1). The
    // two keys then arrive in the order they were queued, each at the callback for its own
    // direction.
    d->queueKey(EventKeyboard::KeyCode::KEY_LEFT_ARROW, true);
    d->queueKey(EventKeyboard::KeyCode::KEY_BACK, false);
    Acceleration a;
    a.x = 0.5;
    d->queueAcceleration(a);  // accelerometer off: dropped
    EXPECT_TRUE(log.empty());
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"left.down", "back.up"}));
    // A frame has run and the value is unchanged, so the sample was discarded, not merely delayed.
    EXPECT_EQ(lastX, 0.0);
    // This is device-wide state, not part of the scene. The fixture's Device::reset() sets it back
    // before the next test.
    Device::setAccelerometerEnabled(true);
    d->queueAcceleration(a);
    frames(1);
    EXPECT_EQ(lastX, 0.5);
}

TEST_F(EventTest, QueuedTouchesUseViewCoordinatesOnAScaledFrame) {
    // Replaces the view while the scene is already running. The design width stays 720, so the
    // scale becomes 1080 / 720 = 1.5.
    setFrame(1080, 1920);  // 1.5 pixels per point
    Layer* layer = Layer::create();
    scene->addChild(layer);
    Vec2 got;
    auto* l = EventListenerTouchOneByOne::create();
    l->onTouchBegan = [&](Touch* t, Event*) {
        got = t->getLocation();
        return true;
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, layer);
    Director::getInstance()->queueTouch(EventTouch::EventCode::BEGAN, 3, Vec2(150, 300));
    frames(1);
    // (150, 300) / 1.5 = (100, 200) measured from the top; turning y upwards in a world 1280 high
    // gives 1280 - 200 = 1080.
    EXPECT_TRUE(got.fuzzyEquals({100, 1280 - 200}, 0.01f));
    // Uses the same id as the begin, so no touch stays down. The listener has no onTouchEnded, and
    // the end must pass without one.
    Director::getInstance()->queueTouch(EventTouch::EventCode::ENDED, 3, Vec2(150, 300));
    frames(1);
}

}  // namespace

namespace {

TEST_F(EventTest, BeginWithAnIdAlreadyDownCancelsTheOldTouchFirst) {
    Layer* layer = Layer::create();
    scene->addChild(layer);
    auto* l = listen(layer, "layer", true, true);
    // listen() sets no cancel callback, so it is added here; otherwise the cancel would leave no
    // trace in the log.
    l->onTouchCancelled = [this](Touch*, Event*) { log.push_back("layer.cancelled"); };
    touch(EventTouch::EventCode::BEGAN, {10, 10});
    touch(EventTouch::EventCode::BEGAN, {20, 20});  // the host lost the end of the first
    touch(EventTouch::EventCode::ENDED, {20, 20});
    // Each "began" is closed by exactly one cancel or end, so a listener that keeps state for a
    // touch can always reset it.
    EXPECT_EQ(log, (std::vector<std::string>{"layer.began", "layer.cancelled", "layer.began", "layer.ended"}));
    // The repeated id must not use up a second slot, or a touch would remain active after the only
    // end that arrives.
    EXPECT_EQ(Director::getInstance()->getOpenGLView()->activeTouchCount(), 0u);
}

}  // namespace
