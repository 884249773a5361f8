/*
 * Changes a node gradually: create() stores the goal, startWithTarget() usually records the node's
 * current value, and update(t) writes a blend of the two for progress t, where 1 is the end.
 * Sequence, Spawn and Repeat hold retained inner actions and turn their own t back into seconds to
 * work out an inner action's local progress, while RepeatForever hands raw time steps to its inner
 * action. An inner action has to be started before it is updated, because its start value is read
 * at that point. clone() rebuilds an action from its create() arguments, so a copy carries no
 * running state.
 */
#include "engine/actions/ActionInterval.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Assert.h"
#include "engine/core/Node.h"

namespace engine {

namespace {
// Tolerance in seconds for comparing times. A time computed as t * _duration can land a rounding
// error short of a member's end; without the slack that member would be left for one more step.
constexpr float kEps = 1e-4f;

// The create() body of an interval action whose only init step is its duration.
template <class T>
T* ready(T* a, float duration) {
    // T stays the concrete class, so each create() can fill in its own fields on the result. Those
    // fields are set after initWithDuration has run, so the init step can't depend on them.
    return createAutoreleased(a, &ActionInterval::initWithDuration, duration);
}
}  // namespace

// ----- move -----

MoveBy* MoveBy::create(float d, const Vec2& delta) {
    auto* a = ready(new MoveBy(), d);
    a->_delta = delta;
    return a;
}
void MoveBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // The start is read here and not in create(), so that inside a Sequence the move begins
    // wherever the previous member left the node.
    _start = target->getPosition();
}
void MoveBy::update(float t) {
    // The position is computed from the recorded start and not added to the current one, so
    // rounding errors don't pile up. It also means that a position set by other code during the
    // move is overwritten at the next update. t is not clamped: a value above 1 carries the node
    // past the goal.
    if (_target) _target->setPosition(_start + _delta * t);
}
MoveBy* MoveBy::clone() const { return create(_duration, _delta); }

MoveTo* MoveTo::create(float d, const Vec2& p) {
    auto* a = ready(new MoveTo(), d);
    a->_end = p;
    return a;
}
void MoveTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _start = target->getPosition();
}
void MoveTo::update(float t) {
    if (_target) _target->setPosition(_start + (_end - _start) * t);
}
MoveTo* MoveTo::clone() const { return create(_duration, _end); }

// ----- scale -----

ScaleTo* ScaleTo::create(float d, float s) { return create(d, s, s); }
ScaleTo* ScaleTo::create(float d, float sx, float sy) {
    auto* a = ready(new ScaleTo(), d);
    a->_endX = sx;
    a->_endY = sy;
    return a;
}
void ScaleTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _startX = target->getScaleX();
    _startY = target->getScaleY();
}
void ScaleTo::update(float t) {
    if (_target) _target->setScale(_startX + (_endX - _startX) * t, _startY + (_endY - _startY) * t);
}
ScaleTo* ScaleTo::clone() const { return create(_duration, _endX, _endY); }

ScaleBy* ScaleBy::create(float d, float s) { return create(d, s, s); }
ScaleBy* ScaleBy::create(float d, float sx, float sy) {
    auto* a = ready(new ScaleBy(), d);
    a->_byX = sx;
    a->_byY = sy;
    return a;
}
void ScaleBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _startX = target->getScaleX();
    _startY = target->getScaleY();
}
void ScaleBy::update(float t) {
    if (!_target) return;
    // The factor applies to the scale at start: from 2 with a factor of 3 the goal is 6, and t =
    // 0.5 gives 2 + (6 - 2) * 0.5 = 4. A start scale of 0 stays 0 whatever the factor.
    float ex = _startX * _byX, ey = _startY * _byY;
    _target->setScale(_startX + (ex - _startX) * t, _startY + (ey - _startY) * t);
}
ScaleBy* ScaleBy::clone() const { return create(_duration, _byX, _byY); }

// ----- rotate -----

