// The replay file: a recorded game (or several) as lines of text. See docs/replays.md.
//
//   plonko-replay 1              magic and format version
//   build <identity>             the build that recorded it
//   game                         a game starts; its settings follow, one per line
//   level 1
//   ...
//   <frame delta> <code> <args>  events, in the order they happened
//   end over 1834 120 4 31 9f2c...   how and at which frame it ended, and what it came to
//
// Reading is strict about what it accepts (a file may come from anywhere) and lenient about
// where a file stops: a game cut off by a crash reads as a game without an end.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace plonko::replay {

constexpr int kFormatVersion = 1;
constexpr const char* kMagic = "plonko-replay";
// One frame at the fixed rate; frames with another delta carry a 't' event.
constexpr float kFixedDt = 1.0f / 60.0f;

// The 48-bit state of the lrand48 family, as seed48() takes it.
using RandomState = std::array<uint16_t, 3>;
RandomState currentRandomState();  // reads without disturbing the sequence
void setRandomState(const RandomState& s);
std::string formatRandomState(const RandomState& s);
bool parseRandomState(const std::string& text, RandomState& out);

struct Event {
    enum class Kind : char {
        TouchBegan = 'b',
        TouchMoved = 'm',
        TouchEnded = 'e',
        TouchCancelled = 'c',
        Key = 'k',
        Accel = 'a',
        Delta = 't',   // this frame's delta time, when it is not kFixedDt
        Item = 'i',    // an item or the undo was used (a check, not an input)
        Reseed = 'r',  // the scene reseeded the random numbers with this clock value
        Random = 'g',  // the random state once the scene runs on its own (after a fade)
        View = 'v',    // the frame size changed
        Background = 'B',
        Foreground = 'F',
    };
    uint32_t frame = 0;  // frames since the game's scene entered
    Kind kind = Kind::Key;
    int slot = 0;                           // touch: which finger; key: key code; item: see itemName
    bool pressed = false;                   // key
    float x = 0, y = 0;                     // touch: view point; view: frame size
    double ax = 0, ay = 0, az = 0, at = 0;  // acceleration sample
    float dt = 0;
    long seed = 0;
    RandomState random{};
};

// Item codes of 'i' events.
const char* itemName(int item);         // "trash", "swap", "net", "undo"
int itemCode(const std::string& name);  // -1 when unknown

struct GameEnd {
    bool present = false;  // false: the recording stops without an end (cut off)
    std::string how;       // "over", "left" or "quit"
    uint32_t frame = 0;
    int score = 0, rowsCleared = 0, piecesDropped = 0;
    std::string stateHash;  // 16 hex digits
};

struct Game {
    int level = 1;
    long long startTime = 0;  // seconds since 1970
    RandomState random{};     // at the start of the scene's init
    float viewWidth = 720, viewHeight = 1280;
    float fade = 0;  // entered through a fade of this many seconds; 0: directly
    bool clockReseeding = false;
    bool skipTutorial = false;
    bool netArmed = false;
    bool paused = false;
    std::map<int, int> records;  // save records the game reads, at its start
    std::vector<Event> events;
    GameEnd end;
};

struct Replay {
    int version = kFormatVersion;
    std::string build;
    std::vector<Game> games;
};

// The save records a game's play depends on, kept in every recording: coins, the piece
// interval, the density setting, owned items, the tutorial steps. Best scores of the level
// are added per game.
const std::vector<int>& recordedSaveIds();

// Text of one line (with its newline).
std::string headerText(const std::string& build);
std::string gameHeaderText(const Game& g);
std::string eventText(const Event& e, uint32_t previousFrame);
std::string endText(const GameEnd& end);

// Parses a whole file's text. False with a message naming the line for anything that is not
// a replay of a known version or that breaks the format; a last line without its newline
// (a write cut off) is ignored.
bool parseReplay(const std::string& text, Replay& out, std::string& error);
bool readReplayFile(const std::string& path, Replay& out, std::string& error);

}  // namespace plonko::replay
