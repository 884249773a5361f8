/*
 * Builds animation actions from the engine's timed and eased primitives and leaves running them to
 * the caller. The visible size is read once in the constructor and used by fogDisappear; the other
 * presets depend on their arguments alone.
 */
#include "panels/ActionHelper.h"

#include <cstdlib>

#include "engine/actions/Actions.h"
#include "engine/core/Director.h"

using namespace engine;

ActionHelper::ActionHelper() : _visibleSize(Director::getInstance()->getVisibleSize()) {}

ActionInterval* ActionHelper::delayedEaseIn(float delay, float duration, const Vec2& target) {
    return Sequence::create(DelayTime::create(delay), EaseBackInOut::create(MoveTo::create(duration, target)));
}

ActionInterval* ActionHelper::delayedPopup(float delay) {
    return Sequence::create(DelayTime::create(delay), EaseBackOut::create(ScaleTo::create(0.4f, 1.0f)));
}

ActionInterval* ActionHelper::delayedColloect(float delay) {
    return Sequence::create(DelayTime::create(delay), EaseBackIn::create(ScaleTo::create(0.4f, 0.0f)));
}

ActionInterval* ActionHelper::Flashdown(float duration) {
    return Sequence::create(ScaleTo::create(0.0f, 1.0f, 0.0f), DelayTime::create(0.05f),
                            ScaleTo::create(duration, 1.0f));
}

// Ends at 270 + 90 = 360 degrees. flipOut stops edge-on at 90, so running it first and this after
// it completes the turn.
ActionInterval* ActionHelper::flipIn(float duration) { return OrbitCamera::create(duration, 1, 0, 270, 90, 0, 0); }

ActionInterval* ActionHelper::flipOut(float duration) { return OrbitCamera::create(duration, 1, 0, 0, 90, 0, 0); }

ActionInterval* ActionHelper::fogDisappear(float duration, int index, int mode, const Vec2&) {
    const float half = _visibleSize.width / 2;
    const float dx = mode == 3 ? 0.0f : (mode > 3 ? half : -half);
    // Both offsets use the width: the fog leaves along a diagonal of equal legs.
    const float dy = index <= 3 ? -half : half;
    return MoveBy::create(duration, Vec2(dx, dy));
}

// For 1 to 6, lrand48() % 6 gives 0..5 and the result is 1..6. The cast comes before the
// subtraction, so the range is computed as long.
int ActionHelper::getRandom(int low, int high) {
    if (high < low) return low;
    return low + static_cast<int>(lrand48() % (static_cast<long>(high) - low + 1));
}
