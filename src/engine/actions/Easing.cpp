/*
 * Maps linear progress t, from 0 to 1, to eased progress with the same ends. The functions keep no
 * state. The In forms start slowly, the Out forms end slowly, and the InOut forms join two
 * half-size curves at 0.5. Elastic and back curves leave the 0 to 1 range on the way, so callers
 * must accept such values.
 */
#include "engine/actions/Easing.h"

#include <cmath>

namespace engine::easing {

namespace {
constexpr float kPi = 3.14159265358979323846f;
constexpr float kBack = 1.70158f;
}  // namespace

float linear(float t) { return t; }

float sineIn(float t) { return 1.0f - std::cos(t * kPi / 2); }
float sineOut(float t) { return std::sin(t * kPi / 2); }
float sineInOut(float t) { return -0.5f * (std::cos(kPi * t) - 1.0f); }

float quadIn(float t) { return t * t; }
float quadOut(float t) { return 1.0f - (1.0f - t) * (1.0f - t); }
// The halves meet at 0.5 and mirror each other: 0.25 gives 0.125 and 0.75 gives 0.875.
float quadInOut(float t) { return t < 0.5f ? 2 * t * t : 1.0f - 2 * (1.0f - t) * (1.0f - t); }

float powIn(float t, float rate) { return std::pow(t, rate); }
// The rate-based ease-out bends the curve the other way: t^(1/rate).
float powOut(float t, float rate) { return rate == 0 ? 1.0f : std::pow(t, 1.0f / rate); }
float powInOut(float t, float rate) {
    t *= 2;
    if (t < 1) return 0.5f * std::pow(t, rate);
    return 1.0f - 0.5f * std::pow(2.0f - t, rate);
}

// The exponential curves jump by 2^-10 at their flat end; the ends are pinned exactly.
float expoIn(float t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    return std::pow(2.0f, 10.0f * (t - 1.0f));
}
float expoOut(float t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    return 1.0f - std::pow(2.0f, -10.0f * t);
}
float expoInOut(float t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    if (t < 0.5f) return 0.5f * std::pow(2.0f, 10.0f * (2 * t - 1));
    return 0.5f * (2.0f - std::pow(2.0f, -10.0f * (2 * t - 1)));
}

float elasticIn(float t, float p) {
    if (t <= 0 || t >= 1) return t <= 0 ? 0.0f : 1.0f;
    if (p <= 0) p = 0.3f;
    // A quarter-period shift puts the sine at -1 when u = 0, so the curve arrives exactly at 1.
    float s = p / 4;
    float u = t - 1;
    return -std::pow(2.0f, 10 * u) * std::sin((u - s) * 2 * kPi / p);
}
float elasticOut(float t, float p) {
    if (t <= 0 || t >= 1) return t <= 0 ? 0.0f : 1.0f;
    if (p <= 0) p = 0.3f;
    float s = p / 4;
    return std::pow(2.0f, -10 * t) * std::sin((t - s) * 2 * kPi / p) + 1.0f;
}
float elasticInOut(float t, float p) {
    if (t <= 0 || t >= 1) return t <= 0 ? 0.0f : 1.0f;
    if (p <= 0) p = 0.3f * 1.5f;
    float s = p / 4;
    float u = 2 * t - 1;
    if (u < 0) return -0.5f * std::pow(2.0f, 10 * u) * std::sin((u - s) * 2 * kPi / p);
    return 0.5f * std::pow(2.0f, -10 * u) * std::sin((u - s) * 2 * kPi / p) + 1.0f;
}

float bounceOut(float t) {
    // Four arcs of one parabola. Since 7.5625 is 2.75 squared, each arc touches 1 where it meets
    // the next; the added constants are the low points, 0.75, 0.9375 and 0.984375.
    if (t < 1 / 2.75f) return 7.5625f * t * t;
    if (t < 2 / 2.75f) {
        t -= 1.5f / 2.75f;
        return 7.5625f * t * t + 0.75f;
    }
    if (t < 2.5f / 2.75f) {
        t -= 2.25f / 2.75f;
        return 7.5625f * t * t + 0.9375f;
    }
    t -= 2.625f / 2.75f;
    return 7.5625f * t * t + 0.984375f;
}
float bounceIn(float t) { return 1.0f - bounceOut(1.0f - t); }
float bounceInOut(float t) {
    if (t < 0.5f) return 0.5f * bounceIn(2 * t);
    return 0.5f * bounceOut(2 * t - 1) + 0.5f;
}

// Dips to about -0.1 near t = 0.42 before rising to 1.
float backIn(float t) { return t * t * ((kBack + 1) * t - kBack); }
float backOut(float t) {
    t -= 1;
    return t * t * ((kBack + 1) * t + kBack) + 1;
}
float backInOut(float t) {
    // Each half is scaled by 0.5, which would halve the overshoot; the larger constant brings it
    // back to about 0.1.
    const float s = kBack * 1.525f;
    t *= 2;
    if (t < 1) return 0.5f * (t * t * ((s + 1) * t - s));
    t -= 2;
    return 0.5f * (t * t * ((s + 1) * t + s) + 2);
}

}  // namespace engine::easing
