// ProgressTimer: shows part of a sprite as a progress bar. Only the bar kind is drawn
// (radial timers are not used by the game).
//
// The bar grows from `midpoint` (fractions of the sprite, y up) along the axes enabled by
// `barChangeRate` (1 = grows along that axis, 0 = always full along it). At 0 % nothing of
// a growing axis shows; at 100 % the whole sprite does. ProgressTo drives the percentage.
#pragma once

#include "engine/actions/Action.h"
#include "engine/core/Node.h"
#include "engine/render/Renderer.h"

namespace engine {

class Sprite;

class ProgressTimer : public Node, public ProgressTarget {
public:
    enum class Type { RADIAL, BAR };

    static ProgressTimer* create(Sprite* sprite);

    void setType(Type t) { _type = t; }
    Type getType() const { return _type; }
    void setMidpoint(const Vec2& p);
    const Vec2& getMidpoint() const { return _midpoint; }
    void setBarChangeRate(const Vec2& r);
    const Vec2& getBarChangeRate() const { return _changeRate; }
    void setPercentage(float percentage) override;  // clamped to 0..100
    float getPercentage() const override { return _percentage; }
    void setReverseDirection(bool r) { _reverse = r; }
    bool isReverseDirection() const { return _reverse; }
    void setSprite(Sprite* sprite);
    Sprite* getSprite() const { return _sprite; }

    // The shown part as fractions of the sprite (x0, y0, x1, y1 in min/max form).
    Rect shownFraction() const;

    void draw(Renderer* renderer, const AffineTransform& transform, uint32_t flags) override;

protected:
    ProgressTimer();
    ~ProgressTimer() override;

    Sprite* _sprite = nullptr;  // retained, not a child
    Type _type = Type::RADIAL;
    Vec2 _midpoint{0.5f, 0.5f};
    Vec2 _changeRate{1.f, 1.f};
    float _percentage = 0;
    bool _reverse = false;
};

}  // namespace engine