RotateTo* RotateTo::create(float d, float deg) {
    auto* a = ready(new RotateTo(), d);
    a->_end = deg;
    return a;
}
void RotateTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _start = target->getRotation();
    // The shorter way round: the difference lies in (-180, 180].
    float diff = std::fmod(_end - _start, 360.0f);
    // fmod keeps the sign of the difference, so diff is between -360 and 360 here and one
    // correction is enough. From 350 to 10 degrees, diff is -340 and becomes 20; from 10 to 350 it
    // is 340 and becomes -20. A half turn of -180 becomes 180, so both half turns go the same way.
    if (diff > 180.0f) diff -= 360.0f;
    if (diff <= -180.0f) diff += 360.0f;
    _diff = diff;
}
void RotateTo::update(float t) {
    // Adds the reduced difference to the start without wrapping, so the final rotation can differ
    // from _end by whole turns: from 350 to 10 it ends at 370.
    if (_target) _target->setRotation(_start + _diff * t);
}
RotateTo* RotateTo::clone() const { return create(_duration, _end); }

RotateBy* RotateBy::create(float d, float delta) {
    auto* a = ready(new RotateBy(), d);
    a->_delta = delta;
    return a;
}
void RotateBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _start = target->getRotation();
}
void RotateBy::update(float t) {
    // The delta is not reduced to the shorter way, unlike in RotateTo, so 720 gives two full
    // turns.
    if (_target) _target->setRotation(_start + _delta * t);
}
RotateBy* RotateBy::clone() const { return create(_duration, _delta); }

// ----- skew -----

SkewTo* SkewTo::create(float d, float sx, float sy) {
    auto* a = ready(new SkewTo(), d);
    a->_endX = sx;
    a->_endY = sy;
    return a;
}
void SkewTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _startX = target->getSkewX();
    _startY = target->getSkewY();
}
void SkewTo::update(float t) {
    if (!_target) return;
    _target->setSkewX(_startX + (_endX - _startX) * t);
    _target->setSkewY(_startY + (_endY - _startY) * t);
}
SkewTo* SkewTo::clone() const { return create(_duration, _endX, _endY); }

SkewBy* SkewBy::create(float d, float dx, float dy) {
    auto* a = ready(new SkewBy(), d);
    a->_dX = dx;
    a->_dY = dy;
    return a;
}
void SkewBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _startX = target->getSkewX();
    _startY = target->getSkewY();
}
void SkewBy::update(float t) {
    if (!_target) return;
    _target->setSkewX(_startX + _dX * t);
    _target->setSkewY(_startY + _dY * t);
}
SkewBy* SkewBy::clone() const { return create(_duration, _dX, _dY); }

// ----- fade, tint, blink -----

FadeTo* FadeTo::create(float d, uint8_t o) {
    auto* a = ready(new FadeTo(), d);
    a->_to = o;
    return a;
}
void FadeTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _from = target->getOpacity();
}
void FadeTo::update(float t) {
    if (!_target) return;
    // t is clamped because a value outside 0 to 1 could push the result out of the range of
    // uint8_t, where the cast would wrap round. Rounding instead of truncating lets the fade land
    // exactly on _to; halfway from 0 to 255 is 127.5, stored as 128.
    float v = _from + (float(_to) - float(_from)) * std::clamp(t, 0.0f, 1.0f);
    _target->setOpacity(static_cast<uint8_t>(std::lround(v)));
}
FadeTo* FadeTo::clone() const { return create(_duration, _to); }

FadeIn* FadeIn::create(float d) {
    auto* a = ready(new FadeIn(), d);
    // Just the goal is fixed. The fade still begins at the opacity the node has at start, so a
    // node already at 255 shows no change.
    a->_to = 255;
    return a;
}
FadeIn* FadeIn::clone() const { return create(_duration); }

FadeOut* FadeOut::create(float d) {
    auto* a = ready(new FadeOut(), d);
    a->_to = 0;
    return a;
}
FadeOut* FadeOut::clone() const { return create(_duration); }

TintTo* TintTo::create(float d, uint8_t r, uint8_t g, uint8_t b) {
    auto* a = ready(new TintTo(), d);
    a->_to = Color3B(r, g, b);
    return a;
}
void TintTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _from = target->getColor();
}
void TintTo::update(float t) {
    if (!_target) return;
    t = std::clamp(t, 0.0f, 1.0f);
    // Blends one channel in float, since b - a can be negative, and rounds to the nearest step.
    // The clamp above keeps the result between a and b, so it fits in uint8_t.
    auto mix = [t](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a + (float(b) - float(a)) * t)); };
    _target->setColor(Color3B(mix(_from.r, _to.r), mix(_from.g, _to.g), mix(_from.b, _to.b)));
}
TintTo* TintTo::clone() const { return create(_duration, _to); }

