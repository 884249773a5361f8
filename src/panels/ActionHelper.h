// ActionHelper: reusable animation presets for panels and menus.
//
// Each preset builds and returns a new autoreleased action; nothing is started. Reached
// through Singleton<ActionHelper>::GetInstance(), which creates it on first use; it keeps
// the visible size read from the director at that moment (fogDisappear uses its width).
//
//   node->runAction(Singleton<ActionHelper>::GetInstance()->delayedPopup(0.3f));
//   // the main menu's grid switch: turn away, then back
//   button->runAction(engine::Sequence::create(helper->flipOut(0.3f), helper->flipIn(0.3f)));
#pragma once

#include "engine/base/Geometry.h"

namespace engine {
class ActionInterval;
}

class ActionHelper {
public:
    ActionHelper();

    // Wait `delay`, then move to `target` over `duration` (back-in-out).
    engine::ActionInterval* delayedEaseIn(float delay, float duration, const engine::Vec2& target);
    // Wait `delay`, then scale to 1 over 0.4 s (back-out).
    engine::ActionInterval* delayedPopup(float delay);
    // Wait `delay`, then scale to 0 over 0.4 s (back-in).
    engine::ActionInterval* delayedColloect(float delay);
    // Squash flat at once (x 1, y 0), wait 0.05 s, then grow back to 1 over `duration`.
    engine::ActionInterval* Flashdown(float duration);
    // Turn about the vertical axis: in from 270 degrees, out from 0 degrees, 90 degrees each.
    engine::ActionInterval* flipIn(float duration);
    engine::ActionInterval* flipOut(float duration);
    // Drift away by half a screen width: x 0 when mode is 3, right above 3, left below;
    // down when index <= 3, up otherwise. `position` is not used.
    engine::ActionInterval* fogDisappear(float duration, int index, int mode, const engine::Vec2& position);
    // low + lrand48() mod (high - low + 1); in [low, high] when low <= high, low otherwise.
    int getRandom(int low, int high);

    const engine::Size& getVisibleSize() const { return _visibleSize; }

private:
    engine::Size _visibleSize;
};
