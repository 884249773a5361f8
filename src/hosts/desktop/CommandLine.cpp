#include "hosts/desktop/CommandLine.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace plonko {

namespace {

bool parseLong(const std::string& s, long lo, long hi, long& out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool parseWindow(const std::string& s, int& w, int& h) {
    size_t x = s.find_first_of("xX");
    if (x == std::string::npos) return false;
    long a = 0, b = 0;
    if (!parseLong(s.substr(0, x), 16, 16384, a) || !parseLong(s.substr(x + 1), 16, 16384, b)) return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

}  // namespace

std::string defaultDataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/plonko/";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/plonko/";
}

bool parseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error) {
    out = CommandLine();
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
            error = "unexpected argument \"" + arg + "\" (see --help)";
            return false;
        }
        std::string key = arg.substr(2);
        std::string value;
        size_t eq = key.find('=');
        bool hasValue = false;
        if (eq != std::string::npos) {  // --key=value
            value = key.substr(eq + 1);
            key = key.substr(0, eq);
            hasValue = true;
        }
        auto needValue = [&]() -> bool {
            if (hasValue) return true;
            if (i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0) {
                error = "--" + key + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        long n = 0;
        if (key == "help") {
            out.help = true;
        } else if (key == "headless") {
            out.options.headless = true;
        } else if (key == "data-dir") {
            if (!needValue()) return false;
            out.options.dataDir = value;
        } else if (key == "assets") {
            if (!needValue()) return false;
            out.options.assetsDir = value;
        } else if (key == "seed") {
            if (!needValue()) return false;
            if (!parseLong(value, LONG_MIN, LONG_MAX, n)) {
                error = "--seed needs a whole number, not \"" + value + "\"";
                return false;
            }
            out.options.seed = n;
        } else if (key == "frames") {
            if (!needValue()) return false;
            if (!parseLong(value, 0, INT_MAX, n)) {
                error = "--frames needs a count, not \"" + value + "\"";
                return false;
            }
            out.options.frames = static_cast<int>(n);
        } else if (key == "screenshot") {
            if (!needValue()) return false;
            out.options.screenshot = value;
        } else if (key == "window") {
            if (!needValue()) return false;
            if (!parseWindow(value, out.options.windowWidth, out.options.windowHeight)) {
                error = "--window needs WIDTHxHEIGHT (16..16384), not \"" + value + "\"";
                return false;
            }
            out.windowGiven = true;
        } else if (key == "report") {
            if (!needValue()) return false;
            out.options.reportPath = value;
        } else {
            // Game options: a value when one follows, else a bare flag.
            if (!hasValue && i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) value = argv[++i];
            if (key.empty()) {
                error = "empty option name";
                return false;
            }
            out.options.extra[key] = value;
        }
    }
    return true;
}

std::string usageText() {
    return "usage: plonko [options]\n"
           "  --headless          run without a window (null renderer and audio, simulated clock)\n"
           "  --data-dir DIR      writable data directory (default " + defaultDataDirectory() + ")\n"
           "  --assets DIR        asset tree (default " PLONKO_DEFAULT_ASSETS_DIR ")\n"
           "  --seed N            random seed (default 1)\n"
           "  --frames N          run N frames and exit (headless default 600)\n"
           "  --screenshot FILE   save the last frame as PNG\n"
           "  --window WxH        window size in pixels (default: fits the screen height, 9:16)\n"
           "  --report FILE|-     write the run report as JSON at exit ('-' = stdout)\n"
           "  --print-save        print every save record of the data directory as JSON and exit\n"
           "  --help              this text\n"
           "game options:\n"
           "  --scene demo        the engine demo scene (sprites, outlined text, 9-slice, clipping)\n"
           "  --scene play --level N, --autoplay, --skip-tutorial, ...  passed to the game\n"
           "keys: arrows steer the falling piece (in the main menu they tilt the toy), Escape/Backspace\n"
           "      is back, F11 toggles fullscreen\n";
}

}  // namespace plonko
