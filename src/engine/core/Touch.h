// Touch: one finger (or the mouse). Locations are in world (GL) points, origin bottom
// left; the *InView forms are window pixels, origin top left, y down, as the host
// reported them.
#pragma once

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

namespace engine {

class Touch : public Ref {
public:
    Touch() = default;

    int getID() const { return _id; }
    Vec2 getLocation() const;
    Vec2 getPreviousLocation() const;
    Vec2 getStartLocation() const;
    Vec2 getDelta() const { return getLocation() - getPreviousLocation(); }
    const Vec2& getLocationInView() const { return _point; }
    const Vec2& getPreviousLocationInView() const { return _prevPoint; }
    const Vec2& getStartLocationInView() const { return _startPoint; }

    // Host side: a new touch starts at (x, y) in view coordinates.
    void setTouchInfo(int id, float x, float y);
    // Host side: the touch moved to (x, y); the old point becomes the previous one.
    void moveTo(float x, float y);

private:
    int _id = 0;
    bool _started = false;
    Vec2 _point, _prevPoint, _startPoint;
};

}  // namespace engine
