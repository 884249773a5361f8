// The save records' analytics reports (coins and items gained), sent upwards through a hook.
//
// Analytics lives in the bridge, above the save records, so they cannot call it directly. The
// bridge installs the reporter at start-up (installBridgeHooks). Reports made before that, such
// as the first run's default coins, wait in a short queue and are handed over, in order, when
// the reporter arrives. Main thread only.
#pragma once

#include <functional>
#include <string>

namespace persist {

// The kinds and fields are AudioHelper::talkingdata's (6: coins gained, 7: item gained).
using AnalyticsReporter = std::function<void(int kind, int a, int b, int c, const std::string& name)>;

// Installs (or, with an empty function, removes) the reporter, then hands it the queued reports.
void setAnalyticsReporter(AnalyticsReporter reporter);

// Sends one report, or queues it while no reporter is installed (at most kQueuedReports; later
// ones are dropped until a reporter arrives).
void reportAnalytics(int kind, int a, int b, int c, const std::string& name);

constexpr int kQueuedReports = 64;

}  // namespace persist
