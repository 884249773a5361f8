#include "engine/base/FrameTimes.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
constexpr double kLowestMs = 0.001;  // 1 microsecond
constexpr double kRatio = 1.01;      // each bucket 1 % wider than the last
const double kLogRatio = std::log(kRatio);
// Buckets up to 100 s: ln(1e8) / ln(1.01) ~ 1851.
const int kBuckets = static_cast<int>(std::ceil(std::log(100000.0 / kLowestMs) / std::log(kRatio))) + 1;

// The nearest-rank index (0-based) of percentile p among n samples.
long long rankIndex(double p, long long n) {
    p = std::clamp(p, 0.0, 100.0);
    long long rank = static_cast<long long>(std::ceil(p / 100.0 * static_cast<double>(n)));
    return std::clamp(rank, 1LL, n) - 1;
}
}  // namespace

FrameTimes::FrameTimes() : _buckets(static_cast<size_t>(kBuckets), 0) {}

int FrameTimes::bucketOf(double ms) {
    if (!(ms > kLowestMs)) return 0;
    const int b = static_cast<int>(std::log(ms / kLowestMs) / kLogRatio);
    return std::min(b, kBuckets - 1);
}

void FrameTimes::add(double ms) {
    if (!(ms >= 0.0)) ms = 0.0;  // negative or NaN: a clock that stepped back
    ++_buckets[static_cast<size_t>(bucketOf(ms))];
    if (_count == 0) {
        _min = _max = ms;
    } else {
        _min = std::min(_min, ms);
        _max = std::max(_max, ms);
    }
    ++_count;
    _sum += ms;
}

void FrameTimes::clear() {
    std::fill(_buckets.begin(), _buckets.end(), 0u);
    _count = 0;
    _sum = _min = _max = 0.0;
}

double FrameTimes::percentile(double p) const {
    if (_count == 0) return 0.0;
    const long long want = rankIndex(p, _count);
    // The smallest and the largest sample are known exactly.
    if (want == 0) return _min;
    if (want == _count - 1) return _max;
    long long seen = 0;
    for (int b = 0; b < kBuckets; ++b) {
        seen += _buckets[static_cast<size_t>(b)];
        if (seen > want) {
            // The bucket covers [low, low * ratio); its geometric middle is within half a
            // percent of any value in it.
            const double mid = kLowestMs * std::exp((b + 0.5) * kLogRatio);
            return std::clamp(mid, _min, _max);
        }
    }
    return _max;
}

Value percentileFigures(const FrameTimes& times) {
    ValueMap m;
    m["p50"] = Value(times.percentile(50));
    m["p99"] = Value(times.percentile(99));
    return Value(m);
}

void CountHistogram::add(long value) {
    if (value < 0) value = 0;
    if (static_cast<size_t>(value) >= _counts.size()) _counts.resize(static_cast<size_t>(value) + 1, 0);
    ++_counts[static_cast<size_t>(value)];
    ++_count;
}

long CountHistogram::percentile(double p) const {
    if (_count == 0) return 0;
    const long long want = rankIndex(p, _count);
    long long seen = 0;
    for (size_t v = 0; v < _counts.size(); ++v) {
        seen += _counts[v];
        if (seen > want) return static_cast<long>(v);
    }
    return max();
}

}  // namespace engine
