// Director: owns the running scene and runs frames.
//
// The host owns the loop and calls mainLoopIteration(dt) once per frame. A frame:
//   1. a pending scene change (replaceScene, pushScene, popScene, end) is applied;
//   2. the scheduler runs (updates and timers), then the action manager steps actions
//      (both skipped while paused);
//   3. the input the host queued (touches, keys, accelerometer samples) is dispatched;
//   4. the scene is visited into the renderer and the renderer hands the frame to its backend;
//   5. the autorelease pool drains.
// Scene changes asked for during a frame therefore take effect at the start of the next.
// runWithScene is the exception: with no scene running it starts the scene at once.
//
// While the animation is stopped (stopAnimation, e.g. the app went to the background)
// mainLoopIteration only dispatches queued input and drains the pool.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/core/Event.h"

namespace engine {

class ActionManager;
class EventDispatcher;
class GLView;
class Node;
class Renderer;
class Scene;
class Scheduler;

class Director {
public:
    static Director* getInstance();

    // ----- view and sizes -----
    GLView* getOpenGLView() const { return _view; }
    void setOpenGLView(GLView* view);  // retained
    Size getWinSize() const;           // the design size after the policy (= visible size for fixed width)
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;
    Size getFrameSize() const;
    // View pixels (origin top left, y down) <-> world points.
    Vec2 convertToGL(const Vec2& viewPoint) const;
    Vec2 convertToUI(const Vec2& worldPoint) const;

    void setAnimationInterval(double seconds);
    double getAnimationInterval() const { return _animationInterval; }
    void setDisplayStats(bool show) { _displayStats = show; }
    bool isDisplayStats() const { return _displayStats; }

    // ----- scenes -----
    void runWithScene(Scene* scene);
    // Replaces the running scene at the next frame boundary. A scene that is a transition
    // (TransitionFade) runs first and puts its target scene in place when it ends.
    void replaceScene(Scene* scene);
    // Shorthand for replaceScene(TransitionFade::create(fadeSeconds, scene)).
    void replaceScene(Scene* scene, float fadeSeconds);
    void pushScene(Scene* scene);
    void popScene();  // with one scene left this ends the director
    Scene* getRunningScene() const { return _runningScene; }
    Scene* getNextScene() const { return _nextScene; }
    size_t getSceneStackSize() const { return _sceneStack.size(); }
    bool isSendCleanupToScene() const { return _sendCleanupToScene; }

    // ----- running -----
    void mainLoopIteration(float dt);
    void pause();  // scheduler and actions stop; drawing goes on
    void resume();
    bool isPaused() const { return _paused; }
    void stopAnimation() { _animating = false; }
    void startAnimation() { _animating = true; }
    bool isAnimationRunning() const { return _animating; }
    // Ends the director at the next frame boundary: the scene exits and is cleaned up.
    void end();
    bool isEnded() const { return _ended; }

    float getDeltaTime() const { return _deltaTime; }
    unsigned int getTotalFrames() const { return _totalFrames; }
    // Wall time the last mainLoopIteration spent drawing (scene visit and the backend's
    // render), milliseconds; the rest of the frame is the update. Hosts report the two apart.
    double getLastDrawMs() const { return _lastDrawMs; }

    Scheduler* getScheduler() const { return _scheduler.get(); }
    ActionManager* getActionManager() const { return _actionManager.get(); }
    EventDispatcher* getEventDispatcher() const { return _eventDispatcher.get(); }
    Renderer* getRenderer() const { return _renderer.get(); }

    // ----- input queued by the host for the next frame -----
    void queueTouch(EventTouch::EventCode code, intptr_t id, const Vec2& viewPoint);
    void queueKey(EventKeyboard::KeyCode code, bool pressed);
    void queueAcceleration(const Acceleration& sample);  // dropped unless the accelerometer is on
    void dispatchQueuedInput();

    // Tears everything down to a fresh state (scenes exited and released, timers, actions,
    // listeners and queued input dropped, view released, pool drained). Tests call it
    // between cases; hosts at exit.
    void reset();

private:
    Director();
    ~Director();
    void applyPendingScene();
    // The running scene exits and is cleaned up; it, the next scene and the stack are released.
    void dropScenes();
    void setNextSceneNow();

    GLView* _view = nullptr;
    Scene* _runningScene = nullptr;
    Scene* _nextScene = nullptr;
    std::vector<Scene*> _sceneStack;  // retained; back() is running
    bool _sendCleanupToScene = false;
    bool _pendingPop = false;
    bool _pendingEnd = false;
    bool _ended = false;
    bool _paused = false;
    bool _animating = true;
    bool _displayStats = false;
    double _animationInterval = 1.0 / 60.0;
    float _deltaTime = 0.0f;
    unsigned int _totalFrames = 0;
    double _lastDrawMs = 0.0;

    bool _switchingScene = false;  // inside setNextSceneNow
    bool _inFrame = false;         // inside mainLoopIteration

    // Sets a flag for the length of a scope (cleared on every return path).
    struct FrameGuard {
        explicit FrameGuard(bool& flag) : _flag(flag) { _flag = true; }
        ~FrameGuard() { _flag = false; }
        FrameGuard(const FrameGuard&) = delete;
        FrameGuard& operator=(const FrameGuard&) = delete;
        bool& _flag;
    };

    std::unique_ptr<Scheduler> _scheduler;
    std::unique_ptr<ActionManager> _actionManager;
    std::unique_ptr<EventDispatcher> _eventDispatcher;
    std::unique_ptr<Renderer> _renderer;

    struct QueuedInput {
        enum class Kind { Touch, Key, Accel } kind;
        EventTouch::EventCode touchCode;
        intptr_t id;
        Vec2 point;
        EventKeyboard::KeyCode key;
        bool pressed;
        Acceleration acc;
    };
    std::vector<QueuedInput> _input;
};

}  // namespace engine
