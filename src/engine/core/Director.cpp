/*
 * Runs the frame loop and owns the scheduler, action manager, event dispatcher and renderer that
 * it drives. A frame applies a pending scene change, updates timers and actions, delivers queued
 * input, draws the running scene and then drains the autorelease pool. Scene requests only record
 * the next scene, which the start of a later frame swaps in; the exception is the first scene,
 * entered at once. References are counted by hand: the scene stack holds one for each entry, and
 * the next or running scene holds another.
 */
#include "engine/core/Director.h"

#include <algorithm>
#include <chrono>

#include "engine/base/Assert.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/core/ActionManager.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/GLView.h"
#include "engine/core/Scene.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Transition.h"
#include "engine/platform/Device.h"
#include "engine/render/Renderer.h"

namespace engine {

void resetNodeVisitOrder();  // Node.cpp

// Allocated on the first call and not deleted here, so it stays reachable while static objects are
// torn down at exit.
Director* Director::getInstance() {
    static Director* d = new Director();
    return d;
}

Director::Director()
    : _scheduler(std::make_unique<Scheduler>()),
      _actionManager(std::make_unique<ActionManager>()),
      _eventDispatcher(std::make_unique<EventDispatcher>()),
      _renderer(std::make_unique<Renderer>()) {}

// The members go in reverse order after reset(): renderer, dispatcher, actions, scheduler.
Director::~Director() { reset(); }

// ----- view -----

void Director::setOpenGLView(GLView* view) {
    if (view == _view) return;
    // Retaining before releasing keeps the new view alive even if the old one held the last
    // reference to it.
    safeRetain(view);
    safeRelease(_view);
    _view = view;
}

// Without a view these getters report a 720 x 1280 area with its origin at zero, so layout code
// gets usable numbers.
Size Director::getWinSize() const { return _view ? _view->getDesignResolutionSize() : Size(720, 1280); }
Size Director::getVisibleSize() const { return _view ? _view->getVisibleSize() : Size(720, 1280); }
Vec2 Director::getVisibleOrigin() const { return _view ? _view->getVisibleOrigin() : Vec2::ZERO; }
Size Director::getFrameSize() const { return _view ? _view->getFrameSize() : Size(720, 1280); }

Vec2 Director::convertToGL(const Vec2& v) const {
    if (_view) return _view->viewToWorld(v);
    // View coordinates grow downward and world coordinates upward, so y is mirrored: at a height
    // of 1280, y = 100 becomes 1180. convertToUI() applies the same mirror to go back.
    return Vec2(v.x, getWinSize().height - v.y);
}

Vec2 Director::convertToUI(const Vec2& w) const {
    if (_view) return _view->worldToView(w);
    return Vec2(w.x, getWinSize().height - w.y);
}

void Director::setAnimationInterval(double s) {
    // Zero and negative intervals are ignored and the old one stays. The value is only stored:
    // mainLoopIteration() advances by the dt it is handed.
    if (s > 0) _animationInterval = s;
}

// ----- scenes -----

void Director::runWithScene(Scene* scene) {
    // Enters the first scene immediately instead of waiting for a frame. With a scene already
    // running, it becomes an ordinary queued replacement.
    if (!scene) return;
    if (_runningScene) {
        replaceScene(scene);
        return;
    }
    // Clearing both flags lets the director run again after an earlier end().
    _ended = false;
    _pendingEnd = false;
    // Two references are taken on purpose: this one belongs to the stack, the next to _nextScene,
    // which later passes it to _runningScene.
    scene->retain();
    _sceneStack.push_back(scene);
    scene->retain();
    _nextScene = scene;
    _sendCleanupToScene = false;
    setNextSceneNow();
}

void Director::replaceScene(Scene* scene) {
    if (!scene) return;
    if (!_runningScene && !_nextScene) {
        runWithScene(scene);
        return;
    }
    if (scene == _nextScene) return;
    scene->retain();
    if (_sceneStack.empty()) {
        _sceneStack.push_back(scene);
    } else {
        // Only the stack's reference to the old top goes here. A running scene still has the one
        // held by _runningScene, so it lives until the switch has sent its exit calls.
        _sceneStack.back()->release();
        _sceneStack.back() = scene;
    }
    scene->retain();
    // When several changes are asked for before the next frame, the last one wins and the earlier
    // queued scene loses its queue reference.
    safeRelease(_nextScene);
    _nextScene = scene;
    _sendCleanupToScene = true;
}

void Director::replaceScene(Scene* scene, float fadeSeconds) {
    if (!scene) return;
    if (fadeSeconds <= 0) {
        replaceScene(scene);
        return;
    }
    // The transition itself becomes the top of the stack and the next scene, wrapping the
    // requested one.
    replaceScene(TransitionFade::create(fadeSeconds, scene));
}

void Director::pushScene(Scene* scene) {
    if (!scene) return;
    if (!_runningScene && !_nextScene) {
        runWithScene(scene);
        return;
    }
    // The scene below keeps its stack reference: pushing B over A gives the stack A, B, and A
    // survives losing its running reference. The cleanup flag is false because A is expected back,
    // so it gets onExit() but no cleanup().
    scene->retain();
    _sceneStack.push_back(scene);
    scene->retain();
    safeRelease(_nextScene);
    _nextScene = scene;
    _sendCleanupToScene = false;
}

void Director::popScene() {
    if (_sceneStack.empty()) return;
    _sceneStack.back()->release();
    _sceneStack.pop_back();
    // Popping the last scene ends the run, since nothing is left to show.
    if (_sceneStack.empty()) {
        end();
        return;
    }
    Scene* top = _sceneStack.back();
    top->retain();
    safeRelease(_nextScene);
    _nextScene = top;
    // The popped scene is not coming back through the stack, so it gets cleanup() as well as
    // onExit().
    _sendCleanupToScene = true;
}

// Only sets a flag, so callbacks of the running scene may call it; the teardown happens in
// applyPendingScene() at the start of the next frame.
void Director::end() { _pendingEnd = true; }

void Director::setNextSceneNow() {
    // The old scene's onExit and the new one's onEnter run in here; a change they ask for
    // is queued for the next frame. Switching again from inside would exit a scene twice.
    ENGINE_ASSERT(!_switchingScene, "scene switch from inside a scene switch");
    _switchingScene = true;
    Scene* next = _nextScene;  // its reference moves to _runningScene
    // Cleared before any callback runs, so a scene requested from onExit() or onEnter() lands in
    // an empty slot and is kept for the next frame.
    _nextScene = nullptr;
    Scene* old = _runningScene;
    auto* oldT = dynamic_cast<TransitionScene*>(old);
    auto* newT = dynamic_cast<TransitionScene*>(next);
    // True when a finished transition gives way to the scene it was bringing in. That scene counts
    // as already entered, so below it gets only onEnterTransitionDidFinish(); a second onEnter()
    // would enter it twice.
    bool handOver = oldT && next == oldT->getInScene() && oldT->isFinished();

    if (old) {
        if (newT) {
            // The transition takes the old scene over; it stays entered until the fade ends.
            newT->setOutScene(old);
        } else if (oldT) {
            // A transition is cleaned up whatever _sendCleanupToScene says, unlike an ordinary
            // scene below.
            oldT->onExitTransitionDidStart();
            oldT->onExit();
            oldT->cleanup();
        } else {
            old->onExitTransitionDidStart();
            old->onExit();
            if (_sendCleanupToScene) old->cleanup();
        }
        // Gives up the reference _runningScene held. A scene covered by pushScene() lives on
        // through its stack entry.
        old->release();
    }
    // Set before onEnter(), so that replaceScene() called from there sees a running scene and
    // queues. Otherwise it would go through runWithScene() and switch again inside this switch.
    _runningScene = next;
    if (next) {
        if (handOver) {
            next->onEnterTransitionDidFinish();
        } else {
            next->onEnter();
            next->onEnterTransitionDidFinish();
        }
    }
    _switchingScene = false;
}

void Director::dropScenes() {
    if (_runningScene) {
        _runningScene->onExitTransitionDidStart();
        _runningScene->onExit();
        _runningScene->cleanup();
        safeRelease(_runningScene);
    }
    // Released after the exit callbacks, so a scene they queued on the way out is dropped too.
    safeRelease(_nextScene);
    for (Scene* s : _sceneStack) s->release();
    _sceneStack.clear();
}

void Director::applyPendingScene() {
    // An end request beats a queued scene: dropScenes() releases that scene without entering it.
    if (_pendingEnd) {
        _pendingEnd = false;
        dropScenes();
        _ended = true;
        return;
    }
    if (_nextScene) setNextSceneNow();
}

// ----- running -----

void Director::pause() { _paused = true; }
void Director::resume() { _paused = false; }

void Director::mainLoopIteration(float dt) {
    // One frame at a time: a frame run from inside a frame would update, dispatch and
    // drain the pool under the feet of the callbacks still on the stack.
    ENGINE_ASSERT(!_inFrame, "mainLoopIteration called from inside a frame");
    FrameGuard guard(_inFrame);
    if (_ended) {
        // The pool is drained even after the end, so objects autoreleased between frames do not
        // pile up.
        AutoreleasePool::getInstance()->clear();
        return;
    }
    applyPendingScene();
    // applyPendingScene() may have just ended the run, and then there is nothing to update or
    // draw.
    if (_ended) {
        AutoreleasePool::getInstance()->clear();
        return;
    }
    _deltaTime = dt;
    // With animation stopped, input still reaches its handlers, but timers, actions and drawing
    // are skipped and the frame is not counted.
    if (!_animating) {
        _lastDrawMs = 0.0;
        dispatchQueuedInput();
        AutoreleasePool::getInstance()->clear();
        return;
    }
    if (!_paused) {
        _scheduler->update(dt);
        _actionManager->update(dt);
    } else {
        // Pausing holds back timers and actions only. Functions queued for the main thread still
        // run, and input and drawing go on below.
        _scheduler->runFunctionsQueuedForMainThread();
    }
    // Input comes after the updates and before drawing, so what a handler changes shows in this
    // same frame; a scene change it asks for waits for the next.
    dispatchQueuedInput();

    const auto drawStart = std::chrono::steady_clock::now();
    _renderer->beginFrame(getVisibleSize());
    resetNodeVisitOrder();
    if (_runningScene) _runningScene->visit(_renderer.get(), AffineTransform::IDENTITY, 0);
    _renderer->endFrame();
    _lastDrawMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - drawStart).count();

