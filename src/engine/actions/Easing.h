// Easing curves as pure functions of t in [0, 1]; each maps 0 to 0 and 1 to 1.
// Back and elastic overshoot in between. The EaseXxx actions wrap these.
#pragma once

namespace engine::easing {

float linear(float t);

float sineIn(float t);
float sineOut(float t);
float sineInOut(float t);

float quadIn(float t);
float quadOut(float t);
float quadInOut(float t);

// t^rate and friends (the generic EaseIn / EaseOut / EaseInOut).
float powIn(float t, float rate);
float powOut(float t, float rate);
float powInOut(float t, float rate);

float expoIn(float t);
float expoOut(float t);
float expoInOut(float t);

// period: length of one oscillation in t (0.3 is the usual).
float elasticIn(float t, float period = 0.3f);
float elasticOut(float t, float period = 0.3f);
float elasticInOut(float t, float period = 0.3f);

float bounceIn(float t);
float bounceOut(float t);
float bounceInOut(float t);

// Overshoot factor 1.70158 (about 10% past the ends).
float backIn(float t);
float backOut(float t);
float backInOut(float t);

}  // namespace engine::easing
