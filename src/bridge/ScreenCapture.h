// ScreenCapture: pictures of the screen for the game (the results screen's share), and
// where the player's pictures go.
//
// A picture can only be read once a frame has been drawn, and game code runs before the
// draw (touch handlers, schedulers). So a capture is a request: requestCapture(done)
// queues `done`, the host calls frameDrawn() after each frame's draw (before presenting
// it), and every queued request is answered there with the frame's pixels, or with
// nothing when the host cannot read its frame (no grabber). `done` runs on the main thread
// inside frameDrawn, never inside requestCapture.
//
// Hosts install:
//   setGrabber     reads the frame just drawn as RGBA, rows top first (desktop: the GL
//                  read-back; headless: a flat sketch of the null renderer's draws)
//   setPicturesDirectory   where the player's pictures go (desktop: the XDG pictures
//                  folder; headless: <data dir>/pictures/); unset, <writable>/pictures/
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace screencapture {

struct Frame {
    std::vector<uint8_t> rgba;  // width * height * 4, rows top first
    int width = 0;
    int height = 0;
    bool valid() const { return width > 0 && height > 0 && rgba.size() >= static_cast<size_t>(width) * height * 4; }
};

using Grabber = std::function<bool(Frame& out)>;
using Done = std::function<void(const Frame* frame)>;  // nullptr: no picture

void setGrabber(Grabber grabber);
bool hasGrabber();
void requestCapture(Done done);
// Called by the host after the draw of each frame: answers the queued requests.
void frameDrawn();
// Requests waiting for the next frameDrawn().
size_t pendingCaptures();
// Drops queued requests without answering them (a host going away, tests).
void reset();

void setPicturesDirectory(std::string dir);
// The folder for the player's pictures, ending in '/', created (with its parents) when
// missing. "" when it cannot be made.
std::string picturesDirectory();

// The desktop's pictures folder: $XDG_PICTURES_DIR, else what `xdg-user-dir PICTURES`
// says (when it names something other than the home folder), else ~/Pictures.
std::string desktopPicturesDirectory();

// Saves a frame as PNG (RGB). False when the frame is empty or the file cannot be written.
bool savePng(const Frame& frame, const std::string& path);

}  // namespace screencapture
