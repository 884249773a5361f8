#include "engine/core/Scheduler.h"

#include <algorithm>

#include "engine/base/Assert.h"

namespace engine {

namespace {
// Frames of 1/60 s summed in float or double land a hair short of round times; a timer
// due within this much is due now.
constexpr double kTimeEpsilon = 1e-5;
}  // namespace

Scheduler::Scheduler() = default;
Scheduler::~Scheduler() = default;

// ----- per-frame updates -----

void Scheduler::scheduleUpdate(void* target, int priority, bool paused, const Callback& callback) {
    for (UpdateEntry& e : _updates) {
        if (e.target == target && !e.dead) {
            e.priority = priority;
            e.callback = callback;
            if (paused) pauseTarget(target);
            return;
        }
    }
    _updates.push_back(UpdateEntry{target, priority, false, false, ++_seq, callback});
    if (paused) pauseTarget(target);
}

void Scheduler::unscheduleUpdate(void* target) {
    for (UpdateEntry& e : _updates)
        if (e.target == target) e.dead = true;
    if (!_updating) purgeDead();
}

bool Scheduler::isUpdateScheduled(void* target) const {
    for (const UpdateEntry& e : _updates)
        if (e.target == target && !e.dead) return true;
    return false;
}

// ----- timers -----

Scheduler::Timer* Scheduler::findTimer(const void* target, const std::string& key, SEL_SCHEDULE selector) const {
    for (const Timer& t : _timers) {
        if (t.dead || t.target != target) continue;
        if (selector ? t.selector == selector : (!t.selector && t.key == key)) return const_cast<Timer*>(&t);
    }
    return nullptr;
}

void Scheduler::addTimer(Timer t) {
    if (Timer* existing = findTimer(t.target, t.key, t.selector)) {
        // Same callback again: keep its place, take the new timing.
        existing->interval = t.interval;
        existing->delay = t.delay;
        existing->useDelay = t.useDelay;
        existing->repeat = t.repeat;
        existing->timesRun = 0;
        existing->elapsed = 0;
        existing->callback = t.callback;
        if (t.paused) pauseTarget(t.target);
        return;
    }
    t.fresh = _updating;
    if (t.paused) pauseTarget(t.target);
    _timers.push_back(std::move(t));
}

Scheduler::Timer Scheduler::makeTimer(void* target, std::string key, SEL_SCHEDULE selector, Callback callback,
                                      float interval, unsigned int repeat, float delay, bool paused) {
    Timer t;
    t.target = target;
    t.key = std::move(key);
    t.selector = selector;
    t.callback = std::move(callback);
    t.interval = std::max(0.0, double(interval));
    t.delay = std::max(0.0, double(delay));
    t.elapsed = 0.0;
    t.useDelay = delay > 0.0f;
    t.repeat = repeat;
    t.timesRun = 0;
    t.paused = paused;
    t.dead = false;
    t.fresh = false;
    return t;
}

void Scheduler::schedule(const Callback& callback, void* target, float interval, unsigned int repeat, float delay,
                         bool paused, const std::string& key) {
    if (!callback || key.empty()) return;
    addTimer(makeTimer(target, key, nullptr, callback, interval, repeat, delay, paused));
}

void Scheduler::schedule(SEL_SCHEDULE selector, Ref* target, float interval, unsigned int repeat, float delay,
                         bool paused) {
    if (!selector || !target) return;
    Callback cb = [target, selector](float dt) { (target->*selector)(dt); };
    addTimer(makeTimer(target, std::string(), selector, std::move(cb), interval, repeat, delay, paused));
}

void Scheduler::unschedule(const std::string& key, void* target) {
    if (Timer* t = findTimer(target, key, nullptr)) t->dead = true;
    if (!_updating) purgeDead();
}

void Scheduler::unschedule(SEL_SCHEDULE selector, Ref* target) {
    if (!selector) return;
    if (Timer* t = findTimer(target, std::string(), selector)) t->dead = true;
    if (!_updating) purgeDead();
}

bool Scheduler::isScheduled(const std::string& key, const void* target) const {
    return findTimer(target, key, nullptr) != nullptr;
}

bool Scheduler::isScheduled(SEL_SCHEDULE selector, const Ref* target) const {
    return selector && findTimer(target, std::string(), selector) != nullptr;
}

void Scheduler::unscheduleAllForTarget(void* target) {
    for (Timer& t : _timers)
        if (t.target == target) t.dead = true;
    for (UpdateEntry& e : _updates)
        if (e.target == target) e.dead = true;
    _pausedTargets.erase(target);
    if (!_updating) purgeDead();
}

void Scheduler::unscheduleAll() {
    for (Timer& t : _timers) t.dead = true;
    for (UpdateEntry& e : _updates) e.dead = true;
    _pausedTargets.clear();
    if (!_updating) purgeDead();
}

void Scheduler::pauseTarget(void* target) { _pausedTargets.insert(target); }

void Scheduler::resumeTarget(void* target) { _pausedTargets.erase(target); }

bool Scheduler::isTargetPaused(void* target) const { return _pausedTargets.count(target) != 0; }

size_t Scheduler::timerCount() const {
    return static_cast<size_t>(std::count_if(_timers.begin(), _timers.end(), [](const Timer& t) { return !t.dead; }));
}

void Scheduler::purgeDead() {
    // update() walks both lists; erasing under it would skip entries or walk freed ones.
    // While it runs, removals only mark entries dead and the purge waits for its end.
    ENGINE_ASSERT(!_updating, "scheduler lists purged while update walks them");
    _timers.remove_if([](const Timer& t) { return t.dead; });
    _updates.erase(std::remove_if(_updates.begin(), _updates.end(), [](const UpdateEntry& e) { return e.dead; }),
                   _updates.end());
}

// ----- running -----

void Scheduler::runTimer(Timer& t, double dt) {
    t.elapsed += dt;
    // A frame may cover several runs (long frame, short interval); each gets its interval as dt.
    while (!t.dead) {
        double due = t.useDelay ? t.delay : t.interval;
        if (t.elapsed + kTimeEpsilon < due) break;
        double runDt = (t.interval <= 0.0 && !t.useDelay) ? t.elapsed : (t.useDelay ? t.elapsed : due);
        if (t.interval <= 0.0) {
            t.elapsed = 0.0;
        } else {
            t.elapsed = std::max(0.0, t.elapsed - due);
        }
        t.useDelay = false;
        bool last = t.repeat != REPEAT_FOREVER && t.timesRun >= t.repeat;
        ++t.timesRun;
        if (last) t.dead = true;
        Callback cb = t.callback;  // the callback may reschedule and overwrite t.callback
        cb(static_cast<float>(runDt));
        if (t.interval <= 0.0) break;  // every-frame timers run once per frame
        if (isTargetPaused(t.target)) break;
    }
}

void Scheduler::update(float rawDt) {
    // A callback that runs the scheduler again would run every timer twice in one frame
    // and purge the lists the outer update is still walking.
    ENGINE_ASSERT(!_updating, "Scheduler::update called from inside an update");
    double dt = double(rawDt) * _timeScale;
    _updating = true;

    // Updates: negative priorities, zero, positive; ties in scheduling order. Entries are
    // only appended during the update (removals just mark them), so indices stay valid
    // even when an update schedules more updates and the vector grows.
    std::vector<size_t> order(_updates.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        if (_updates[a].priority != _updates[b].priority) return _updates[a].priority < _updates[b].priority;
        return _updates[a].seq < _updates[b].seq;
    });
    for (size_t idx : order) {
        // The order was taken before any callback ran; entries are never erased meanwhile.
        ENGINE_ASSERT(idx < _updates.size(), "update entry index out of range");
        if (_updates[idx].dead || isTargetPaused(_updates[idx].target)) continue;
        Callback cb = _updates[idx].callback;  // the update may replace its own entry's callback
        cb(static_cast<float>(dt));
    }

    // Timers in scheduling order; ones added during this update wait for the next.
    for (auto it = _timers.begin(); it != _timers.end(); ++it) {
        Timer& t = *it;
        if (t.dead || t.fresh || isTargetPaused(t.target)) continue;
        runTimer(t, dt);
    }

    for (Timer& t : _timers) t.fresh = false;
    _updating = false;
    purgeDead();
    runFunctionsQueuedForMainThread();
}

void Scheduler::performFunctionInMainThread(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(_mainThreadMutex);
    _mainThreadQueue.push_back(std::move(fn));
}

void Scheduler::runFunctionsQueuedForMainThread() {
    std::vector<std::function<void()>> q;
    {
        std::lock_guard<std::mutex> lock(_mainThreadMutex);
        q.swap(_mainThreadQueue);
    }
    for (auto& fn : q)
        if (fn) fn();
}

}  // namespace engine