Blink* Blink::create(float d, int blinks) {
    auto* a = ready(new Blink(), d);
    // A negative count becomes 0, which update() treats as nothing to do; this also keeps 1.0f /
    // _times from dividing by zero.
    a->_times = std::max(0, blinks);
    return a;
}
void Blink::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // Kept for the end of the blink, since update() overwrites the visibility without regard to
    // what it was. A node that starts out hidden is therefore shown during the blink and hidden
    // again afterwards.
    _originalVisible = target->isVisible();
}
void Blink::update(float t) {
    if (!_target || _times == 0) return;
    if (t >= 1.0f) {
        _target->setVisible(_originalVisible);
        return;
    }
    // Each blink takes one slice of the progress, hidden in the first half and visible in the
    // second. With 2 blinks a slice is 0.5: t = 0.1 hides the node, t = 0.3 shows it, and t = 0.6
    // leaves a remainder of 0.1 and hides it again.
    float slice = 1.0f / _times;
    float m = std::fmod(t, slice);
    _target->setVisible(m > slice / 2);
}
void Blink::stop() {
    // Covers a blink cut short in a hidden half. It must come before the base stop(), while
    // _target is still to be relied on.
    if (_target) _target->setVisible(_originalVisible);
    ActionInterval::stop();
}
Blink* Blink::clone() const { return create(_duration, _times); }

DelayTime* DelayTime::create(float d) { return ready(new DelayTime(), d); }
DelayTime* DelayTime::clone() const { return create(_duration); }

// ----- progress -----

ProgressTo* ProgressTo::create(float d, float percent) {
    auto* a = ready(new ProgressTo(), d);
    a->_to = percent;
    return a;
}
void ProgressTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // A node that is not a ProgressTarget gives null here. The action then still takes up its
    // duration, but update() changes nothing.
    _progress = dynamic_cast<ProgressTarget*>(target);
    _from = _progress ? _progress->getPercentage() : 0.0f;
}
void ProgressTo::update(float t) {
    if (_progress) _progress->setPercentage(_from + (_to - _from) * t);
}
ProgressTo* ProgressTo::clone() const { return create(_duration, _to); }

ProgressFromTo* ProgressFromTo::create(float d, float from, float to) {
    auto* a = ready(new ProgressFromTo(), d);
    a->_from = from;
    a->_to = to;
    return a;
}
void ProgressFromTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _progress = dynamic_cast<ProgressTarget*>(target);
}
void ProgressFromTo::update(float t) {
    if (_progress) _progress->setPercentage(_from + (_to - _from) * t);
}
ProgressFromTo* ProgressFromTo::clone() const { return create(_duration, _from, _to); }

// ----- orbit flip -----

OrbitCamera* OrbitCamera::create(float d, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                                 float angleX, float deltaAngleX) {
    auto* a = ready(new OrbitCamera(), d);
    a->_radius = radius;
    a->_deltaRadius = deltaRadius;
    a->_angleZ = angleZ;
    a->_deltaAngleZ = deltaAngleZ;
    a->_angleX = angleX;
    a->_deltaAngleX = deltaAngleX;
    return a;
}
void OrbitCamera::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // Shows the starting angle at once, without waiting for the first timed update.
    update(0.0f);
}
void OrbitCamera::update(float t) {
    if (!_target) return;
    float angle = degreesToRadians(_angleZ + _deltaAngleZ * t);
    float f = std::cos(angle);
    // The cosine of a quarter turn in float is a tiny non-zero number. Snapping it to 0 makes the
    // edge-on view exactly flat and leaves no stray sign. At 180 degrees the factor is -1, a
    // mirrored node.
    if (std::fabs(f) < 1e-6f) f = 0.0f;
    _target->setFlipScaleX(f);
}
OrbitCamera* OrbitCamera::clone() const {
    return create(_duration, _radius, _deltaRadius, _angleZ, _deltaAngleZ, _angleX, _deltaAngleX);
}

// ----- members of a sequence or spawn -----

