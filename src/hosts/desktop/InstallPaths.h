// Where an installed `plonko` finds its files, what it says about its version, and its
// window icon.
//
// An installed game lives under one prefix: the program in <prefix>/bin, the asset tree in
// <prefix>/share/plonko. The program looks for the tree relative to its own location first,
// so a package installed under /usr, a `cmake --install --prefix ~/opt/plonko` or a prefix
// moved elsewhere all work without --assets; a program run from its build directory has no
// such tree next to it and keeps the build's own asset tree (PLONKO_DEFAULT_ASSETS_DIR).
#pragma once

#include <string>

struct SDL_Window;

namespace plonko {

// The asset tree next to the running program (<bindir>/../share/plonko, resolved through
// symbolic links to the program), or "" when there is none.
std::string installedAssetsDirectory();

// One line: "plonko <version> (build <id>)"; the id is the source revision the program was
// built from ("-dirty" when the tree had uncommitted changes), or "unknown".
std::string versionText();

// Gives the window the game's icon (<assetsDir>/game/app_icon.png). A missing or unreadable
// picture leaves the window manager's default icon and a line in the log.
void setWindowIconFromAssets(SDL_Window* window, const std::string& assetsDir);

}  // namespace plonko
