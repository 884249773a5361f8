/*
 * Keeps a touch's points as the host reported them, in view coordinates, and converts them through
 * the Director on each world-space read.
 */
#include "engine/core/Touch.h"

#include "engine/core/Director.h"

namespace engine {

Vec2 Touch::getLocation() const { return Director::getInstance()->convertToGL(_point); }
Vec2 Touch::getPreviousLocation() const { return Director::getInstance()->convertToGL(_prevPoint); }
Vec2 Touch::getStartLocation() const { return Director::getInstance()->convertToGL(_startPoint); }

void Touch::setTouchInfo(int id, float x, float y) {
    _id = id;
    // All three points start equal, so getDelta() is zero until moveTo() runs.
    _point = _prevPoint = _startPoint = Vec2(x, y);
    _started = true;
}

void Touch::moveTo(float x, float y) {
    _prevPoint = _point;
    _point = Vec2(x, y);
}

}  // namespace engine
