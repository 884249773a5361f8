// 2D geometry: Vec2 (points and vectors), Size, Rect and AffineTransform.
//
// Engine points have their origin at the bottom left with y up. Angles given to nodes and
// actions are in degrees, clockwise positive (as on screen); helpers below say which.
#pragma once

#include <cmath>

namespace engine {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}

    constexpr Vec2 operator+(const Vec2& o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(const Vec2& o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator-() const { return {-x, -y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
    Vec2& operator+=(const Vec2& o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    Vec2& operator-=(const Vec2& o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    Vec2& operator*=(float s) {
        x *= s;
        y *= s;
        return *this;
    }
    constexpr bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const Vec2& o) const { return !(*this == o); }

    bool equals(const Vec2& o) const { return fuzzyEquals(o, 1e-5f); }
    bool fuzzyEquals(const Vec2& o, float var) const { return std::fabs(x - o.x) <= var && std::fabs(y - o.y) <= var; }
    void set(float x_, float y_) {
        x = x_;
        y = y_;
    }
    void setZero() { x = y = 0.0f; }
    bool isZero() const { return x == 0.0f && y == 0.0f; }

    float length() const { return std::sqrt(x * x + y * y); }
    float lengthSquared() const { return x * x + y * y; }
    float distance(const Vec2& o) const { return (*this - o).length(); }
    float distanceSquared(const Vec2& o) const { return (*this - o).lengthSquared(); }
    float dot(const Vec2& o) const { return x * o.x + y * o.y; }
    float cross(const Vec2& o) const { return x * o.y - y * o.x; }
    Vec2 getNormalized() const;  // zero stays zero
    void normalize() { *this = getNormalized(); }
    Vec2 getPerp() const { return {-y, x}; }
    Vec2 getMidpoint(const Vec2& o) const { return {(x + o.x) * 0.5f, (y + o.y) * 0.5f}; }
    Vec2 lerp(const Vec2& to, float t) const { return *this + (to - *this) * t; }
    // Angle of the vector in radians, counter-clockwise from +x.
    float getAngle() const { return std::atan2(y, x); }
    // Rotated counter-clockwise by `radians` about `pivot`.
    Vec2 rotateByAngle(const Vec2& pivot, float radians) const;
    static Vec2 forAngle(float radians) { return {std::cos(radians), std::sin(radians)}; }

    static const Vec2 ZERO;
    static const Vec2 ONE;
    static const Vec2 ANCHOR_MIDDLE;
    static const Vec2 ANCHOR_BOTTOM_LEFT;
    static const Vec2 ANCHOR_TOP_LEFT;
    static const Vec2 ANCHOR_BOTTOM_RIGHT;
    static const Vec2 ANCHOR_TOP_RIGHT;
    static const Vec2 ANCHOR_MIDDLE_LEFT;
    static const Vec2 ANCHOR_MIDDLE_RIGHT;
    static const Vec2 ANCHOR_MIDDLE_TOP;
    static const Vec2 ANCHOR_MIDDLE_BOTTOM;
};

inline Vec2 operator*(float s, const Vec2& v) { return v * s; }
using Point = Vec2;

struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
};

struct Size {
    float width = 0.0f;
    float height = 0.0f;

    constexpr Size() = default;
    constexpr Size(float w, float h) : width(w), height(h) {}
    explicit constexpr Size(const Vec2& v) : width(v.x), height(v.y) {}

    constexpr Size operator+(const Size& o) const { return {width + o.width, height + o.height}; }
    constexpr Size operator-(const Size& o) const { return {width - o.width, height - o.height}; }
    constexpr Size operator*(float s) const { return {width * s, height * s}; }
    constexpr Size operator/(float s) const { return {width / s, height / s}; }
    constexpr bool operator==(const Size& o) const { return width == o.width && height == o.height; }
    constexpr bool operator!=(const Size& o) const { return !(*this == o); }
    bool equals(const Size& o) const {
        return std::fabs(width - o.width) <= 1e-5f && std::fabs(height - o.height) <= 1e-5f;
    }
    void setSize(float w, float h) {
        width = w;
        height = h;
    }
    explicit operator Vec2() const { return {width, height}; }

    static const Size ZERO;
};

struct Rect {
    Vec2 origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
    constexpr Rect(const Vec2& o, const Size& s) : origin(o), size(s) {}

    void setRect(float x, float y, float w, float h) {
        origin.set(x, y);
        size.setSize(w, h);
    }
    float getMinX() const { return origin.x; }
    float getMidX() const { return origin.x + size.width * 0.5f; }
    float getMaxX() const { return origin.x + size.width; }
    float getMinY() const { return origin.y; }
    float getMidY() const { return origin.y + size.height * 0.5f; }
    float getMaxY() const { return origin.y + size.height; }
    Vec2 getCenter() const { return {getMidX(), getMidY()}; }

    bool equals(const Rect& o) const { return origin.equals(o.origin) && size.equals(o.size); }
    bool operator==(const Rect& o) const { return origin == o.origin && size == o.size; }
    // Closed on all edges: a point on the border is inside.
    bool containsPoint(const Vec2& p) const;
    // Touching edges do not count as intersecting.
    bool intersectsRect(const Rect& o) const;
    bool intersectsCircle(const Vec2& center, float radius) const;
    // Smallest rect holding both.
    Rect unionWithRect(const Rect& o) const;
    // Overlap of both; a zero rect when they do not overlap.
    Rect intersection(const Rect& o) const;
    void merge(const Rect& o) { *this = unionWithRect(o); }

    static const Rect ZERO;
};

// The axis-aligned bounding box of four points (a quad's corners, in any order).
Rect boundingRect(const Vec2 (&corners)[4]);

// x' = a*x + c*y + tx,  y' = b*x + d*y + ty
struct AffineTransform {
    float a = 1, b = 0, c = 0, d = 1;
    float tx = 0, ty = 0;

    static const AffineTransform IDENTITY;

    constexpr AffineTransform() = default;
    constexpr AffineTransform(float a_, float b_, float c_, float d_, float tx_, float ty_)
        : a(a_), b(b_), c(c_), d(d_), tx(tx_), ty(ty_) {}

    Vec2 apply(const Vec2& p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Vec2 applyToVector(const Vec2& v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
    Size applyToSize(const Size& s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
    // Axis-aligned bounding box of the transformed rect.
    Rect applyToRect(const Rect& r) const;

    // this first, then `then`: result(p) = then(this(p)).
    AffineTransform concat(const AffineTransform& then) const;
    AffineTransform invert() const;                     // identity when singular
    AffineTransform translate(float x, float y) const;  // translate first, then this
    AffineTransform scale(float sx, float sy) const;    // scale first, then this
    AffineTransform rotate(float radiansCCW) const;     // rotate first, then this
    bool equals(const AffineTransform& o, float eps = 1e-5f) const;
};

constexpr float kPi = 3.14159265358979323846f;
inline float degreesToRadians(float deg) { return deg * kPi / 180.0f; }
inline float radiansToDegrees(float rad) { return rad * 180.0f / kPi; }
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace engine
