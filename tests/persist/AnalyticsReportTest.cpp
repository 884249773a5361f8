// The save records' analytics hook: reports made before the bridge installs its reporter are
// kept (up to a limit) and handed over in order; afterwards they go straight through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "persist/AnalyticsReport.h"

namespace {

struct Seen {
    std::vector<std::string> lines;
    persist::AnalyticsReporter reporter() {
        return [this](int kind, int a, int b, int c, const std::string& name) {
            lines.push_back(std::to_string(kind) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                            std::to_string(c) + " " + name);
        };
    }
};

class AnalyticsReportTest : public ::testing::Test {
protected:
    void SetUp() override { persist::setAnalyticsReporter(nullptr); }
    // Leaves no queued reports and no reporter of this test behind.
    void TearDown() override {
        persist::setAnalyticsReporter([](int, int, int, int, const std::string&) {});
        persist::setAnalyticsReporter(nullptr);
    }
};

}  // namespace

TEST_F(AnalyticsReportTest, ReportsBeforeTheReporterArriveInOrder) {
    persist::reportAnalytics(6, 10, 0, 0, "");
    persist::reportAnalytics(7, 2, 5, 0, "wangge");
    Seen seen;
    persist::setAnalyticsReporter(seen.reporter());
    persist::reportAnalytics(6, 3, 0, 0, "");
    EXPECT_EQ(seen.lines, (std::vector<std::string>{"6 10 0 0 ", "7 2 5 0 wangge", "6 3 0 0 "}));

    // Handed over once: a second reporter does not see them again.
    Seen later;
    persist::setAnalyticsReporter(later.reporter());
    EXPECT_TRUE(later.lines.empty());
}

TEST_F(AnalyticsReportTest, QueueKeepsTheFirstReportsUpToItsLimit) {
    for (int i = 0; i < persist::kQueuedReports + 10; ++i) persist::reportAnalytics(6, i, 0, 0, "");
    Seen seen;
    persist::setAnalyticsReporter(seen.reporter());
    ASSERT_EQ(seen.lines.size(), static_cast<size_t>(persist::kQueuedReports));
    EXPECT_EQ(seen.lines.front(), "6 0 0 0 ");
    EXPECT_EQ(seen.lines.back(), "6 " + std::to_string(persist::kQueuedReports - 1) + " 0 0 ");
}

TEST_F(AnalyticsReportTest, RemovedReporterQueuesAgain) {
    Seen first;
    persist::setAnalyticsReporter(first.reporter());
    persist::setAnalyticsReporter(nullptr);
    persist::reportAnalytics(11, 0, 0, 0, "p1");
    EXPECT_TRUE(first.lines.empty());
    Seen second;
    persist::setAnalyticsReporter(second.reporter());
    EXPECT_EQ(second.lines, (std::vector<std::string>{"11 0 0 0 p1"}));
}
