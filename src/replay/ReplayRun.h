// Replays in a run of the programs (the desktop game and the --headless runner).
//
// RunScope prepares the run from its launch options and undoes it when it goes:
//   - with "replay" FILE: reads the file and installs a ReplayPlayer; the options that would
//     start games of their own ("autoplay", "scene", "level") are dropped, since the replay
//     brings its games. The host runs the replay in a throwaway data directory, so that
//     watching a game changes none of the player's saves.
//   - otherwise: installs a ReplayRecorder that keeps every game under <dataDir>/replays/
//     and, with "record" FILE, writes the run's games to FILE as well.
// The scope must outlive the host, so that a game still running when the host tears the
// scenes down is written to its end.
#pragma once

#include <map>
#include <string>

namespace plonko::replay {

class RunScope {
public:
    RunScope() = default;
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

    // False with a message when the replay cannot be read or the record file not written.
    // `warning` is set (and the replay still plays) when the replay comes from another build.
    bool prepare(std::map<std::string, std::string>& launchOptions, const std::string& dataDir, std::string& error,
                 std::string& warning);
    bool replaying() const { return _replaying; }

private:
    bool _replaying = false;
    bool _prepared = false;
};

// True when the launch options ask for a replay.
bool wantsReplay(const std::map<std::string, std::string>& launchOptions);

}  // namespace plonko::replay
