/*
 * Keeps one process-wide clock pointer that starts at the system clock, falls back to it on null,
 * and is read without locking.
 */
#include "engine/base/Clock.h"

#include <chrono>

namespace engine {

namespace {
SystemClock g_systemClock;
Clock* g_clock = &g_systemClock;
}  // namespace

Clock* Clock::get() { return g_clock; }
void Clock::set(Clock* clock) { g_clock = clock ? clock : &g_systemClock; }
double Clock::now() { return g_clock->time(); }

double SystemClock::time() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace engine
