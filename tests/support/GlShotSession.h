// A hidden GL window that the Director draws into, for the picture-taking tools inside the test
// programs (they run only when asked, under a display or xvfb-run). One session per test:
//
//   std::string why;
//   if (!shots.open("plonko menu", &why)) GTEST_SKIP() << why;   // after the fixture's SetUp
//   ... run frames ...;  shots.shoot(dir + "/menu.png", &why);
//   shots.detach();   // before the fixture's TearDown: the Director stops drawing into it
//   shots.close();    // after it: textures of this context go, then the context and window
#pragma once

#include <memory>
#include <string>

struct SDL_Window;
namespace engine::gl {
class GLDevice;
class GLRenderer;
}  // namespace engine::gl

namespace testsupport {

class GlShotSession {
public:
    GlShotSession();
    ~GlShotSession();
    GlShotSession(const GlShotSession&) = delete;
    GlShotSession& operator=(const GlShotSession&) = delete;

    // Opens a 720 x 1280 window with a GL context and hands its renderer to the Director (and,
    // with matchFrameSize, the drawable size to the GL view). False with the reason when there is
    // no display or no GL; the session is then closed.
    bool open(const char* title, std::string* why, bool matchFrameSize = true);
    bool isOpen() const { return _renderer != nullptr; }
    // Saves the last drawn frame as a PNG.
    bool shoot(const std::string& path, std::string* why);
    // The Director draws into nothing again.
    void detach();
    // Drops the textures of this context (armatures, sprite frames, texture cache), then the
    // renderer, the context and the window. Safe to call more than once.
    void close();

private:
    SDL_Window* _window = nullptr;
    std::unique_ptr<engine::gl::GLDevice> _device;
    std::unique_ptr<engine::gl::GLRenderer> _renderer;
};

}  // namespace testsupport
