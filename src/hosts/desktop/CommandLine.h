// The command line of `plonko`.
//
// Every option is declared once, in the table of CommandLine.cpp (kOptions): its name,
// whether it takes a value, how the value is checked, its help line and where it goes.
// `--help` is built from that table. Anything not declared is an error, as is a value
// that fails its check, a missing value, a value given to a flag, or a stray argument:
// main() prints the message and the usage on standard error and exits 64.
//
// A value is the next argument unless that starts with "--" (write `--key=--odd` for such
// a value); a value may also be attached as `--key=value`.
//
// Options without a host field (`--scene`, `--level`, `--autoplay`, ...) land in
// options.extra and become the Application's launch options. Checks that need the game's
// tables (the level number against the level table) run at start-up in main().
#pragma once

#include <string>
#include <vector>

#include "hosts/headless/HostOptions.h"

namespace plonko {

struct CommandLine {
    HostOptions options;
    bool help = false;
    bool windowGiven = false;
    bool printSave = false;  // --print-save: print the save records of the data directory and exit
    bool version = false;    // --version: print the version and build id and exit
};

// One declared option. check: nullptr accepts any non-empty value (or, for a flag,
// nothing); else it returns false and says what a good value looks like. store: nullptr
// keeps the value in options.extra[name] (a launch option of the game).
using OptionCheck = bool (*)(const std::string& value, std::string& expected);
using OptionStore = void (*)(CommandLine& out, const std::string& value);
struct OptionDef {
    const char* name;       // without the leading "--"
    const char* valueName;  // the value's placeholder in --help ("N", "FILE"); nullptr: a flag
    const char* help;       // one line for --help
    OptionCheck check = nullptr;
    OptionStore store = nullptr;
};
const std::vector<OptionDef>& optionTable();

// False with a message naming the option for anything the table does not accept.
bool parseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& error);
std::string usageText();
// The default writable directory: the desktop's data directory (engine::desktopDataDirectory:
// $XDG_DATA_HOME/plonko/, else $HOME/.local/share/plonko/). "" with `why` set without a usable HOME.
std::string defaultDataDirectory(std::string* why = nullptr);

}  // namespace plonko
