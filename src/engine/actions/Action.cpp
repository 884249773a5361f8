#include "engine/actions/Action.h"

#include <algorithm>

namespace engine {

namespace {
// Frame times summed in float fall a hair short of round durations; within this much an
// action counts as finished, so a 1 s action at 60 frames per second ends on frame 60.
constexpr float kDoneEpsilon = 1e-4f;
}  // namespace

void Action::startWithTarget(Node* target) { _originalTarget = _target = target; }
void Action::stop() { _target = nullptr; }

bool ActionInterval::initWithDuration(float d) {
    _duration = d > 0 ? d : 0;
    _elapsed = 0;
    _firstTick = true;
    _done = false;
    return true;
}

void ActionInterval::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    _elapsed = 0;
    _firstTick = true;
    _done = false;
}

bool ActionInterval::isDone() const { return _elapsed + kDoneEpsilon >= _duration; }

void ActionInterval::step(float dt) {
    _firstTick = false;
    _elapsed += std::max(0.0f, dt);
    float t = 1.0f;
    if (_duration > 0 && _elapsed + kDoneEpsilon < _duration) t = std::clamp(_elapsed / _duration, 0.0f, 1.0f);
    update(t);
}

void ActionInstant::startWithTarget(Node* target) {
    FiniteTimeAction::startWithTarget(target);
    _done = false;
}

void ActionInstant::step(float) {
    if (_done) return;
    _done = true;
    update(1.0f);
}

}  // namespace engine