ActionList::~ActionList() {
    for (FiniteTimeAction* a : _actions) a->release();
}
bool ActionList::initWithMembers(const std::vector<FiniteTimeAction*>& actions) {
    for (FiniteTimeAction* a : actions)
        if (a) {
            // One retain per entry, matched by one release per entry in the destructor, so an
            // action listed twice stays balanced.
            a->retain();
            _actions.push_back(a);
        }
    return !_actions.empty();
}
std::vector<FiniteTimeAction*> ActionList::cloneMembers() const {
    std::vector<FiniteTimeAction*> copies;
    // Members are cloned as well, since an action holds the state of its own run and can't be
    // shared between two lists that may run at once. The new list takes its own retain on the
    // copies.
    for (FiniteTimeAction* a : _actions) copies.push_back(a->clone());
    return copies;
}

// ----- sequence -----

bool Sequence::initWithActions(const std::vector<FiniteTimeAction*>& actions) {
    if (!initWithMembers(actions)) return false;
    float total = 0;
    for (FiniteTimeAction* a : _actions) {
        total += a->getDuration();
        // Running totals: members of 1, 0 and 2 seconds give ends of 1, 1 and 3, and a total of 3.
        // A member's start is the end of the one before it.
        _ends.push_back(total);
    }
    return initWithDuration(total);
}
void Sequence::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // No member is started yet; the first update() does that. Resetting the index also lets a
    // finished sequence be run again.
    _current = -1;
}
void Sequence::stop() {
    // Only the member now running needs stopping: earlier ones were stopped as they ended, and
    // later ones have not started. Moving the index to the end makes a second stop() pass over the
    // members.
    if (_current >= 0 && _current < static_cast<int>(_actions.size())) _actions[_current]->stop();
    _current = static_cast<int>(_actions.size());
    ActionInterval::stop();
}
void Sequence::update(float t) {
    Node* target = _target;
    if (!target) return;
    const int n = static_cast<int>(_actions.size());
    // create() refuses an empty list, and one end time is kept per member.
    ENGINE_ASSERT(n > 0 && _ends.size() == _actions.size(), "sequence without members or end times");
    // -1 before the first member starts, n once the last has stopped; never beyond.
    ENGINE_ASSERT(_current >= -1 && _current <= n, "sequence index out of range");
    float time = t * _duration;
    // Only forwards: members that finished are never run again.
    while (_current < n) {
        if (_current < 0) {
            _current = 0;
            _actions[0]->startWithTarget(target);
        }
        FiniteTimeAction* a = _actions[_current];
        float begin = _current == 0 ? 0.0f : _ends[_current - 1];
        float end = _ends[_current];
        float len = end - begin;
        // At t = 1 every remaining member counts as reached, whatever rounding did to the end
        // times, so none is left unfinished.
        bool reached = t >= 1.0f || time + kEps >= end;
        if (reached) {
            // A member gets its final update even if a long step jumped right over it. With ends
            // of 1, 1 and 3, going straight to t = 0.5 (1.5 seconds) completes the first two
            // members in order, then updates the third with (1.5 - 1) / 2 = 0.25.
            a->update(1.0f);
            a->stop();
            ++_current;
            // Started only after the previous member's final update and stop, so it reads the
            // values that member left behind.
            if (_current < n) _actions[_current]->startWithTarget(target);
            continue;
        }
        float local = len > 0 ? (time - begin) / len : 1.0f;
        a->update(std::max(0.0f, local));
        break;
    }
}

// ----- spawn -----

bool Spawn::initWithActions(const std::vector<FiniteTimeAction*>& actions) {
    if (!initWithMembers(actions)) return false;
    float longest = 0;
    for (FiniteTimeAction* a : _actions) longest = std::max(longest, a->getDuration());
    _finished.assign(_actions.size(), false);
    return initWithDuration(longest);
}
void Spawn::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _finished.assign(_actions.size(), false);
    for (FiniteTimeAction* a : _actions) a->startWithTarget(target);
}
void Spawn::stop() {
    for (size_t i = 0; i < _actions.size(); ++i)
        if (!_finished[i]) {
            _actions[i]->stop();
            _finished[i] = true;
        }
    ActionInterval::stop();
}
void Spawn::update(float t) {
    // One finished flag per member: both are sized together at init and at start.
    ENGINE_ASSERT(_finished.size() == _actions.size(), "spawn flags out of step with its members");
    float time = t * _duration;
    for (size_t i = 0; i < _actions.size(); ++i) {
        if (_finished[i]) continue;
        float d = _actions[i]->getDuration();
        // Progress by the member's own length: in a spawn of 3 seconds at t = 0.5, a 1-second
        // member is complete and a 3-second one is at 0.5. Testing d <= 0 first keeps a
        // zero-length member away from the division.
        float local = (d <= 0 || t >= 1.0f || time + kEps >= d) ? 1.0f : time / d;
        _actions[i]->update(local);
        if (local >= 1.0f) {
            _actions[i]->stop();
            // The flag keeps a shorter member from being updated or stopped again while the longer
            // ones go on.
            _finished[i] = true;
        }
    }
}

