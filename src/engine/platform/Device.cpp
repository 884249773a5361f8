/*
 * Keeps three process-wide settings in file-local variables that the static accessors read and
 * write. The reset values repeat the initialisers, so a changed default must be changed in both
 * places. A zero or negative interval leaves the earlier one standing.
 */
#include "engine/platform/Device.h"

namespace engine {

namespace {
bool g_accelerometer = false;
float g_accelInterval = 1.0f / 60.0f;
bool g_keepScreenOn = false;
}  // namespace

void Device::setAccelerometerEnabled(bool e) { g_accelerometer = e; }
bool Device::isAccelerometerEnabled() { return g_accelerometer; }
void Device::setAccelerometerInterval(float s) {
    if (s > 0) g_accelInterval = s;
}
float Device::getAccelerometerInterval() { return g_accelInterval; }
int Device::getDPI() { return 320; }
void Device::setKeepScreenOn(bool on) { g_keepScreenOn = on; }
bool Device::isKeepScreenOn() { return g_keepScreenOn; }
void Device::reset() {
    g_accelerometer = false;
    g_accelInterval = 1.0f / 60.0f;
    g_keepScreenOn = false;
}

}  // namespace engine
