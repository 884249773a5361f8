/*
 * Turns argv into a CommandLine by way of one table, kOptions, which also drives the help text and
 * the suggestions for misspelt names. For each argument parseCommandLine splits off the name,
 * finds its entry, fetches a value if the entry takes one, and runs the entry's check. Then the
 * entry's store function runs, or the text is filed in options.extra. Checks come before stores,
 * so the store lambdas convert without testing again. The first problem ends parsing with a
 * message in error.
 */
#include "hosts/desktop/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "engine/platform/FileUtils.h"

namespace plonko {

namespace {

// Takes the whole string or nothing: "12x" stops at the x and fails. Leading white space passes,
// because strtol skips it. out is written only on success.
bool parseLong(const std::string& s, long lo, long hi, long& out) {
    if (s.empty()) return false;
    // strtol sets errno when a number does not fit but does not reset it on success, so an old
    // value would look like a failure.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool parseWindow(const std::string& s, int& w, int& h) {
    // Splits at the first x of either case: "540x960" gives 540 and 960, while "540x960x2" fails
    // because "960x2" is not a whole number.
    size_t x = s.find_first_of("xX");
    if (x == std::string::npos) return false;
    long a = 0, b = 0;
    if (!parseLong(s.substr(0, x), 16, 16384, a) || !parseLong(s.substr(x + 1), 16, 16384, b)) return false;
    // Written only after both halves have passed, so a failure leaves the caller's size alone.
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

// Relative paths are made absolute against the working directory at once: the engine joins
// file names to its roots, and a relative root would be joined twice.
std::string absolutePath(const std::string& p) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(p, ec);
    // Normalising works on the text alone: "../data/./x" seen from /home/u gives "/home/data/x".
    // If the absolute path cannot be formed, the path comes back unchanged.
    return ec ? p : abs.lexically_normal().string();
}

// --- value checks: false with what a good value looks like ---

bool anyWholeNumber(const std::string& v, std::string& expected) {
    long n = 0;
    // Filled in whatever the outcome; parseCommandLine uses it only when the check fails.
    expected = "a whole number";
    return parseLong(v, LONG_MIN, LONG_MAX, n);
}

bool frameCount(const std::string& v, std::string& expected) {
    long n = 0;
    expected = "a count of frames, at least 1";
    // The ceiling is INT_MAX because the store step narrows the number to int.
    return parseLong(v, 1, INT_MAX, n);
}

// The level's upper bound comes from the level table, checked at start-up.
bool levelNumber(const std::string& v, std::string& expected) {
    long n = 0;
    expected = "a level number (1, 2, ...)";
    return parseLong(v, 1, INT_MAX, n);
}

bool windowSize(const std::string& v, std::string& expected) {
    int w = 0, h = 0;
    expected = "WIDTHxHEIGHT, each 16..16384";
    return parseWindow(v, w, h);
}

bool sceneName(const std::string& v, std::string& expected) {
    expected = "play, menu or demo";
    return v == "play" || v == "menu" || v == "demo";
}

bool replaySpeed(const std::string& v, std::string& expected) {
    expected = "1, 2 or 4";
    return v == "1" || v == "2" || v == "4";
}

bool secondsSince1970(const std::string& v, std::string& expected) {
    expected = "seconds since 1970 (a number, 0 or more)";
    if (v.empty()) return false;
    char* end = nullptr;
    errno = 0;
    double t = std::strtod(v.c_str(), &end);
    // strtod also takes "inf" and "nan", which isfinite turns away. Fractions and exponents pass,
    // so "1.5e9" is a valid time.
    return errno == 0 && end && *end == '\0' && std::isfinite(t) && t >= 0;
}

bool languageCode(const std::string& v, std::string& expected) {
    expected = "zh_CN or en_US";
    return v == "zh_CN" || v == "en_US";
}

bool serverAddress(const std::string& v, std::string& expected) {
    expected = "an http:// or https:// address";
    size_t host = v.rfind("http://", 0) == 0 ? 7 : v.rfind("https://", 0) == 0 ? 8 : 0;
    if (host == 0 || v.size() <= host || v[host] == '/') return false;
    // Spaces, control characters and DEL are refused anywhere in the address. The unsigned type
    // keeps bytes above 0x7f from counting as negative and so as control characters.
    return std::none_of(v.begin(), v.end(), [](unsigned char ch) { return ch <= ' ' || ch == 0x7f; });
}

// Edit distance, to suggest the option a typo meant.
size_t distance(const std::string& a, const std::string& b) {
    // Keeps one row of the edit-distance table and rewrites it in place. Before each outer step,
    // row[j] is the distance between the first i - 1 characters of a and the first j of b.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t up = row[j];
            // The three choices are dropping a character of a, inserting one of b, and matching or
            // replacing. diag holds the old row[j - 1], which has been overwritten by now. "sed"
            // against "seed" ends at 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

// Every option of `plonko`, in the order --help lists them.
//
// Adding an option is one line here: {"name", "VALUE" or nullptr for a flag, "help",
// check (nullptr: any non-empty value), store (nullptr: options.extra["name"], which the
// game reads with Application::getOption)}. A captureless lambda works for either.
const std::vector<OptionDef> kOptions = {
    {"headless", nullptr, "run without a window (null renderer and audio, simulated clock)", nullptr,
     [](CommandLine& c, const std::string&) { c.options.headless = true; }},
    {"data-dir", "DIR", "writable data directory (saves, settings, logs)", nullptr,
     [](CommandLine& c, const std::string& v) { c.options.dataDir = absolutePath(v); }},
    {"no-save", nullptr, "play without saving: a throwaway data directory, removed at exit", nullptr,
     [](CommandLine& c, const std::string&) { c.options.noSave = true; }},
    {"assets", "DIR", "asset tree (default: share/plonko of the installed game, else " PLONKO_DEFAULT_ASSETS_DIR ")",
     nullptr, [](CommandLine& c, const std::string& v) { c.options.assetsDir = absolutePath(v); }},
    {"seed", "N", "random seed (default 1)", anyWholeNumber,
     [](CommandLine& c, const std::string& v) { c.options.seed = std::strtol(v.c_str(), nullptr, 10); }},
    {"frames", "N", "run N frames and exit (headless default 600)", frameCount,
     [](CommandLine& c, const std::string& v) {
         c.options.frames = static_cast<int>(std::strtol(v.c_str(), nullptr, 10));
     }},
    {"screenshot", "FILE", "save the last frame as PNG (window only)", nullptr,
     [](CommandLine& c, const std::string& v) { c.options.screenshot = v; }},
    {"window", "WxH", "window size in pixels (default: fits the screen height, 9:16)", windowSize,
     [](CommandLine& c, const std::string& v) {
         // The result needs no test, since windowSize has parsed the same text before this runs.
         parseWindow(v, c.options.windowWidth, c.options.windowHeight);
         c.windowGiven = true;
     }},
    {"report", "FILE|-", "write the run report as JSON at exit ('-' = stdout)", nullptr,
     [](CommandLine& c, const std::string& v) { c.options.reportPath = v; }},
    {"dump-nodes", "FILE", "write the scene tree shown at exit as JSON (docs/layout-dump.md)", nullptr,
     [](CommandLine& c, const std::string& v) { c.options.extra["dump-nodes"] = absolutePath(v); }},
    {"print-save", nullptr, "print every save record of the data directory as JSON and exit", nullptr,
     [](CommandLine& c, const std::string&) { c.printSave = true; }},
    {"start-time", "T", "headless clock start, seconds since 1970 (default 2026-01-01)", secondsSince1970},
    {"channel", "NAME", "distribution channel the host reports (default $PLONKO_CHANNEL)"},
    {"values", "FILE", "deployment values: server, keys (default DIR/values.conf of the data directory)", nullptr,
     [](CommandLine& c, const std::string& v) { c.options.valuesFile = absolutePath(v); }},
    {"server", "URL", "play online against this server for the run (network backend)", serverAddress,
     [](CommandLine& c, const std::string& v) { c.options.serverUrl = v; }},
    // The game's own launch options.
    {"scene", "NAME", "first scene: play, menu, or demo (the engine demo)", sceneName},
    {"level", "N", "the level --scene play starts (one the level table has)", levelNumber},
    {"autoplay", nullptr, "a bot plays game after game (with --scene menu: the whole loop)"},
    {"skip-tutorial", nullptr, "skip the first-time guidance"},
    {"lang", "CODE",
     "language of the texts for this run: zh_CN or en_US (default: the one picked in the settings, "
     "else $LC_ALL, $LC_MESSAGES, $LANG: zh* Chinese, any other English)",
     languageCode},
    // Replays (docs/replays.md); every game is kept under replays/ in the data directory too.
    {"replay", "FILE", "play a recorded game back (window: space pauses, 1/2/4 set the speed)", nullptr,
     [](CommandLine& c, const std::string& v) { c.options.extra["replay"] = absolutePath(v); }},
    {"replay-speed", "N", "speed a replay starts at in the window: 1, 2 or 4", replaySpeed},
    {"record", "FILE", "write the run's games to FILE as well", nullptr,
     [](CommandLine& c, const std::string& v) { c.options.extra["record"] = absolutePath(v); }},
    {"version", nullptr, "print the version and build id and exit", nullptr,
     [](CommandLine& c, const std::string&) { c.version = true; }},
    {"help", nullptr, "this text", nullptr, [](CommandLine& c, const std::string&) { c.help = true; }},
};

// Names must match whole and in the same case. The pointer leads into the constant table, so it
// stays valid while the program runs; null means unknown.
const OptionDef* findOption(const std::string& name) {
    for (const OptionDef& o : kOptions)
        if (name == o.name) return &o;
    return nullptr;
}

std::string unknownOption(const std::string& name) {
    std::string msg = "unknown option --" + name;
    const OptionDef* best = nullptr;
    // The limit is exclusive, so at most 2 edits earn a suggestion: "sede" is 2 away from "seed".
    // On a tie the entry listed first wins.
    size_t bestD = 3;  // suggest only close misspellings
    for (const OptionDef& o : kOptions) {
        std::string n = o.name;
        size_t d = distance(name, n);
        // "screen" is 4 edits from "screenshot" but counts as 1, being its beginning. The minimum
        // of three letters keeps a name such as "s" from matching this way.
        if (n.rfind(name, 0) == 0 && name.size() >= 3) d = std::min<size_t>(d, 1);  // a cut-off name
        if (d < bestD) {
            bestD = d;
            best = &o;
        }
    }
    if (best) msg += std::string(" (did you mean --") + best->name + "?)";
    return msg;
}

}  // namespace

const std::vector<OptionDef>& optionTable() { return kOptions; }

std::string defaultDataDirectory(std::string* why) { return engine::desktopDataDirectory(why); }

bool parseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error) {
    // Starts from the defaults, so a reused object carries nothing over. After a failure it holds
    // the options stored before the bad one.
    out = CommandLine();
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A bare "--" is refused like a single-dash or plain word; there is no end-of-options
        // marker.
        if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
            error = "unexpected argument \"" + arg + "\"";
            return false;
        }
        std::string name = arg.substr(2);
        std::string value;
        bool attached = false;
        // Only the first '=' splits, so "--report=a=b" has the value "a=b". "--report=" counts as
        // attached and empty: the value check refuses it, and the next argument is not taken in
        // its place.
        if (size_t eq = name.find('='); eq != std::string::npos) {  // --name=value
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            attached = true;
        }
        const OptionDef* option = findOption(name);
        if (!option) {
            // The name is empty for an argument such as "--=5".
            error = name.empty() ? "empty option name in \"" + arg + "\"" : unknownOption(name);
            return false;
        }
        if (!option->valueName) {
            if (attached) {
                error = "--" + name + " takes no value (got \"" + value + "\")";
                return false;
            }
        } else if (!attached) {
            // The next argument is the value unless it begins with two dashes: "--seed -5" works,
            // while "--seed --headless" is reported as lacking a value. A value that begins with
            // two dashes has to be attached, as in "--record=--x".
            if (i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0) {
                error = "--" + name + " needs a value (" + option->valueName + ")";
                return false;
            }
            // Moves i past the value so that the loop does not read it as an option.
            value = argv[++i];
        }
        if (option->valueName) {
            std::string expected = "a value";
            bool ok = option->check ? option->check(value, expected) : !value.empty();
            if (!ok) {
                error = "--" + name + " needs " + expected + ", not \"" + value + "\"";
                return false;
            }
        }
        // A repeated option is stored again and the later value wins: "--seed 1 --seed 2" leaves
        // 2. A flag without a store function is filed with an empty value, so only its key shows
        // that it was given.
        if (option->store)
            option->store(out, value);
        else
            out.options.extra[name] = value;
    }
    return true;
}

std::string usageText() {
    std::string text = "usage: plonko [options]\n";
    for (const OptionDef& o : kOptions) {
        std::string left = std::string("  --") + o.name;
        if (o.valueName) left += std::string(" ") + o.valueName;
        // Help texts line up at column 22: "  --seed N" has 10 characters and gets 12 spaces. A
        // left part of 22 or more gets two spaces, so that it does not run into its help.
        if (left.size() < 22)
            left.resize(22, ' ');
        else
            left += "  ";
        text += left + o.help + "\n";
    }
    std::string why;
    // Worked out while the help is built, so the text shows the directory for this machine and
    // user, or the reason given in why when the result is empty.
    const std::string dataDir = defaultDataDirectory(&why);
    text += dataDir.empty() ? "the data directory has no default here (" + why + "): give one with --data-dir\n"
                            : "the data directory defaults to " + dataDir + "\n";
    text +=
        "keys: arrows steer the falling piece (in the main menu they tilt the toy), Escape/Backspace\n"
        "      is back, F11 toggles fullscreen\n";
    text += "gamepad: d-pad or left stick steer, A turns, down drops, B is back, Start pauses and resumes\n";
    return text;
}

}  // namespace plonko
