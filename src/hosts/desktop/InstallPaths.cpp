#include "hosts/desktop/InstallPaths.h"

#include <SDL.h>

#include <filesystem>
#include <system_error>

#include "engine/base/Log.h"
#include "engine/platform/Image.h"

#include "plonko_build_id.h"  // generated at build time: PLONKO_BUILD_ID
#ifndef PLONKO_VERSION
#define PLONKO_VERSION "0.0.0"
#endif
// The asset tree relative to the program's directory, as the install rules lay it out.
#ifndef PLONKO_INSTALL_ASSETS_FROM_BINDIR
#define PLONKO_INSTALL_ASSETS_FROM_BINDIR "../share/plonko"
#endif

namespace fs = std::filesystem;

namespace plonko {

std::string installedAssetsDirectory() {
    std::error_code ec;
    // /proc/self/exe names the program itself, whatever the command line or PATH said;
    // following it also resolves a symbolic link such as /usr/games/plonko -> ../bin/plonko.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return "";
    fs::path tree = (exe.parent_path() / PLONKO_INSTALL_ASSETS_FROM_BINDIR).lexically_normal();
    // A tree that is only a leftover folder is not one: the level table must be in it. A
    // damaged tree that has it still wins, so the start-up check reports what is wrong with
    // the installed game instead of quietly running some other tree.
    if (!fs::is_directory(tree, ec) || !fs::exists(tree / "jsonconfig", ec)) return "";
    return tree.string();
}

std::string versionText() { return std::string("plonko ") + PLONKO_VERSION + " (build " + PLONKO_BUILD_ID + ")"; }

void setWindowIconFromAssets(SDL_Window* window, const std::string& assetsDir) {
    if (!window || assetsDir.empty()) return;
    std::string file = assetsDir + "/game/app_icon.png";
    engine::Image icon;
    if (!icon.initWithImageFile(file)) {
        engine::log("plonko: no window icon (%s could not be read)", file.c_str());
        return;
    }
    // The pixels are the image's own, RGBA8888 rows top first; SDL copies them for the window.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(icon.getData()), icon.getWidth(), icon.getHeight(), 32,
                                           icon.getWidth() * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        engine::log("plonko: no window icon: %s", SDL_GetError());
        return;
    }
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

}  // namespace plonko