    ++_totalFrames;
    // Drained last, so objects autoreleased during the frame stay valid through its callbacks and
    // drawing.
    AutoreleasePool::getInstance()->clear();
}

// ----- input -----

void Director::queueTouch(EventTouch::EventCode code, intptr_t id, const Vec2& p) {
    // Only records the touch; handlers run later, inside a frame, in the order the events were
    // queued across all kinds.
    QueuedInput q{};
    q.kind = QueuedInput::Kind::Touch;
    q.touchCode = code;
    q.id = id;
    q.point = p;
    _input.push_back(q);
}

void Director::queueKey(EventKeyboard::KeyCode code, bool pressed) {
    QueuedInput q{};
    q.kind = QueuedInput::Kind::Key;
    q.key = code;
    q.pressed = pressed;
    _input.push_back(q);
}

void Director::queueAcceleration(const Acceleration& a) {
    QueuedInput q{};
    q.kind = QueuedInput::Kind::Accel;
    q.acc = a;
    _input.push_back(q);
}

void Director::dispatchQueuedInput() {
    std::vector<QueuedInput> input;
    // Swapping leaves _input empty for events that handlers queue meanwhile. They wait for the
    // next dispatch, and the loop's vector cannot grow under it.
    input.swap(_input);
    for (const QueuedInput& q : input) {
        switch (q.kind) {
            case QueuedInput::Kind::Touch: {
                // Touches are routed through the view, so without one they are dropped.
                if (!_view) break;
                intptr_t id = q.id;
                float x = q.point.x, y = q.point.y;
                switch (q.touchCode) {
                    // The view takes arrays of touches; the addresses of single locals serve as
                    // arrays of length 1.
                    case EventTouch::EventCode::BEGAN: _view->handleTouchesBegin(1, &id, &x, &y); break;
                    case EventTouch::EventCode::MOVED: _view->handleTouchesMove(1, &id, &x, &y); break;
                    case EventTouch::EventCode::ENDED: _view->handleTouchesEnd(1, &id, &x, &y); break;
                    case EventTouch::EventCode::CANCELLED: _view->handleTouchesCancel(1, &id, &x, &y); break;
                }
                break;
            }
            case QueuedInput::Kind::Key: {
                EventKeyboard ev(q.key, q.pressed);
                _eventDispatcher->dispatchEvent(&ev);
                break;
            }
            case QueuedInput::Kind::Accel: {
                // Checked at delivery, so samples queued before the accelerometer was switched off
                // are discarded.
                if (!Device::isAccelerometerEnabled()) break;
                EventAcceleration ev(q.acc);
                _eventDispatcher->dispatchEvent(&ev);
                break;
            }
        }
    }
}

void Director::reset() {
    // Scenes go first, while the scheduler, actions and dispatcher are still there for their exit
    // callbacks to use.
    dropScenes();
    _input.clear();
    _scheduler->unscheduleAll();
    _actionManager->removeAllActions();
    _eventDispatcher->removeAllEventListeners();
    _eventDispatcher->setEnabled(true);
    _renderer->clear();
    safeRelease(_view);
    _pendingEnd = false;
    _ended = false;
    _paused = false;
    _animating = true;
    _sendCleanupToScene = false;
    _totalFrames = 0;
    _deltaTime = 0;
    _animationInterval = 1.0 / 60.0;
    AutoreleasePool::getInstance()->clear();
    // Objects released by the drain may have left timers or actions behind.
    _scheduler->unscheduleAll();
    _actionManager->removeAllActions();
}

}  // namespace engine
