// Hot paths of the engine core: visiting a scene, stepping actions and timers, and
// dispatching a touch through many listeners.
#include <benchmark/benchmark.h>

#include "engine/actions/Actions.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/GLView.h"
#include "engine/core/Layer.h"
#include "engine/core/Scene.h"
#include "engine/render/NullRenderer.h"

using namespace engine;

namespace {

// Measures engine frames and touch dispatch without a display, using a null renderer as the
// Director's backend. Each benchmark creates its own fixture, which resets the shared Director,
// gives it a view and backend and starts an empty scene. The benchmark then fills that scene
// before its timed loop. The fixture must outlive the loop, since the Director holds a pointer to
// the backend inside it.
struct World {
    NullRenderer backend;
    Scene* scene = nullptr;
    World() {
        Director* d = Director::getInstance();
        d->reset();
        auto* view = GLView::createWithRect("bench", Rect(0, 0, 720, 1280));
        view->setDesignResolutionSize(720, 1280, ResolutionPolicy::FIXED_WIDTH);
        d->setOpenGLView(view);
        d->getRenderer()->setBackend(&backend);
        scene = Scene::create();
        d->runWithScene(scene);
    }
    // The Director is a singleton that outlives this object, so the backend pointer is cleared
    // before the backend member is destroyed.
    ~World() {
        Director::getInstance()->reset();
        Director::getInstance()->getRenderer()->setBackend(nullptr);
    }
};

void BM_FrameWithColorQuads(benchmark::State& state) {
    World w;
    for (int i = 0; i < state.range(0); ++i) {
        auto* q = LayerColor::create(Color4B(10, 20, 30, 255), 20, 20);
        // Thirty quads a row at a 24-unit pitch, so the 20-unit squares do not overlap: quad 65 is
        // at (120, 48). The z order cycles through 0 to 4, so insertion order differs from drawing
        // order.
        q->setPosition(static_cast<float>(i % 30) * 24, static_cast<float>(i / 30) * 24);
        w.scene->addChild(q, i % 5);
    }
    for (auto _ : state) Director::getInstance()->mainLoopIteration(1.0f / 60.0f);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameWithColorQuads)->Arg(100)->Arg(1000);

void BM_FrameWithRunningActionsAndTimers(benchmark::State& state) {
    World w;
    for (int i = 0; i < state.range(0); ++i) {
        Node* n = Node::create();
        w.scene->addChild(n);
        // The two moves cancel out, so a node ends each one-second cycle where it began, however
        // long the run lasts.
        n->runAction(RepeatForever::create(Sequence::create(EaseSineInOut::create(MoveBy::create(0.5f, Vec2(0, 10))),
                                                            MoveBy::create(0.5f, Vec2(0, -10)), nullptr)));
        // At 60 frames a second, a 0.1 s interval comes due about every sixth frame.
        n->schedule([](float) {}, 0.1f, "tick");
    }
    for (auto _ : state) Director::getInstance()->mainLoopIteration(1.0f / 60.0f);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameWithRunningActionsAndTimers)->Arg(100)->Arg(1000);

void BM_TouchThroughListeners(benchmark::State& state) {
    World w;
    for (int i = 0; i < state.range(0); ++i) {
        Layer* l = Layer::create();
        w.scene->addChild(l, i);
        auto* listener = EventListenerTouchOneByOne::create();
        // Returning false leaves the touch unclaimed, so it goes on to the next listener and the
        // whole list is walked.
        listener->onTouchBegan = [](Touch*, Event*) { return false; };
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, l);
    }
    GLView* view = Director::getInstance()->getOpenGLView();
    intptr_t id = 1;
    float x = 100, y = 100;
    for (auto _ : state) {
        view->handleTouchesBegin(1, &id, &x, &y);
        // Ending the touch frees its id, so the next iteration's begin counts as a new touch.
        view->handleTouchesEnd(1, &id, &x, &y);
    }
}
BENCHMARK(BM_TouchThroughListeners)->Arg(10)->Arg(100);

}  // namespace
