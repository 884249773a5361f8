// FrameTimes: the distribution of a run's frame times (or any positive durations) in a fixed
// amount of memory, and the one percentile routine both hosts report with.
//
// Samples go into logarithmic buckets, each 1 % wider than the one below, from 1 microsecond
// to 100 seconds (anything outside lands in the first or last bucket); the exact count, sum,
// minimum and maximum are kept beside them. A percentile is the nearest-rank sample (the
// ceil(p/100 * n)-th smallest), given as the geometric middle of its bucket and clamped to
// the exact minimum and maximum: within 0.5 % of the true value, whatever the run's length.
// A list of every frame would be exact but grows by one entry per frame; a sampled
// reservoir is bounded too, but its tail percentiles move from run to run.
//
// About 7 KB, whatever the count. Not thread-safe.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/Value.h"

namespace engine {

class FrameTimes {
public:
    FrameTimes();

    void add(double ms);
    void clear();

    long long count() const { return _count; }
    double totalMs() const { return _sum; }
    double minMs() const { return _count ? _min : 0.0; }
    double maxMs() const { return _count ? _max : 0.0; }
    double meanMs() const { return _count ? _sum / static_cast<double>(_count) : 0.0; }
    // Nearest-rank percentile, p in [0, 100] (clamped); 0 when nothing was added.
    double percentile(double p) const;

private:
    static int bucketOf(double ms);
    std::vector<uint32_t> _buckets;
    long long _count = 0;
    double _sum = 0.0, _min = 0.0, _max = 0.0;
};

// {"p50": .., "p99": ..} of a distribution, as the run report gives it.
Value percentileFigures(const FrameTimes& times);

// Exact distribution of small non-negative counts (draw calls per frame): one counter per
// value seen, so memory follows the largest value, not the number of frames.
class CountHistogram {
public:
    void add(long value);
    long long count() const { return _count; }
    long max() const { return _count ? static_cast<long>(_counts.size()) - 1 : 0; }
    // Nearest-rank percentile, p in [0, 100]; 0 when nothing was added.
    long percentile(double p) const;

private:
    std::vector<long long> _counts;
    long long _count = 0;
};

}  // namespace engine
