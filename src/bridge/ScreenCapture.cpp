/*
 * Queues callbacks that want a picture of the screen, answers them together after a draw, and
 * finds the folder where pictures are kept. The queue, grabber and folder are function-local
 * statics, built on first use, so hosts can set them without depending on static initialization
 * order. The desktop lookup only returns a path, which takes effect once handed to
 * setPicturesDirectory.
 */
#include "bridge/ScreenCapture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/platform/FileUtils.h"
#include "engine/platform/Image.h"
#include "framework/AppInformation.h"

extern char** environ;

namespace screencapture {

namespace {

Grabber& grabber() {
    static Grabber g;
    return g;
}

std::vector<Done>& queue() {
    static std::vector<Done> q;
    return q;
}

std::string& picturesDir() {
    static std::string dir;
    return dir;
}

std::string withSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) : std::string();
}

// The first line `xdg-user-dir PICTURES` prints; "" when the tool is missing or fails.
// Run directly (no shell), with a fixed argument list.
std::string askXdgUserDir() {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the new program; the dup2 action below makes a
    // copy on stdout that stays open there.
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char arg0[] = "xdg-user-dir";
    char arg1[] = "PICTURES";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "xdg-user-dir", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end before reading, otherwise read would never see the end of
    // the output.
    close(out[1]);
    std::string text;
    if (rc == 0) {
        char buf[512];
        ssize_t n;
        while (text.size() < 4096 && (n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    if (rc != 0) return {};
    int status = 0;
    // Collects the child so that it does not remain as a zombie.
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    const size_t nl = text.find('\n');
    if (nl != std::string::npos) text.resize(nl);
    return text;
}

}  // namespace

void setGrabber(Grabber g) { grabber() = std::move(g); }
bool hasGrabber() { return static_cast<bool>(grabber()); }

void requestCapture(Done done) {
    // An empty callback is dropped here, so frameDrawn can call each entry without testing it.
    if (done) queue().push_back(std::move(done));
}

void frameDrawn() {
    // With nobody waiting, the grabber is not run and the frame costs nothing.
    if (queue().empty()) return;
    std::vector<Done> waiting;
    waiting.swap(queue());  // a request made inside `done` waits for the next frame
    Frame frame;
    // The frame is read once for all callbacks. They get a pointer to this local, so one that
    // needs the pixels later must copy them.
    const bool ok = grabber() && grabber()(frame) && frame.valid();
    for (Done& done : waiting) done(ok ? &frame : nullptr);
}

size_t pendingCaptures() { return queue().size(); }
void reset() { queue().clear(); }

// An empty string stays empty and brings back the default folder.
void setPicturesDirectory(std::string dir) { picturesDir() = withSlash(std::move(dir)); }

std::string picturesDirectory() {
    std::string dir = picturesDir();
    // The default is worked out on each call and not stored, so a later change of writeablePath is
    // followed.
    if (dir.empty()) dir = AppInformation::getInstance()->writeablePath + "pictures/";
    if (!engine::FileUtils::getInstance()->createDirectory(dir)) return {};
    return dir;
}

std::string desktopPicturesDirectory() {
    const std::string home = homeDirectory();
    // Only an absolute path counts; a value such as "Pictures" falls through to the tool.
    if (const char* env = std::getenv("XDG_PICTURES_DIR"); env && *env == '/') return withSlash(env);
    std::string xdg = askXdgUserDir();
    // Without a pictures folder of its own the tool answers the home folder itself.
    if (!xdg.empty() && xdg[0] == '/' && withSlash(xdg) != withSlash(home)) return withSlash(xdg);
    if (!home.empty()) return withSlash(home) + "Pictures/";
    return {};
}

bool savePng(const Frame& frame, const std::string& path) {
    if (!frame.valid()) return false;
    engine::Image image;
    if (!image.initWithRawData(frame.rgba.data(), frame.rgba.size(), frame.width, frame.height, false)) return false;
    return image.saveToFile(path, true);
}

}  // namespace screencapture
