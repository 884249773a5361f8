// Scheduler: per-frame updates and timed callbacks.
//
// Each frame, Scheduler::update(dt) runs, in order: update callbacks with negative
// priority, with priority 0, with positive priority (each group in ascending priority,
// then in the order they were scheduled), then the timed callbacks in the order they were
// scheduled, then the functions queued with performFunctionInMainThread.
//
// A timer fires in the frame in which its time is reached (delays and intervals are
// accumulated in double precision with a small tolerance, so 30 frames of 1/60 s reach
// 0.5 s). If a frame is longer than the interval the timer fires once per interval that
// has passed, each time with the interval as its dt. An interval of 0 fires once every frame
// with the frame's dt.
//
// Callbacks may schedule and unschedule anything (themselves included) while running:
// removals take effect at once (a removed callback does not run again, even later in the
// same frame), additions start with the next frame.
//
// Targets are opaque pointers (nodes use themselves); the scheduler does not retain them.
// Paused targets keep their timers but do not run them.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/base/Ref.h"

namespace engine {

constexpr unsigned int REPEAT_FOREVER = UINT_MAX - 1;

class Scheduler {
public:
    using Callback = std::function<void(float)>;

    static constexpr int PRIORITY_SYSTEM = INT_MIN;
    static constexpr int PRIORITY_NON_SYSTEM_MIN = INT_MIN + 1;

    Scheduler();
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    void update(float dt);

    // Scales every dt handed out (1 = real time).
    void setTimeScale(float scale) { _timeScale = scale; }
    float getTimeScale() const { return _timeScale; }

    // Per-frame update. Scheduling the same target again changes its priority.
    void scheduleUpdate(void* target, int priority, bool paused, const Callback& callback);
    void unscheduleUpdate(void* target);
    bool isUpdateScheduled(void* target) const;

    // Timed callback identified by (target, key). `repeat` = runs after the first
    // (REPEAT_FOREVER: no end); scheduling an existing key again replaces its timing.
    void schedule(const Callback& callback, void* target, float interval, unsigned int repeat, float delay, bool paused,
                  const std::string& key);
    void schedule(const Callback& callback, void* target, float interval, bool paused, const std::string& key) {
        schedule(callback, target, interval, REPEAT_FOREVER, 0.0f, paused, key);
    }
    // Member-function form: the selector is called on `target`.
    void schedule(SEL_SCHEDULE selector, Ref* target, float interval, unsigned int repeat, float delay, bool paused);
    void schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused) {
        schedule(selector, target, interval, REPEAT_FOREVER, 0.0f, paused);
    }

    void unschedule(const std::string& key, void* target);
    void unschedule(SEL_SCHEDULE selector, Ref* target);
    bool isScheduled(const std::string& key, const void* target) const;
    bool isScheduled(SEL_SCHEDULE selector, const Ref* target) const;

    // Timers and update of one target.
    void unscheduleAllForTarget(void* target);
    // Everything (the functions queued for the main thread stay).
    void unscheduleAll();

    void pauseTarget(void* target);
    void resumeTarget(void* target);
    bool isTargetPaused(void* target) const;

    // Thread-safe: queues `fn` to run on the main thread at the end of the next update.
    void performFunctionInMainThread(std::function<void()> fn);
    void runFunctionsQueuedForMainThread();

    size_t timerCount() const;  // live timed callbacks (for tests and reports)

private:
    struct UpdateEntry {
        void* target;
        int priority;
        bool paused;
        bool dead;
        unsigned long long seq;
        Callback callback;
    };
    struct Timer {
        void* target;
        std::string key;        // lambda form
        SEL_SCHEDULE selector;  // member form (key empty)
        Callback callback;
        double interval;
        double delay;
        double elapsed;
        bool useDelay;
        unsigned int repeat;  // runs left after the first; REPEAT_FOREVER
        unsigned int timesRun;
        bool paused;
        bool dead;
        bool fresh;  // added during this update: starts next frame
    };

    static Timer makeTimer(void* target, std::string key, SEL_SCHEDULE selector, Callback callback, float interval,
                           unsigned int repeat, float delay, bool paused);
    Timer* findTimer(const void* target, const std::string& key, SEL_SCHEDULE selector) const;
    void addTimer(Timer t);
    void runTimer(Timer& t, double dt);
    void purgeDead();

    std::vector<UpdateEntry> _updates;
    std::list<Timer> _timers;  // list: stable addresses while callbacks add more
    std::unordered_set<void*> _pausedTargets;
    unsigned long long _seq = 0;
    bool _updating = false;
    float _timeScale = 1.0f;

    mutable std::mutex _mainThreadMutex;
    std::vector<std::function<void()>> _mainThreadQueue;
};

}  // namespace engine
