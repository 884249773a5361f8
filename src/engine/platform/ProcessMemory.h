// The process's resident memory, for the run report. Linux reads /proc/self; elsewhere
// both calls answer 0.
#pragma once

namespace engine {

// Hands the heap's free pages back to the system (glibc's malloc_trim; nothing elsewhere).
// Freed picture pixels sit in the middle of the heap, where glibc does not return them by
// itself: a host calls this after the first frames (the pictures are uploaded and their CPU
// copies dropped) and now and then after.
void releaseFreeHeap();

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
