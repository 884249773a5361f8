// The start-up steps that connect the game to its online side, run by GameApplication:
//
//  - the deployment values (server address, request key, script signing key, log host)
//    from <data dir>/values.conf, or the file given with --values, into the app
//    information's value table; --server URL then sets server_url and chooses the
//    network backend for the run;
//  - crash reporting: the note of an earlier run's crash is taken and the handler is
//    installed before anything else can fault; once the scripts run, the note goes to
//    logic.Online report("crash", text), and each refused script update to
//    report("script_refused", name);
//  - the `online` object of the run report (--report), from logic.Online getFigures.
//
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace engine {
class Value;
}

namespace onlinestartup {

// File name of the default values file inside the data directory.
constexpr const char* kValuesFileName = "values.conf";

// Loads the values: `valuesFile` when given (a file that cannot be read is an error),
// else <writable>/values.conf when it exists (missing is fine). Then, when `serverUrl` is
// not empty, server_url = serverUrl (without a trailing '/') and script_backend =
// "network". Lines that are not key=value are skipped with a warning naming the line;
// a key value that is not 64 hex digits is warned about (never logged). False with a
// message in `error` for an unreadable --values file or a server address that is not
// http(s).
bool loadDeploymentValues(const std::string& valuesFile, const std::string& serverUrl, std::string* error);

// True for "http://host..." and "https://host..." with a host part and no whitespace.
bool isServerUrl(const std::string& url);

// How the start-up reaches the scripts; unset, LuaBridge::callFunc. Tests install fakes.
using ScriptCaller = std::function<std::string(const std::string& module, const std::string& function,
                                               const std::vector<engine::Value>& args)>;
void setScriptCaller(ScriptCaller caller);

// Takes an earlier run's crash note and installs the crash handler. The note waits for
// sendStartupReports.
void installCrashReporting();
// The note taken by installCrashReporting ("" when none or already sent).
const std::string& pendingCrashNote();

// After the scripts started: the crash note and the refused script updates go to
// logic.Online report. Returns how many reports were handed over.
int sendStartupReports();

// Sets the report's "online" object (backend, player_id, scores_sent, scores_acked,
// scores_queued, last_rank_week) from logic.Online getFigures. When the scripts do not
// answer, the backend comes from the values, the counts are 0, player_id 0,
// last_rank_week -1, and "error" says why.
void publishOnlineReport();

}  // namespace onlinestartup
