/*
 * Draws a chosen part of a sprite as one textured quad placed by the timer's own transform.
 * shownFraction turns percentage, midpoint, change rate and direction into a rect within 0..1.
 * draw applies that rect twice, to the sprite's picture rect and to its UVs, so the picture is
 * cropped instead of squeezed. The sprite is retained but is not a child, so draw reads its frame,
 * colour, opacity and blend function directly.
 */
#include "engine/nodes/ProgressTimer.h"

#include <algorithm>

#include "engine/nodes/Sprite.h"

namespace engine {

ProgressTimer::ProgressTimer() { _anchorPoint = Vec2(0.5f, 0.5f); }
ProgressTimer::~ProgressTimer() { safeRelease(_sprite); }

ProgressTimer* ProgressTimer::create(Sprite* sprite) {
    ProgressTimer* p = createAutoreleased(new ProgressTimer());
    if (p) {
        p->setAnchorPoint(Vec2(0.5f, 0.5f));
        p->setSprite(sprite);
    }
    return p;
}

void ProgressTimer::setSprite(Sprite* sprite) {
    // Setting the same sprite again returns before the content size is refreshed, so a sprite
    // resized later does not resize the timer.
    if (sprite == _sprite) return;
    safeRetain(sprite);
    safeRelease(_sprite);
    _sprite = sprite;
    setContentSize(_sprite ? _sprite->getContentSize() : Size::ZERO);
}

void ProgressTimer::setMidpoint(const Vec2& p) { _midpoint = Vec2(clampf(p.x, 0, 1), clampf(p.y, 0, 1)); }

void ProgressTimer::setBarChangeRate(const Vec2& r) { _changeRate = Vec2(clampf(r.x, 0, 1), clampf(r.y, 0, 1)); }

void ProgressTimer::setPercentage(float percentage) { _percentage = clampf(percentage, 0, 100); }

Rect ProgressTimer::shownFraction() const {
    float a = _percentage / 100.f;
    // Along each axis the shown extent is 1 where the axis does not change and a where it
    // does; it is centred on the midpoint and pushed back inside [0, 1] at the edges.
    float ext[2] = {(1 - _changeRate.x) + a * _changeRate.x, (1 - _changeRate.y) + a * _changeRate.y};
    float mid[2] = {_midpoint.x, _midpoint.y};
    float lo[2], hi[2];
    for (int k = 0; k < 2; ++k) {
        // With midpoint 0, rate 1 and 25 %, ext is 0.25 and the range starts as -0.125..0.125; the
        // push below moves it to 0..0.25, keeping its length.
        lo[k] = mid[k] - ext[k] / 2;
        hi[k] = mid[k] + ext[k] / 2;
        if (lo[k] < 0) {
            hi[k] += -lo[k];
            lo[k] = 0;
        }
        if (hi[k] > 1) {
            lo[k] -= hi[k] - 1;
            hi[k] = 1;
        }
        lo[k] = clampf(lo[k], 0, 1);
    }
    if (_reverse) {
        // Reversed: the complement shows, growing from the opposite side.
        for (int k = 0; k < 2; ++k) {
            // Mirrors the range about 0.5, so 0..0.25 becomes 0.75..1.
            float rl = 1 - hi[k], rh = 1 - lo[k];
            lo[k] = rl;
            hi[k] = rh;
        }
    }
    return Rect(lo[0], lo[1], hi[0] - lo[0], hi[1] - lo[1]);
}

void ProgressTimer::draw(Renderer* renderer, const AffineTransform& transform, uint32_t) {
    if (!renderer || !_sprite || !_sprite->getSpriteFrame()) return;
    // Types other than BAR show the whole sprite as soon as the percentage is above 0.
    Rect f = _type == Type::BAR ? shownFraction() : Rect(0, 0, _percentage > 0 ? 1.f : 0.f, 1);
    if (f.size.width <= 0 || f.size.height <= 0) return;
    Rect pic = _sprite->pictureRect();
    Rect local(pic.origin.x + f.origin.x * pic.size.width, pic.origin.y + f.origin.y * pic.size.height,
               f.size.width * pic.size.width, f.size.height * pic.size.height);
    Vec2 tl, tr, bl, br;
    frameSubUVs(_sprite->getSpriteFrame(), f.getMinX(), f.getMinY(), f.getMaxX(), f.getMaxY(), tl, tr, bl, br);
    // Multiplies the timer's tint by the sprite's, with 255 as one: 128 and 128 give 64.
    Color3B c(_displayedColor.r * _sprite->getColor().r / 255, _displayedColor.g * _sprite->getColor().g / 255,
              _displayedColor.b * _sprite->getColor().b / 255);
    uint8_t op = static_cast<uint8_t>(_displayedOpacity * _sprite->getOpacity() / 255);
    auto q = makeNodeQuad(local, transform, Color4B(c, op), tl, tr, bl, br);
    renderer->drawTexturedQuad(_sprite->getTexture(), q, _sprite->getBlendFunc(), _globalZOrder, _localZOrder, op, c,
                               _sprite->getDisplayName(), _name, _tag);
}

}  // namespace engine
