// ReplayRecorder: records every game of the play scene as it is played.
//
// Installed as the play scene's observer (HelloWorld::playObserver) by the programs (the
// desktop game and the --headless runner). For each game it writes, as the game goes:
//   - into `replaysDir` (the data directory's replays/) a file of its own,
//     game-<sequence>.plr; after every game only the newest `keepLast` of them are kept,
//     and a finished game that beats the kept best of its level is copied to
//     best-level<L>.plr;
//   - into `recordPath` (--record FILE) as well, every game of the run one after another.
// Files are flushed at the end of every frame that added to them, so a crash leaves a
// replay that reads up to the crash.
//
// What is recorded: the settings at the start of the game (level, random state, save
// records, switches), every touch, key and accelerometer sample dispatched while the game
// runs (through listeners of fixed priority that see everything and swallow nothing), the
// frame deltas that are not 1/60 s, frame size changes, going to the background and back,
// clock reseeds, item and undo uses, and at the end the final counters and state hash.
// Main thread only. One recorder at a time.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "play/PlayObserver.h"
#include "replay/ReplayFormat.h"

namespace engine {
class EventListener;
}

namespace plonko::replay {

class ReplayRecorder : public PlayObserver {
public:
    struct Options {
        std::string replaysDir;  // empty: no files of their own
        std::string recordPath;  // empty: no --record file
        int keepLast = 20;
    };

    // Makes the recorder and installs it as the play scene's observer. False (and nothing
    // installed) with a message when the --record file cannot be opened.
    static bool install(const Options& options, std::string& error);
    static void uninstall();
    static ReplayRecorder* instance();

    ~ReplayRecorder() override;

    // The file of the game in progress or of the last one (empty before the first).
    const std::string& lastGamePath() const { return _lastGamePath; }
    int gamesRecorded() const { return _gamesRecorded; }

    void gameCreated(HelloWorld* scene) override;
    void gameEntered(HelloWorld* scene) override;
    void gameSettled(HelloWorld* scene) override;
    void itemUsed(HelloWorld* scene, Item item) override;
    void clockSeed(HelloWorld* scene, bool& reseed, long& seed) override;
    void gameEnded(HelloWorld* scene, End how) override;
    void hostBackground(bool background) override;

private:
    explicit ReplayRecorder(const Options& options);
    struct Recording {
        HelloWorld* scene = nullptr;
        Game game;               // settings; events only until the game is entered
        uint32_t base = 0;       // director frame the scene entered on
        uint32_t lastFrame = 0;  // frame of the last event written
        bool entered = false;
        std::FILE* own = nullptr;
        std::string ownPath;
        float viewW = 0, viewH = 0;
        std::set<int> touches;  // engine touch ids that began in this game
    };

    uint32_t frameNow() const;
    void add(Event e);
    void write(const std::string& text);
    void flush();
    void tick(float dt);
    void ensureListeners();
    int slotFor(int touchId, bool begin);
    void keep(const Recording& r);

    Options _options;
    std::FILE* _recordFile = nullptr;
    std::unique_ptr<Recording> _pending;  // created, not yet entered
    std::unique_ptr<Recording> _active;   // entered and not yet ended
    std::vector<engine::EventListener*> _listeners;
    std::map<int, int> _slots;  // engine touch id -> slot
    bool _dirty = false;
    int _nextSequence = 1;
    int _gamesRecorded = 0;
    std::string _lastGamePath;
};

}  // namespace plonko::replay
