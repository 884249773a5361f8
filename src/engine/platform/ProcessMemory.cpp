/*
 * Reads the process's memory figures from the /proc text files and puts a run's samples into the
 * report. A figure that cannot be read comes out as 0, so callers need no error path.
 */
#include "engine/platform/ProcessMemory.h"

#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/Report.h"

namespace engine {

void releaseFreeHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

long residentKb() {
#ifdef __linux__
    // statm: size resident shared ... in pages.
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    long size = 0, resident = 0;
    const int n = std::fscanf(f, "%ld %ld", &size, &resident);
    std::fclose(f);
    if (n != 2) return 0;
    // statm counts pages: with 4096-byte pages, 5000 resident pages are 5000 * 4 = 20000 kB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
#else
    return 0;
#endif
}

long peakResidentKb() {
#ifdef __linux__
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            // strtol skips the blanks after the label and stops at the unit.
            kb = std::strtol(line + 6, nullptr, 10);
            break;
        }
    std::fclose(f);
    return kb;
#else
    return 0;
#endif
}

void ResidentSamples::fillReport(const char* name, const char* markName) const {
    // Rounds to one decimal: 1536 kB / 102.4 is 15, which gives 1.5 MB.
    auto mb = [](long kb) { return Value(std::round(kb / 102.4) / 10.0); };
    ValueMap m;
    m["start"] = mb(startKb);
    m["peak"] = mb(peakResidentKb());
    m["end"] = mb(endKb);
    if (marked && markName) m[markName] = mb(markKb);
    Report::getInstance()->set(name, Value(m));
}

}  // namespace engine
