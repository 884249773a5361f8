// The process's resident memory, for the run report. Linux reads /proc/self; elsewhere
// both calls answer 0.
#pragma once

namespace engine {

// Resident set size now, in kilobytes.
long residentKb();
// The highest resident set size of the process so far (VmHWM), in kilobytes.
long peakResidentKb();

// Start, peak, end and one chosen moment of a run's resident memory: the host samples it now
// and then (sampling reads a small /proc file: not every frame).
struct ResidentSamples {
    long startKb = 0, endKb = 0, markKb = 0;
    bool marked = false;
    void start() { startKb = endKb = residentKb(); }
    void sample() { endKb = residentKb(); }
    void mark() {
        sample();
        markKb = endKb;
        marked = true;
    }
    // Puts {start, peak, end[, <markName>]} in megabytes under `name` in the engine Report.
    void fillReport(const char* name, const char* markName) const;
};

}  // namespace engine
