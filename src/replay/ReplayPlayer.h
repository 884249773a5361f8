// ReplayPlayer: plays recorded games back through the game's own input paths.
//
// The host calls beforeFrame() before every frame it runs. The player starts each recorded
// game in turn the way it started when it was recorded (the same save records, switches,
// frame size, random state and fade), queues the recorded touches, keys and accelerometer
// samples on the director for the frames they were dispatched in, gives the recorded frame
// deltas, reseeds and background switches, and at the end of each game compares its score,
// rows, pieces, end and state hash with what the recording stored. The player's own inputs
// are the host's to drop (the hosts queue none while a replay runs).
//
// Games are checked, not trusted: a game that does not end when the recording did, uses an
// item the recording did not, or asks for a reseed the recording does not have, is
// reported as not matching at the first frame it strays (`divergedAt`).
//
// A replay of another build plays with a warning (buildWarning()). Main thread only; one
// player at a time, installed as the play scene's observer.
#pragma once

#include <string>
#include <vector>

#include "play/PlayObserver.h"
#include "replay/ReplayFormat.h"

namespace plonko::replay {

class ReplayPlayer : public PlayObserver {
public:
    struct Result {
        int score = 0, rowsCleared = 0, piecesDropped = 0;
        std::string stateHash;
        std::string how;  // "over", "left", "quit" or "cut" (the recording stops early)
        uint32_t frames = 0;
        bool matches = false;
        long divergedAt = -1;  // first frame where the game strayed from the recording
        std::string note;      // why it does not match
    };

    // Installs a player of `replay` as the play scene's observer (replacing any observer).
    static ReplayPlayer* install(const Replay& replay);
    static void uninstall();
    static ReplayPlayer* instance();

    // Before each frame: starts the next game when one is due, applies and queues what the
    // recording has for the coming frame. Returns that frame's delta time.
    float beforeFrame();
    bool finished() const { return _index >= _replay.games.size(); }
    // Every game complete and matching.
    bool matches() const;
    const std::vector<Result>& results() const { return _results; }
    // Empty when the replay was recorded by this build.
    std::string buildWarning() const;
    // The frame size the game in play was recorded at (hosts keep it whatever the window).
    bool viewSize(float& w, float& h) const;
    // Puts replay_matches, state_hash, score, rows_cleared, pieces_dropped (over the games
    // played) and replay_games into the run report.
    void fillReport() const;

    void gameCreated(HelloWorld* scene) override;
    void gameEntered(HelloWorld* scene) override;
    void itemUsed(HelloWorld* scene, Item item) override;
    void clockSeed(HelloWorld* scene, bool& reseed, long& seed) override;
    void gameEnded(HelloWorld* scene, End how) override;

private:
    explicit ReplayPlayer(const Replay& replay) : _replay(replay) {}
    enum class Stage { Idle, Running, Done };
    void startGame();
    void finish(const std::string& how);
    void diverge(const std::string& why);
    uint32_t frameNow() const;
    const Game& game() const { return _replay.games[_index]; }

    Replay _replay;
    size_t _index = 0;
    Stage _stage = Stage::Idle;
    HelloWorld* _scene = nullptr;
    bool _creating = false;
    uint32_t _base = 0;
    size_t _cursor = 0, _itemCursor = 0, _seedCursor = 0;
    Result _current;
    std::vector<Result> _results;
};

}  // namespace plonko::replay
