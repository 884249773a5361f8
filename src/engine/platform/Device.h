// Device: the accelerometer switch (and a few device facts). Hosts inject samples through
// Director::queueAcceleration; they are delivered only while the accelerometer is enabled.
#pragma once

namespace engine {

class Device {
public:
    static void setAccelerometerEnabled(bool enabled);
    static bool isAccelerometerEnabled();
    // Seconds between samples the game would like (hosts may use it to pace injection).
    static void setAccelerometerInterval(float seconds);
    static float getAccelerometerInterval();
    static int getDPI();
    static void setKeepScreenOn(bool on);
    static bool isKeepScreenOn();
    // Back to defaults (tests).
    static void reset();
};

}  // namespace engine
