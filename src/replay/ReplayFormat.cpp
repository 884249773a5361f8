/*
 * Writes replays as lines of text and reads them back with strict checks. A replay is a header,
 * then for each game its settings, its events and an end line. Events store their frame as a
 * distance from the previous event, so writer and reader must both carry the last frame along,
 * starting at 0 in each game. The parser goes line by line, hands the words to a helper for
 * events, settings or the end, and stops at the first error with its line number. The helpers here
 * also save and restore the state of the C library's 48-bit random generator.
 */
#include "replay/ReplayFormat.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "persist/SaveHelper.h"

namespace plonko::replay {

namespace {

// Shortest text that reads back as the same float.
std::string num(float v) {
    char buf[32];
    // Nine significant digits are enough for any float to survive the trip through text unchanged.
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    return buf;
}
std::string num(double v) {
    char buf[40];
    // A double needs seventeen digits for the same guarantee.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Splits at runs of whitespace, so no word is empty and a blank line gives an empty list.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Accepts a whole decimal number within lo and hi. On failure out keeps its old value, as in the
// other converters.
bool toLong(const std::string& s, long long lo, long long hi, long long& out) {
    if (s.empty()) return false;
    // strtoll reports overflow through errno but never clears it, so an old error would reject a
    // good number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool toInt(const std::string& s, int lo, int hi, int& out) {
    long long v = 0;
    // The range is checked in 64 bits, so the narrowing below cannot change the value.
    if (!toLong(s, lo, hi, v)) return false;
    out = static_cast<int>(v);
    return true;
}

bool toFloat(const std::string& s, float& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    float v = std::strtof(s.c_str(), &end);
    // Rejects trailing characters such as "1.5x", and also "nan", "inf" and numbers too large for
    // a float, which strtof turns into infinity.
    if (!end || *end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool toDouble(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (!end || *end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Both spellings are read for every flag; the writer uses on/off for reseed and 0/1 for the
// others.
bool toFlag(const std::string& s, bool& out) {
    if (s == "0" || s == "off")
        out = false;
    else if (s == "1" || s == "on")
        out = true;
    else
        return false;
    return true;
}

// Exactly 16 lower-case hex digits; capitals are refused.
bool isHash(const std::string& s) {
    if (s.size() != 16) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Bounds that no real game reaches; they keep a hostile file from asking for absurd work.
constexpr long long kMaxFrames = 60LL * 60 * 60 * 24;  // a game of a day, in frames
constexpr int kMaxTouchSlot = 1 << 20;
constexpr int kMaxKeyCode = 1000;
constexpr float kMaxView = 16384;
constexpr float kMaxCoordinate = 1e6f;

}  // namespace

// The generator can only be read by replacing its state, so this seeds it with zeros, copies what
// was there and puts it back. No random number may be drawn in between.
RandomState currentRandomState() {
    unsigned short probe[3] = {0, 0, 0};
    unsigned short* old = seed48(probe);  // returns the state before the call
    // Copy now: old points into the library's own buffer, which the next seed48 call overwrites.
    RandomState s{old[0], old[1], old[2]};
    unsigned short back[3] = {s[0], s[1], s[2]};
    seed48(back);
    return s;
}

void setRandomState(const RandomState& s) {
    unsigned short v[3] = {s[0], s[1], s[2]};
    seed48(v);
}

std::string formatRandomState(const RandomState& s) {
    char buf[16];
    // Highest word first, so the text reads as one 48-bit number: words 0x0001, 0x0002, 0x0003
    // give "000300020001".
    std::snprintf(buf, sizeof buf, "%04x%04x%04x", s[2], s[1], s[0]);
    return buf;
}

bool parseRandomState(const std::string& text, RandomState& out) {
    // The fixed length means the value fits in 48 bits and strtoull cannot overflow.
    if (text.size() != 12) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 16);
    // Takes the words back lowest first, the reverse of formatRandomState.
    out = {static_cast<uint16_t>(v & 0xffff), static_cast<uint16_t>((v >> 16) & 0xffff),
           static_cast<uint16_t>((v >> 32) & 0xffff)};
    return true;
}

// The codes follow the order of PlayObserver::Item. These names are stored in replays, so changing
// one makes older files unreadable.
const char* itemName(int item) {
    switch (item) {
        case 0: return "trash";
        case 1: return "swap";
        case 2: return "net";
        case 3: return "undo";
        default: return "?";
    }
}

int itemCode(const std::string& name) {
    // Stops at the four real items, so the text "?" is never accepted as a name.
    for (int i = 0; i < 4; ++i)
        if (name == itemName(i)) return i;
    return -1;
}

const std::vector<int>& recordedSaveIds() {
    // Built on the first call and shared afterwards: six single records plus the ten tutorial
    // steps, 0 to 9.
    static const std::vector<int> ids = [] {
        std::vector<int> v = {SaveId::kCoins,     SaveId::kPieceInterval, SaveId::kPieceDensity,
                              SaveId::kSwapItems, SaveId::kTrashItems,    SaveId::kNetItems};
        for (int step = 0; step <= 9; ++step) v.push_back(SaveId::kTutorialBase + step);
        return v;
    }();
    return ids;
}

static bool allowedSaveId(int id) {
    for (int k : recordedSaveIds())
        if (k == id) return true;
    // Best scores are accepted too, for base + 1 to base + 3; the base itself is not.
    return id > SaveId::kBestScoreBase && id <= SaveId::kBestScoreBase + 3;
}

std::string headerText(const std::string& build) {
    return std::string(kMagic) + " " + std::to_string(kFormatVersion) + "\nbuild " + build + "\n";
}

std::string gameHeaderText(const Game& g) {
    std::string s = "game\n";
    s += "level " + std::to_string(g.level) + "\n";
    s += "start " + std::to_string(g.startTime) + "\n";
    s += "random " + formatRandomState(g.random) + "\n";
    s += "view " + num(g.viewWidth) + " " + num(g.viewHeight) + "\n";
    // Written only when there is a fade, so a missing line is normal.
    if (g.fade > 0) s += "fade " + num(g.fade) + "\n";
    s += std::string("reseed ") + (g.clockReseeding ? "on" : "off") + "\n";
    s += std::string("skip-tutorial ") + (g.skipTutorial ? "1" : "0") + "\n";
    s += std::string("net ") + (g.netArmed ? "1" : "0") + "\n";
    s += std::string("paused ") + (g.paused ? "1" : "0") + "\n";
    for (const auto& [id, value] : g.records) s += "save " + std::to_string(id) + " " + std::to_string(value) + "\n";
    return s;
}

std::string eventText(const Event& e, uint32_t previousFrame) {
    // The subtraction is unsigned, so events must come in frame order. After an event at frame
    // 120, one at 125 is written as "5". The kind's own value is its letter in the file.
    std::string s = std::to_string(e.frame - previousFrame) + " " + static_cast<char>(e.kind);
    switch (e.kind) {
        case Event::Kind::TouchBegan:
        case Event::Kind::TouchMoved:
        case Event::Kind::TouchEnded:
        case Event::Kind::TouchCancelled: s += " " + std::to_string(e.slot) + " " + num(e.x) + " " + num(e.y); break;
        case Event::Kind::Key: s += " " + std::to_string(e.slot) + (e.pressed ? " 1" : " 0"); break;
        case Event::Kind::Accel: s += " " + num(e.ax) + " " + num(e.ay) + " " + num(e.az) + " " + num(e.at); break;
        case Event::Kind::Delta: s += " " + num(e.dt); break;
        // slot does triple duty: touch number, key code or, here, item code.
        case Event::Kind::Item: s += std::string(" ") + itemName(e.slot); break;
        case Event::Kind::Reseed: s += " " + std::to_string(e.seed); break;
        case Event::Kind::Random: s += " " + formatRandomState(e.random); break;
        case Event::Kind::View: s += " " + num(e.x) + " " + num(e.y); break;
        case Event::Kind::Background:
        case Event::Kind::Foreground: break;
    }
    return s + "\n";
}

// The field order must match the word positions that parseEnd reads.
std::string endText(const GameEnd& end) {
    return "end " + end.how + " " + std::to_string(end.frame) + " " + std::to_string(end.score) + " " +
           std::to_string(end.rowsCleared) + " " + std::to_string(end.piecesDropped) + " " + end.stateHash + "\n";
}

namespace {

// The caller passes at least one word. On failure why holds the reason and e may be half filled,
// so it must be dropped.
bool parseEvent(const std::vector<std::string>& w, uint32_t previousFrame, Event& e, std::string& why) {
    long long delta = 0;
    // The comma expression stores the reason and then returns false.
    if (!toLong(w[0], 0, kMaxFrames, delta)) return why = "bad frame delta", false;
    if (w.size() < 2 || w[1].size() != 1) return why = "missing event code", false;
    // Added in 64 bits, so the sum cannot wrap before the test. The limit of 5,184,000 frames fits
    // the 32-bit frame below.
    if (static_cast<long long>(previousFrame) + delta > kMaxFrames) return why = "frame out of range", false;
    e.frame = previousFrame + static_cast<uint32_t>(delta);
    const char code = w[1][0];
    // Counts only the words after the delta and the code. Each case checks n first, because arg
    // does no bounds check of its own.
    const size_t n = w.size() - 2;
    auto arg = [&](size_t i) -> const std::string& { return w[i + 2]; };
    switch (code) {
        case 'b':
        case 'm':
        case 'e':
        case 'c':
            // Works because the enum values are the letters themselves; a new touch code needs a
            // matching value.
            e.kind = static_cast<Event::Kind>(code);
            if (n != 3 || !toInt(arg(0), 0, kMaxTouchSlot, e.slot) || !toFloat(arg(1), e.x) || !toFloat(arg(2), e.y) ||
                std::fabs(e.x) > kMaxCoordinate || std::fabs(e.y) > kMaxCoordinate)
                return why = "bad touch", false;
            return true;
        case 'k':
            e.kind = Event::Kind::Key;
            if (n != 2 || !toInt(arg(0), 0, kMaxKeyCode, e.slot) || !toFlag(arg(1), e.pressed))
                return why = "bad key", false;
            return true;
        case 'a':
            e.kind = Event::Kind::Accel;
            if (n != 4 || !toDouble(arg(0), e.ax) || !toDouble(arg(1), e.ay) || !toDouble(arg(2), e.az) ||
                !toDouble(arg(3), e.at))
                return why = "bad acceleration", false;
            return true;
        case 't':
            e.kind = Event::Kind::Delta;
            // Zero is allowed, a negative step is not, and ten is the upper limit.
            if (n != 1 || !toFloat(arg(0), e.dt) || e.dt < 0 || e.dt > 10) return why = "bad frame delta time", false;
            return true;
        case 'i':
            e.kind = Event::Kind::Item;
            // Assigns and tests in one step: an unknown name gives -1.
            if (n != 1 || (e.slot = itemCode(arg(0))) < 0) return why = "bad item", false;
            return true;
        case 'r': {
            e.kind = Event::Kind::Reseed;
            long long v = 0;
            // The limits are those of the platform's long, so a seed recorded where long is wider
            // can be refused here.
            if (n != 1 || !toLong(arg(0), LONG_MIN, LONG_MAX, v)) return why = "bad reseed", false;
            e.seed = static_cast<long>(v);
            return true;
        }
        case 'g':
            e.kind = Event::Kind::Random;
            if (n != 1 || !parseRandomState(arg(0), e.random)) return why = "bad random state", false;
            return true;
        case 'v':
            e.kind = Event::Kind::View;
            if (n != 2 || !toFloat(arg(0), e.x) || !toFloat(arg(1), e.y) || e.x < 1 || e.y < 1 || e.x > kMaxView ||
                e.y > kMaxView)
                return why = "bad view size", false;
            return true;
        case 'B':
        case 'F':
            e.kind = static_cast<Event::Kind>(code);
            if (n != 0) return why = "unexpected arguments", false;
            return true;
        default: return why = std::string("unknown event code '") + code + "'", false;
    }
}

// A setting given twice simply overwrites the earlier value. Nothing checks that every setting was
// present, so a missing one keeps the value Game starts with.
bool parseGameSetting(const std::vector<std::string>& w, Game& g, std::string& why) {
    const std::string& k = w[0];
    const size_t n = w.size() - 1;
    // Fills in the reason and yields false, so it can stand as the failing branch of the
    // conditionals below.
    auto bad = [&](const char* what) { return why = std::string("bad ") + what, false; };
    if (k == "level") return n == 1 && toInt(w[1], 1, 3, g.level) ? true : bad("level");
    if (k == "start") {
        long long v = 0;
        if (n != 1 || !toLong(w[1], 0, 1LL << 40, v)) return bad("start time");
        g.startTime = v;
        return true;
    }
    if (k == "random") return n == 1 && parseRandomState(w[1], g.random) ? true : bad("random state");
    if (k == "view") {
        if (n != 2 || !toFloat(w[1], g.viewWidth) || !toFloat(w[2], g.viewHeight) || g.viewWidth < 1 ||
            g.viewHeight < 1 || g.viewWidth > kMaxView || g.viewHeight > kMaxView)
            return bad("view size");
        return true;
    }
    if (k == "fade") return n == 1 && toFloat(w[1], g.fade) && g.fade >= 0 && g.fade <= 10 ? true : bad("fade");
    if (k == "reseed") return n == 1 && toFlag(w[1], g.clockReseeding) ? true : bad("reseed");
    if (k == "skip-tutorial") return n == 1 && toFlag(w[1], g.skipTutorial) ? true : bad("skip-tutorial");
    if (k == "net") return n == 1 && toFlag(w[1], g.netArmed) ? true : bad("net");
    if (k == "paused") return n == 1 && toFlag(w[1], g.paused) ? true : bad("paused");
    if (k == "save") {
        int id = 0, value = 0;
        if (n != 2 || !toInt(w[1], 0, 1 << 30, id) || !toInt(w[2], INT_MIN, INT_MAX, value)) return bad("save record");
        // A replay may set only the listed records, so a file cannot change other saved data.
        if (!allowedSaveId(id)) return why = "save record " + std::to_string(id) + " is not one a replay sets", false;
        g.records[id] = value;
        return true;
    }
    return why = "unknown setting \"" + k + "\"", false;
}

bool parseEnd(const std::vector<std::string>& w, GameEnd& end, std::string& why) {
    long long frame = 0;
    // The score may be negative; the frame and the two counts may not.
    if (w.size() != 7 || (w[1] != "over" && w[1] != "left" && w[1] != "quit") || !toLong(w[2], 0, kMaxFrames, frame) ||
        !toInt(w[3], INT_MIN, INT_MAX, end.score) || !toInt(w[4], 0, INT_MAX, end.rowsCleared) ||
        !toInt(w[5], 0, INT_MAX, end.piecesDropped) || !isHash(w[6]))
        return why = "bad end", false;
    // Set only after all checks pass, since parseReplay uses it to refuse further lines for this
    // game.
    end.present = true;
    end.how = w[1];
    end.frame = static_cast<uint32_t>(frame);
    end.stateHash = w[6];
    return true;
}

}  // namespace

// Clears out first and fills it as it reads, so after a failure it may hold the games parsed so
// far and should not be used.
bool parseReplay(const std::string& text, Replay& out, std::string& error) {
    out = Replay();
    size_t pos = 0;
    int lineNo = 0;
    // Points at the newest game, or is null before the first one.
    Game* game = nullptr;
    bool inEvents = false;
    uint32_t lastFrame = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) break;  // a line cut off by a crash: the replay stops before it
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        // The build text is taken from the raw line, so a carriage return from Windows line
        // endings would otherwise stay in it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> w = split(line);
        if (lineNo == 1) {
            if (w.size() != 2 || w[0] != kMagic) return fail("not a plonko replay");
            int v = 0;
            if (!toInt(w[1], 1, 1000000, v)) return fail("bad format version");
            // Only the exact version is read; older and newer ones are both refused.
            if (v != kFormatVersion)
                return fail("format version " + w[1] + " (this build reads version " + std::to_string(kFormatVersion) +
                            ")");
            out.version = v;
            continue;
        }
        if (w.empty() || w[0][0] == '#') continue;
        if (lineNo == 2 || (w[0] == "build" && !game)) {
            if (w[0] != "build") return fail("missing build line");
            out.build = line.substr(line.find("build") + 6);
            continue;
        }
        if (w[0] == "game") {
            if (w.size() != 1) return fail("unexpected arguments");
            out.games.emplace_back();
            // Adding a game can move the vector's contents, so the pointer is taken anew each
            // time.
            game = &out.games.back();
            inEvents = false;
            // Each game counts frames from 0. Deltas 10, 0, 5 give frames 10, 10, 15.
            lastFrame = 0;
            continue;
        }
        if (!game) return fail("\"" + w[0] + "\" before the first game");
        // After an end line only a new game, blank lines and comments may follow.
        if (game->end.present) return fail("\"" + w[0] + "\" after the end of a game");
        std::string why;
        if (w[0] == "end") {
            if (!parseEnd(w, game->end, why)) return fail(why);
            continue;
        }
        // A minus sign also leads here, so "-3 b" is reported as a bad frame delta and not as an
        // unknown setting.
        if ((w[0][0] >= '0' && w[0][0] <= '9') || w[0][0] == '-') {
            Event e;
            if (!parseEvent(w, lastFrame, e, why)) return fail(why);
            lastFrame = e.frame;
            game->events.push_back(e);
            inEvents = true;
            continue;
        }
        // Settings describe the start of a game, so they must all come before its first event.
        if (inEvents) return fail("setting \"" + w[0] + "\" after the events began");
        if (!parseGameSetting(w, *game, why)) return fail(why);
    }
    // Also reached when the text has no newline at all, because an unfinished line is not counted.
    if (lineNo == 0) {
        error = "empty file";
        return false;
    }
    if (out.build.empty() && lineNo < 2) {
        error = "the file ends before its build line";
        return false;
    }
    // A game without an end line is accepted, which keeps a recording that was cut short readable.
    return true;
}

bool readReplayFile(const std::string& path, Replay& out, std::string& error) {
    // Binary mode leaves line endings as they are; parseReplay deals with them.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    if (!parseReplay(all.str(), out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace plonko::replay
