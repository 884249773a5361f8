// The run report's frame figures: the bounded frame-time histogram against exact
// nearest-rank percentiles, the exact count histogram, and report providers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/base/FrameTimes.h"
#include "engine/base/Report.h"

using namespace engine;

namespace {

double exactPercentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    long long rank = static_cast<long long>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
    rank = std::clamp<long long>(rank, 1, static_cast<long long>(v.size()));
    return v[static_cast<size_t>(rank - 1)];
}

std::vector<double> series(const std::string& kind) {
    std::vector<double> v;
    if (kind == "one frame") v = {0.7};
    if (kind == "steady 60 Hz") v.assign(1000, 16.667);
    if (kind == "two values") {
        v.assign(60, 0.02);
        v.insert(v.end(), 40, 3.5);
    }
    if (kind == "spread") {
        // Fast frames with a long tail of slow ones, out of order.
        for (int i = 0; i < 5000; ++i) v.push_back(0.01 + 0.002 * ((i * 7919) % 5000));
        for (int i = 0; i < 60; ++i) v.push_back(40.0 + i);
    }
    if (kind == "beyond the range") v = {0.0, 1e-7, 5e5, 2.0};
    return v;
}

TEST(FrameTimesTest, PercentilesStayWithinHalfAPercentOfTheExactOnes) {
    for (const char* kind : {"one frame", "steady 60 Hz", "two values", "spread", "beyond the range"}) {
        const std::vector<double> v = series(kind);
        FrameTimes t;
        for (double ms : v) t.add(ms);
        EXPECT_EQ(t.count(), static_cast<long long>(v.size())) << kind;
        // The ends are the exact minimum and maximum.
        EXPECT_EQ(t.percentile(0), *std::min_element(v.begin(), v.end())) << kind;
        EXPECT_EQ(t.percentile(100), *std::max_element(v.begin(), v.end())) << kind;
        for (double p : {1.0, 50.0, 90.0, 99.0, 99.9}) {
            const double want = exactPercentile(v, p);
            if (want < 0.001 || want > 1e5) continue;  // outside the buckets: only the ends are exact
            EXPECT_NEAR(t.percentile(p), want, want * 0.005) << kind << " p" << p;
        }
    }
}

TEST(FrameTimesTest, EmptyClearedAndOddSamples) {
    FrameTimes t;
    EXPECT_EQ(t.percentile(50), 0.0);
    EXPECT_EQ(t.maxMs(), 0.0);
    t.add(-3.0);  // a clock that stepped back counts as 0
    t.add(std::nan(""));
    t.add(2.0);
    EXPECT_EQ(t.count(), 3);
    EXPECT_EQ(t.minMs(), 0.0);
    EXPECT_EQ(t.percentile(100), 2.0);
    EXPECT_NEAR(t.meanMs(), 2.0 / 3.0, 1e-12);
    t.clear();
    EXPECT_EQ(t.count(), 0);
    EXPECT_EQ(t.percentile(99), 0.0);
    const Value figures = percentileFigures(t);
    EXPECT_EQ(figures.asValueMap().at("p50").asDouble(), 0.0);
}

TEST(CountHistogramTest, MedianAndMaximumAreExact) {
    CountHistogram h;
    EXPECT_EQ(h.percentile(50), 0);
    EXPECT_EQ(h.max(), 0);
    // 15 draw calls most frames, a few menus with many more.
    for (int i = 0; i < 97; ++i) h.add(15);
    h.add(104);
    h.add(53);
    h.add(-1);  // counts as 0
    EXPECT_EQ(h.count(), 100);
    EXPECT_EQ(h.max(), 104);
    EXPECT_EQ(h.percentile(50), 15);
    EXPECT_EQ(h.percentile(0), 0);
    EXPECT_EQ(h.percentile(99), 53);
    EXPECT_EQ(h.percentile(100), 104);
}

TEST(ReportTest, ProvidersRunWhenTheReportIsRefreshedOrWritten) {
    Report* r = Report::getInstance();
    r->clear();
    int runs = 0;
    r->setProvider("test", [&] {
        ++runs;
        r->set("built", Value(runs));
    });
    r->set("other", Value(1));
    EXPECT_FALSE(r->has("built"));  // not gathered on every change or read
    EXPECT_EQ(runs, 0);
    r->refresh();
    EXPECT_EQ(r->get("built").asInt(), 1);
    const std::string path = ::testing::TempDir() + "/report-provider.json";
    ASSERT_TRUE(r->writeTo(path));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(r->get("built").asInt(), 2);
    r->clear();  // figures go, the provider stays
    r->refresh();
    EXPECT_EQ(runs, 3);
    r->setProvider("test", nullptr);
    r->refresh();
    EXPECT_EQ(runs, 3);
    r->clear();
}

}  // namespace
