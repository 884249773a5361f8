// The engine's clock: game code asks it for "now" (seconds since 1970) instead of the
// system, so the headless host can drive a simulated clock frame by frame and tests get
// repeatable times. The default clock is the system's wall clock.
#pragma once

namespace engine {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since 1970-01-01 UTC (with fractions).
    virtual double time() const = 0;

    // The clock in use. Never null.
    static Clock* get();
    // Replaces the clock in use (not owned; the caller keeps it alive while installed).
    // Passing nullptr puts the system clock back.
    static void set(Clock* clock);
    // Shorthand for get()->time().
    static double now();
};

class SystemClock : public Clock {
public:
    double time() const override;
};

// A clock that only moves when told to. The headless host advances it by each frame's dt.
class SimulatedClock : public Clock {
public:
    explicit SimulatedClock(double start = 1.7e9) : _now(start) {}
    double time() const override { return _now; }
    void setTime(double t) { _now = t; }
    void advance(double seconds) { _now += seconds; }

private:
    double _now;
};

}  // namespace engine
