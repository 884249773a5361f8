// The host calls the desktop can really answer, registered in the engine's host-call
// registry for the activity class com/corvane/plonko/AppActivity:
//   rtnActivity  — there is a running "activity" (the window)
//   showExit     — a confirmation box; "退出" quits through the exitApp native
//   getChannel   — the distribution channel from the `--channel` option or $PLONKO_CHANNEL
//                  (unset: no answer, and the game uses "official")
//   openUrl      — the desktop's opener (xdg-open) started directly, without a shell
#pragma once

#include <functional>
#include <string>
#include <vector>

struct SDL_Window;

namespace plonko {

struct DesktopServices {
    SDL_Window* window = nullptr;  // parent of the exit box; may be null
    std::string channel;           // empty: no channel answer
    std::function<void()> onExit;  // what "quit" does (the exitApp native)
    // Asks the player; true means quit. Replaceable for tests.
    std::function<bool()> confirmExit;
    // Starts the opener; replaceable for tests. Gets the argument vector to exec.
    std::function<bool(const std::vector<std::string>&)> spawn;
};

void registerDesktopHostCalls(const DesktopServices& services);

// Only web and mail addresses are handed to the opener; anything else (a local file, an
// option-looking text) is refused.
bool isOpenableAddress(const std::string& url);
// The argument vector that opens `url`: {"xdg-open", url}.
std::vector<std::string> openerCommand(const std::string& url);
// fork + execvp of argv without a shell; the child is reaped in the background. False when
// the process cannot be started.
bool spawnDetached(const std::vector<std::string>& argv);

}  // namespace plonko
