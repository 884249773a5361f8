// Screen pictures for the share: requests answered after the draw, and where the player's
// pictures go on the desktop (the XDG pictures folder and its fallbacks).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bridge/ScreenCapture.h"

namespace fs = std::filesystem;

namespace {

// Sets (or, with nullptr, unsets) an environment variable for the scope.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : _name(name) {
        if (const char* old = std::getenv(name)) {
            _had = true;
            _old = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar() {
        if (_had)
            setenv(_name.c_str(), _old.c_str(), 1);
        else
            unsetenv(_name.c_str());
    }

private:
    std::string _name, _old;
    bool _had = false;
};

TEST(ScreenCapture, RequestsAreAnsweredAfterTheNextDraw) {
    screencapture::reset();
    int frames = 0;
    screencapture::setGrabber([&frames](screencapture::Frame& out) {
        ++frames;
        out.width = 2;
        out.height = 1;
        out.rgba.assign(8, 200);
        return true;
    });
    int answered = 0, withPicture = 0;
    screencapture::requestCapture([&](const screencapture::Frame* f) {
        ++answered;
        withPicture += f != nullptr;
        // A request made while answering waits for the frame after.
        screencapture::requestCapture([&](const screencapture::Frame* g) { withPicture += g != nullptr; });
    });
    screencapture::requestCapture([&](const screencapture::Frame*) { ++answered; });
    EXPECT_EQ(answered, 0) << "nothing before the draw";
    screencapture::frameDrawn();
    EXPECT_EQ(answered, 2);
    EXPECT_EQ(frames, 1) << "one read-back for every request of the frame";
    EXPECT_EQ(screencapture::pendingCaptures(), 1u);
    screencapture::frameDrawn();
    EXPECT_EQ(withPicture, 2);
    screencapture::frameDrawn();
    EXPECT_EQ(frames, 2) << "no read-back without a request";

    // A host that cannot read its frame answers with nothing.
    for (bool grabberFails : {true, false}) {
        if (grabberFails)
            screencapture::setGrabber([](screencapture::Frame&) { return false; });
        else
            screencapture::setGrabber(nullptr);
        bool gotNothing = false;
        screencapture::requestCapture([&](const screencapture::Frame* f) { gotNothing = f == nullptr; });
        screencapture::frameDrawn();
        EXPECT_TRUE(gotNothing);
    }
    EXPECT_EQ(screencapture::pendingCaptures(), 0u);
}

TEST(ScreenCapture, DesktopPicturesFolder) {
    char tmpl[] = "/tmp/plonko-pictures-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path home(tmpl);
    const std::string h = home.string() + "/";
    EnvVar homeVar("HOME", home.c_str());
    EnvVar config("XDG_CONFIG_HOME", (home / "config").c_str());
    {
        EnvVar pictures("XDG_PICTURES_DIR", "/srv/shots");
        EXPECT_EQ(screencapture::desktopPicturesDirectory(), "/srv/shots/");
    }
    {
        EnvVar pictures("XDG_PICTURES_DIR", "relative/shots");  // not a folder anyone can find
        EXPECT_EQ(screencapture::desktopPicturesDirectory(), h + "Pictures/");
    }
    EnvVar noPictures("XDG_PICTURES_DIR", nullptr);
    // No user-dirs file: xdg-user-dir (when installed) names the home folder itself.
    EXPECT_EQ(screencapture::desktopPicturesDirectory(), h + "Pictures/");
    // The player's own choice in user-dirs.dirs.
    fs::create_directories(home / "config");
    std::ofstream(home / "config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    const std::string chosen = screencapture::desktopPicturesDirectory();
    if (std::system("command -v xdg-user-dir >/dev/null 2>&1") == 0)
        EXPECT_EQ(chosen, h + "Bilder/");
    else
        EXPECT_EQ(chosen, h + "Pictures/");

    // The folder is made when a picture is saved there.
    screencapture::setPicturesDirectory(h + "made/on/demand");
    EXPECT_EQ(screencapture::picturesDirectory(), h + "made/on/demand/");
    EXPECT_TRUE(fs::is_directory(home / "made" / "on" / "demand"));
    screencapture::setPicturesDirectory("");
    std::error_code ec;
    fs::remove_all(home, ec);
}

}  // namespace
