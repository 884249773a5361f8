// The engine's asserts fire on the misuses they guard against. They are compiled out under
// NDEBUG, so these cases skip there.
#include <gtest/gtest.h>

#include <functional>

#include "EngineFixture.h"
#include "engine/actions/Actions.h"
#include "engine/core/ActionManager.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/core/Scheduler.h"

using namespace engine;

namespace {

class EngineAssertTest : public EngineTest {
protected:
    void SetUp() override {
#ifdef NDEBUG
        GTEST_SKIP() << "asserts are compiled out under NDEBUG";
#endif
        // The Director keeps threads of its own elsewhere in this program: re-run the test
        // in a fresh process instead of forking this one.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EngineTest::SetUp();
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
    }
    Scene* scene = nullptr;
};

TEST_F(EngineAssertTest, ReenteringTheFrameLoopAborts) {
    struct Case {
        const char* name;
        std::function<void()> misuse;  // run from inside a scheduled callback
        const char* message;
    };
    auto* d = Director::getInstance();
    const Case cases[] = {
        {"scheduler update inside an update", [d] { d->getScheduler()->update(0.1f); },
         "Scheduler::update called from inside an update"},
        {"a frame inside a frame", [d] { d->mainLoopIteration(0.1f); }, "mainLoopIteration called from inside a frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                d->getScheduler()->schedule([&c](float) { c.misuse(); }, scene, 0.0f, false, "misuse");
                frames(2);
            },
            c.message);
    }
}

TEST_F(EngineAssertTest, SteppingTheActionManagerFromAnActionAborts) {
    auto* d = Director::getInstance();
    EXPECT_DEATH(
        {
            scene->runAction(CallFunc::create([d] { d->getActionManager()->update(0.1f); }));
            frames(2);
        },
        "ActionManager::update called from inside an update");
}

TEST_F(EngineAssertTest, NodeWithAParentCannotBeAddedToASecond) {
    Node* child = Node::create();
    scene->addChild(child);
    Node* other = Node::create();
    EXPECT_DEATH(other->addChild(child), "child already has a parent");
}

TEST_F(EngineAssertTest, FixedPriorityZeroIsRefused) {
    auto* l = EventListenerCustom::create("go", [](EventCustom*) {});
    EXPECT_DEATH(Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(l, 0),
                 "fixed priority 0 is the scene graph's");
}

}  // namespace
