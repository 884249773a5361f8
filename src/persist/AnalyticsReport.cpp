/*
 * Passes each report straight to the installed reporter, or holds it in one function-local state
 * until a reporter arrives.
 */
#include "persist/AnalyticsReport.h"

#include <utility>
#include <vector>

namespace persist {
namespace {

struct Report {
    int kind, a, b, c;
    std::string name;
};

struct State {
    AnalyticsReporter reporter;
    std::vector<Report> queued;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

void setAnalyticsReporter(AnalyticsReporter reporter) {
    State& s = state();
    s.reporter = std::move(reporter);
    if (!s.reporter) return;
    // Swapping empties the shared queue before the first call, so a later installation, even one
    // made from inside the reporter, does not deliver these reports again.
    std::vector<Report> queued;
    queued.swap(s.queued);
    for (const Report& r : queued) s.reporter(r.kind, r.a, r.b, r.c, r.name);
}

void reportAnalytics(int kind, int a, int b, int c, const std::string& name) {
    State& s = state();
    if (s.reporter) {
        s.reporter(kind, a, b, c, name);
        return;
    }
    if (s.queued.size() < static_cast<size_t>(kQueuedReports)) s.queued.push_back({kind, a, b, c, name});
}

}  // namespace persist
