/*
 * Builds autoreleased listeners and copies them. Every clone goes through the matching create(),
 * so only the callbacks, the swallow flag and a custom listener's name carry over. Registration,
 * node, priority, paused and enabled state start at their defaults, and so does the list of
 * claimed touches, which lets a copy be registered on its own.
 */
#include "engine/core/EventListener.h"

#include <algorithm>

namespace engine {

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create() {
    return autoreleased(new EventListenerTouchOneByOne());
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::clone() const {
    auto* l = create();
    l->onTouchBegan = onTouchBegan;
    l->onTouchMoved = onTouchMoved;
    l->onTouchEnded = onTouchEnded;
    l->onTouchCancelled = onTouchCancelled;
    l->_swallow = _swallow;
    return l;
}

// Compares pointers, not touch ids, so the answer holds only for the very Touch object that was
// claimed.
bool EventListenerTouchOneByOne::hasClaimed(const Touch* t) const {
    return std::find(_claimed.begin(), _claimed.end(), t) != _claimed.end();
}

EventListenerKeyboard* EventListenerKeyboard::create() { return autoreleased(new EventListenerKeyboard()); }

EventListenerKeyboard* EventListenerKeyboard::clone() const {
    auto* l = create();
    l->onKeyPressed = onKeyPressed;
    l->onKeyReleased = onKeyReleased;
    return l;
}

EventListenerAcceleration* EventListenerAcceleration::create(const std::function<void(Acceleration*, Event*)>& cb) {
    auto* l = autoreleased(new EventListenerAcceleration());
    l->onAccelerationEvent = cb;
    return l;
}

EventListenerAcceleration* EventListenerAcceleration::clone() const { return create(onAccelerationEvent); }

EventListenerCustom* EventListenerCustom::create(const std::string& name, const std::function<void(EventCustom*)>& cb) {
    auto* l = autoreleased(new EventListenerCustom(name));
    l->onCustomEvent = cb;
    return l;
}

EventListenerCustom* EventListenerCustom::clone() const { return create(getEventName(), onCustomEvent); }

}  // namespace engine
