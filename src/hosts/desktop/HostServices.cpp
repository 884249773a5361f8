/*
 * Answers the game's host calls on the desktop by registering handlers in the engine's registry
 * under fixed class, method and signature strings. registerDesktopHostCalls copies the services it
 * is given and fills in the defaults, a message box for confirming and a double fork for spawning.
 * A call to open an address runs through a filter, then the opener's argument vector, then the
 * spawner, so no shell parses the text. The window pointer is kept as given, so it must stay valid
 * while the handlers can still be called.
 */
#include "hosts/desktop/HostServices.h"

#include <SDL.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "engine/base/Log.h"
#include "engine/host/HostCalls.h"
#include "engine/platform/Application.h"

namespace plonko {

using namespace engine;

namespace {
constexpr const char* kActivity = "com/corvane/plonko/AppActivity";

// The host's own dialog speaks the game's language (the application's language code, which
// the game sets from its choice of language).
bool english() {
    const Application* app = Application::getInstance();
    // Any other code, or no application at all, gives the Chinese texts.
    return app && app->getCurrentLanguageCode() == "en";
}

bool askToQuit(SDL_Window* window) {
    const bool en = english();
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, en ? "Cancel" : "取消"},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, en ? "Quit" : "退出"},
    };
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION;
    box.window = window;
    box.title = "Plonko";
    box.message = en ? "Do you want to quit the game?" : "确定要退出游戏吗？";
    box.numbuttons = 2;
    box.buttons = buttons;
    int hit = 0;
    if (SDL_ShowMessageBox(&box, &hit) != 0) {
        // No way to ask (no window system for message boxes): do not quit on a guess.
        log("desktop: cannot show the exit confirmation: %s", SDL_GetError());
        return false;
    }
    // Only button id 1 quits; Escape reports id 0 and the game goes on.
    return hit == 1;
}
}  // namespace

bool isOpenableAddress(const std::string& url) {
    if (url.empty() || url.size() > 4096) return false;
    // Unsigned, so UTF-8 bytes from 0x80 up do not turn negative and fail the test below.
    for (unsigned char c : url)
        if (c < 0x21 || c == 0x7F) return false;  // no spaces or control characters
    std::string lower;
    for (unsigned char c : url.substr(0, 8)) lower += static_cast<char>(std::tolower(c));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 || lower.rfind("mailto:", 0) == 0;
}

std::vector<std::string> openerCommand(const std::string& url) { return {"xdg-open", url}; }

bool spawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    std::vector<char*> args;
    // The pointers borrow argv's strings. The array is built before the fork, so the child
    // allocates nothing.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Double fork: the grandchild runs the opener, the child exits at once and is reaped
    // here, so no zombie is left and the game never waits for the browser.
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        pid_t inner = fork();
        if (inner == 0) {
            // A session of its own detaches the opener from the game's terminal.
            setsid();
            execvp(args[0], args.data());
            // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers
            // copied from the game.
            _exit(127);
        }
        // Tells the waiting parent whether the second fork worked: status 1 makes spawnDetached
        // return false.
        _exit(inner < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void registerDesktopHostCalls(const DesktopServices& s) {
    HostCalls* h = HostCalls::getInstance();
    h->registerHandler(kActivity, "rtnActivity", "()Ljava/lang/Object;",
                       [](const HostArgs&) { return HostValue(true); });
    // The handlers outlive this call, so they capture copies, never the caller's struct.
    DesktopServices services = s;
    if (!services.confirmExit) services.confirmExit = [w = s.window]() { return askToQuit(w); };
    if (!services.spawn) services.spawn = spawnDetached;
    h->registerHandler(kActivity, "showExit", "()V", [services](const HostArgs&) {
        // Without an onExit, even a confirmed quit does nothing.
        if (services.confirmExit() && services.onExit) services.onExit();
        return HostValue();
    });
    if (!s.channel.empty()) {
        std::string channel = s.channel;
        h->registerHandler(kActivity, "getChannel", "()Ljava/lang/String;",
                           [channel](const HostArgs&) { return HostValue(channel); });
    }
    // The framework's message boxes (message, title): a real dialog on the desktop.
    h->registerHandler("com/norvik/framework/AppInformation", "showMessageBox",
                       "(Ljava/lang/String;Ljava/lang/String;)V", [w = s.window](const HostArgs& args) {
                           // A missing or non-string argument reads as empty text, so std::get
                           // cannot throw.
                           auto text = [&](size_t i) {
                               return i < args.size() && std::holds_alternative<std::string>(args[i])
                                          ? std::get<std::string>(args[i])
                                          : std::string();
                           };
                           std::string message = text(0), title = text(1);
                           if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title.c_str(), message.c_str(), w) != 0)
                               log("[%s] %s", title.c_str(), message.c_str());
                           return HostValue();
                       });
    h->registerHandler(kActivity, "openUrl", "(Ljava/lang/String;)V", [services](const HostArgs& args) {
        std::string url =
            !args.empty() && std::holds_alternative<std::string>(args[0]) ? std::get<std::string>(args[0]) : "";
        // A missing argument became "" above and is refused here too.
        if (!isOpenableAddress(url)) {
            log("desktop: not opening \"%s\": not a web or mail address", url.c_str());
            return HostValue();
        }
        if (!services.spawn(openerCommand(url))) log("desktop: could not start the opener for %s", url.c_str());
        return HostValue();
    });
}

}  // namespace plonko