// ----- repeat -----

Repeat* Repeat::create(FiniteTimeAction* action, unsigned int times) {
    return createAutoreleased(new Repeat(), &Repeat::initWithAction, action, times);
}
bool Repeat::initWithAction(FiniteTimeAction* action, unsigned int times) {
    if (!action) return false;
    action->retain();
    _inner = action;
    _times = times;
    return initWithDuration(action->getDuration() * static_cast<float>(times));
}
Repeat::~Repeat() { safeRelease(_inner); }
void Repeat::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _total = 0;
    // With a count of 0 the inner action is not started, and isDone() is true straight away
    // because _total already equals _times.
    if (_times > 0) _inner->startWithTarget(target);
}
void Repeat::stop() {
    if (_total < _times) _inner->stop();
    _total = _times;
    ActionInterval::stop();
}
void Repeat::update(float t) {
    Node* target = _target;
    if (!target) return;
    // The loop below stops at the count, and stop() sets it to the count.
    ENGINE_ASSERT(_total <= _times, "repeat ran past its count");
    float d = _inner->getDuration();
    float time = t * _duration;
    while (_total < _times) {
        float runEnd = static_cast<float>(_total + 1) * d;
        // Several runs can end in one update. For 3 runs of 2 seconds, t = 0.5 is 3 seconds: the
        // first run is completed and restarted, and the second gets (3 - 2) / 2 = 0.5. A
        // zero-length inner action goes through all its runs in the first update.
        if (t >= 1.0f || time + kEps >= runEnd) {
            _inner->update(1.0f);
            _inner->stop();
            ++_total;
            if (_total < _times) _inner->startWithTarget(target);
            continue;
        }
        float local = d > 0 ? (time - static_cast<float>(_total) * d) / d : 1.0f;
        _inner->update(std::max(0.0f, local));
        break;
    }
}
bool Repeat::isDone() const { return _total >= _times || ActionInterval::isDone(); }
Repeat* Repeat::clone() const { return create(_inner->clone(), _times); }

RepeatForever* RepeatForever::create(ActionInterval* action) {
    return createAutoreleased(new RepeatForever(), &RepeatForever::initWithAction, action);
}
bool RepeatForever::initWithAction(ActionInterval* action) {
    if (!action) return false;
    action->retain();
    _inner = action;
    // The duration is that of a single run; isDone() ignores it and stays false.
    return initWithDuration(action->getDuration());
}
RepeatForever::~RepeatForever() { safeRelease(_inner); }
void RepeatForever::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _inner->startWithTarget(target);
}
void RepeatForever::stop() {
    _inner->stop();
    ActionInterval::stop();
}
void RepeatForever::step(float dt) {
    Node* target = _target;
    if (!target) return;
    // The inner action is stepped directly and keeps its own elapsed time, as there is no overall
    // end from which to derive a progress t.
    _inner->step(dt);
    if (_inner->isDone()) {
        // Carry the time past the end into the next run, so the loop keeps its rhythm.
        float overflow = _inner->getElapsed() - _inner->getDuration();
        _inner->stop();
        _inner->startWithTarget(target);
        // If a 0.5-second run is at 0.53 seconds when it ends, the next run starts with a step of
        // 0.03. A zero-length action skips this and is restarted once per step.
        if (overflow > kEps && _inner->getDuration() > 0) _inner->step(overflow);
    }
}
RepeatForever* RepeatForever::clone() const { return create(_inner->clone()); }

}  // namespace engine
