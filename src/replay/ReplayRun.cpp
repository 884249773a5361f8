/*
 * Sets up one run for either playback or recording, never both: a replay request returns before
 * the recorder is reached. The destructor uninstalls both kinds without asking which was set up,
 * but only after a prepare that succeeded.
 */
#include "replay/ReplayRun.h"

#include <filesystem>

#include "replay/ReplayPlayer.h"
#include "replay/ReplayRecorder.h"

namespace plonko::replay {

bool wantsReplay(const std::map<std::string, std::string>& o) { return o.count("replay") > 0; }

RunScope::~RunScope() {
    if (!_prepared) return;
    ReplayPlayer::uninstall();
    ReplayRecorder::uninstall();
}

bool RunScope::prepare(std::map<std::string, std::string>& o, const std::string& dataDir, std::string& error,
                       std::string& warning) {
    if (wantsReplay(o)) {
        const std::string path = o["replay"];
        Replay replay;
        if (path.empty()) {
            error = "--replay needs a file";
            return false;
        }
        if (!readReplayFile(path, replay, error)) return false;
        if (replay.games.empty()) {
            error = path + " holds no game";
            return false;
        }
        // These are erased from the caller's own map, so the host must read its options after this
        // call. The record option goes too, since no recorder is installed here.
        for (const char* own : {"autoplay", "scene", "level", "record"}) o.erase(own);
        ReplayPlayer* player = ReplayPlayer::install(replay);
        warning = player->buildWarning();
        _replaying = true;
        _prepared = true;
        return true;
    }
    ReplayRecorder::Options ro;
    // An empty data directory leaves replaysDir empty, which turns off the per-game files.
    if (!dataDir.empty()) ro.replaysDir = (std::filesystem::path(dataDir) / "replays").string();
    auto rec = o.find("record");
    if (rec != o.end()) ro.recordPath = rec->second;
    if (!ReplayRecorder::install(ro, error)) return false;
    _prepared = true;
    return true;
}

}  // namespace plonko::replay
