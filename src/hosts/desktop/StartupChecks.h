// What `plonko` checks before it launches anything, so that a broken install, a level the
// game does not have or a data folder that cannot be written stops the program at once
// with a message the player can act on, instead of a game that quietly loses progress.
//
// In order:
//   1. the asset tree (--assets, else the build's) is a readable folder       exit 66
//   2. its tables and data files are sound (config/ShippedFiles.h)             exit 65
//      (skipped for the engine demo scene, which uses none of them)
//   3. --level names a level of the level table                                exit 64
//   4. the data folder can be created and written (skipped with --no-save,     exit 73
//      which has already put the run in a throwaway folder)
//   5. the setting database in it, when there is one, is an SQLite database   exit 65
//      that passes a quick check
// Each message goes to standard error (through the log) and, on the desktop, into a
// message box as well (not for --frames runs, which must end without a click).
#pragma once

#include "hosts/desktop/CommandLine.h"

namespace plonko {

// 0 when the run may start; else the exit code, after the message was shown. Fills in
// cl.options.assetsDir (absolute) and cl.options.dataDir (the default when none was given).
int runStartupChecks(CommandLine& cl, bool gameFiles);

// Creates dir (with its parents) and proves that a file can be written and removed in it.
// False with the reason, e.g. "cannot create it: Permission denied".
bool prepareDataDirectory(const std::string& dir, std::string& why);

}  // namespace plonko
