/*
 * Does the heavier 2D maths: vector rotation, rectangle overlap tests and affine transforms. Rects
 * are compared through their minimum and maximum edges, so the tests expect a width and height
 * that are not negative. Transforms are composed by concat(), on which translate(), scale() and
 * rotate() rely to put their own step before the existing one. No method here changes its
 * operands; results come back as new values.
 */
#include "engine/base/Geometry.h"

#include <algorithm>

namespace engine {

// The constexpr constructors and constant arguments let these be set before any run-time
// initialiser, so static objects elsewhere can use them.
const Vec2 Vec2::ZERO(0, 0);
const Vec2 Vec2::ONE(1, 1);
const Vec2 Vec2::ANCHOR_MIDDLE(0.5f, 0.5f);
const Vec2 Vec2::ANCHOR_BOTTOM_LEFT(0, 0);
const Vec2 Vec2::ANCHOR_TOP_LEFT(0, 1);
const Vec2 Vec2::ANCHOR_BOTTOM_RIGHT(1, 0);
const Vec2 Vec2::ANCHOR_TOP_RIGHT(1, 1);
const Vec2 Vec2::ANCHOR_MIDDLE_LEFT(0, 0.5f);
const Vec2 Vec2::ANCHOR_MIDDLE_RIGHT(1, 0.5f);
const Vec2 Vec2::ANCHOR_MIDDLE_TOP(0.5f, 1);
const Vec2 Vec2::ANCHOR_MIDDLE_BOTTOM(0.5f, 0);
const Size Size::ZERO(0, 0);
const Rect Rect::ZERO(0, 0, 0, 0);
const AffineTransform AffineTransform::IDENTITY;

Vec2 Vec2::getNormalized() const {
    float len = length();
    if (len == 0.0f) return *this;
    return {x / len, y / len};
}

Vec2 Vec2::rotateByAngle(const Vec2& pivot, float radians) const {
    float c = std::cos(radians), s = std::sin(radians);
    Vec2 d = *this - pivot;
    return {pivot.x + d.x * c - d.y * s, pivot.y + d.x * s + d.y * c};
}

bool Rect::containsPoint(const Vec2& p) const {
    return p.x >= getMinX() && p.x <= getMaxX() && p.y >= getMinY() && p.y <= getMaxY();
}

bool Rect::intersectsRect(const Rect& o) const {
    return !(getMaxX() <= o.getMinX() || o.getMaxX() <= getMinX() || getMaxY() <= o.getMinY() ||
             o.getMaxY() <= getMinY());
}

// Clamping the centre to the rect gives the rect's nearest point. For a rect from (0, 0) to (10,
// 10) and centre (13, 14) that is (10, 10), so 9 + 16 = 25 and radius 5 still hits: touching
// counts here, unlike in intersectsRect().
bool Rect::intersectsCircle(const Vec2& center, float radius) const {
    float cx = clampf(center.x, getMinX(), getMaxX());
    float cy = clampf(center.y, getMinY(), getMaxY());
    float dx = center.x - cx, dy = center.y - cy;
    return dx * dx + dy * dy <= radius * radius;
}

// An empty rect is not ignored: joining Rect::ZERO stretches the result to the origin.
Rect Rect::unionWithRect(const Rect& o) const {
    float minX = std::min(getMinX(), o.getMinX());
    float minY = std::min(getMinY(), o.getMinY());
    float maxX = std::max(getMaxX(), o.getMaxX());
    float maxY = std::max(getMaxY(), o.getMaxY());
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

Rect Rect::intersection(const Rect& o) const {
    float minX = std::max(getMinX(), o.getMinX());
    float minY = std::max(getMinY(), o.getMinY());
    float maxX = std::min(getMaxX(), o.getMaxX());
    float maxY = std::min(getMaxY(), o.getMaxY());
    if (maxX <= minX || maxY <= minY) return Rect::ZERO;
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

Rect boundingRect(const Vec2 (&corners)[4]) {
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const Vec2& q : corners) {
        minX = std::min(minX, q.x);
        maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y);
        maxY = std::max(maxY, q.y);
    }
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

// All four corners are needed, since a rotation can make any of them the extreme one. A quarter
// turn counter-clockwise takes (0, 0, 2, 1) to (-1, 0, 1, 2).
Rect AffineTransform::applyToRect(const Rect& r) const {
    const Vec2 p[4] = {apply({r.getMinX(), r.getMinY()}), apply({r.getMaxX(), r.getMinY()}),
                       apply({r.getMinX(), r.getMaxY()}), apply({r.getMaxX(), r.getMaxY()})};
    return boundingRect(p);
}

AffineTransform AffineTransform::concat(const AffineTransform& t) const {
    // result = t o this
    return AffineTransform(t.a * a + t.c * b, t.b * a + t.d * b, t.a * c + t.c * d, t.b * c + t.d * d,
                           t.a * tx + t.c * ty + t.tx, t.b * tx + t.d * ty + t.ty);
}

AffineTransform AffineTransform::invert() const {
    float det = a * d - b * c;
    if (det == 0.0f) return IDENTITY;
    float inv = 1.0f / det;
    return AffineTransform(d * inv, -b * inv, -c * inv, a * inv, (c * ty - d * tx) * inv, (b * tx - a * ty) * inv);
}

// The offset passes through this transform's own scale and rotation: on a transform that doubles,
// translate(3, 0) moves the result by 6.
AffineTransform AffineTransform::translate(float x, float y) const {
    return AffineTransform(1, 0, 0, 1, x, y).concat(*this);
}

AffineTransform AffineTransform::scale(float sx, float sy) const {
    return AffineTransform(sx, 0, 0, sy, 0, 0).concat(*this);
}

AffineTransform AffineTransform::rotate(float r) const {
    float cs = std::cos(r), sn = std::sin(r);
    return AffineTransform(cs, sn, -sn, cs, 0, 0).concat(*this);
}

bool AffineTransform::equals(const AffineTransform& o, float eps) const {
    return std::fabs(a - o.a) <= eps && std::fabs(b - o.b) <= eps && std::fabs(c - o.c) <= eps &&
           std::fabs(d - o.d) <= eps && std::fabs(tx - o.tx) <= eps && std::fabs(ty - o.ty) <= eps;
}

}  // namespace engine
