// The command line of `plonko`.
//
//   --headless            no window, null renderer and null audio, simulated clock
//   --data-dir DIR        writable data (default $XDG_DATA_HOME/plonko or ~/.local/share/plonko)
//   --assets DIR          the asset tree (default: the build's assets)
//   --seed N              random seed
//   --frames N            run N frames, then exit
//   --screenshot FILE     save the last frame as PNG (GL only)
//   --window WxH          window size in pixels; its aspect is kept when resized
//   --report FILE|-       write the run report (JSON) at exit
//   --help                print the usage and exit
// Any other `--key value` or bare `--flag` goes to the game's launch options (e.g.
// `--scene play --level 2`, `--autoplay`). A value is the next argument unless it starts
// with "--".
#pragma once

#include <string>

#include "hosts/headless/HostOptions.h"

namespace plonko {

struct CommandLine {
    HostOptions options;
    bool help = false;
    bool windowGiven = false;
};

// False with a message for malformed values (a number that is not one, a bad WxH, a
// missing value of a known option, a stray non-option argument).
bool parseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error);
std::string usageText();
// The default writable directory: $XDG_DATA_HOME/plonko/, else $HOME/.local/share/plonko/.
std::string defaultDataDirectory();

}  // namespace plonko
