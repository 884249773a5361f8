// The headless host: drives the game (or any Application) frame by frame with the null
// renderer and a simulated clock, no window and no sound.
//
// Set-up (constructor): writable path = dataDir (created), resource root = assetsDir,
// srand48(seed), a SimulatedClock installed as the engine clock, a GLView of the window
// size (design resolution 720 x 1280, fixed width, until the game sets its own), the null render backend, the Application's launch options from `extra`.
// Nothing game-specific happens until launch().
//
// Input is given in VIEW coordinates (window pixels, origin top left, y down), queued
// and delivered inside the next frame like a real host's input. step(n) runs n frames of
// dt = 1/60 s, advancing the clock by dt before each frame.
//
// The destructor tears the Director down (scenes exited, pool drained) and restores the
// system clock. One HeadlessHost at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/Clock.h"
#include "engine/base/FrameTimes.h"
#include "engine/base/Geometry.h"
#include "engine/core/Event.h"
#include "engine/platform/ProcessMemory.h"
#include "engine/render/NullRenderer.h"
#include "hosts/headless/HostOptions.h"

namespace engine {
class Application;
class Scene;
}  // namespace engine

namespace plonko {

class HeadlessHost {
public:
    static constexpr float kFrameDt = 1.0f / 60.0f;

    explicit HeadlessHost(const HostOptions& options);
    ~HeadlessHost();
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    // Calls the Application's initGLContextAttrs and applicationDidFinishLaunching.
    // False when there is no Application or launching failed.
    bool launch();
    // Without an Application: runs `scene` directly (tests of engine pieces).
    void runScene(engine::Scene* scene);

    // Runs n frames of dt (default 1/60 s). Stops early when the director ends.
    void step(int frames = 1, float dt = kFrameDt);
    void stepSeconds(float seconds) { step(static_cast<int>(seconds / kFrameDt + 0.5f)); }

    // Input, view coordinates; delivered in the next frame.
    void touchBegin(float x, float y, intptr_t id = 0);
    void touchMove(float x, float y, intptr_t id = 0);
    void touchEnd(float x, float y, intptr_t id = 0);
    void touchCancel(float x, float y, intptr_t id = 0);
    // begin, (frames of moves along the line,) end, stepping one frame after each part.
    void tap(float x, float y, intptr_t id = 0);
    void drag(float x0, float y0, float x1, float y1, int moveFrames = 6, intptr_t id = 0);
    // The same with world points (origin bottom left), converted through the view.
    void tapWorld(const engine::Vec2& p, intptr_t id = 0);
    void keyPress(engine::EventKeyboard::KeyCode code);
    void keyRelease(engine::EventKeyboard::KeyCode code);
    void accelerate(double x, double y, double z);

    // Going to the background and back, as a phone would.
    void enterBackground();
    void enterForeground();

    engine::NullRenderer& renderer() { return _renderer; }
    const std::vector<engine::DrawRecord>& draws() const { return _renderer.draws(); }
    engine::SimulatedClock& clock() { return _clock; }
    const HostOptions& options() const { return _options; }
    long framesRun() const { return _frames; }
    // Wall time of the frames run so far, milliseconds: whole frames, and the update and
    // draw parts of them (a bounded histogram, however long the run).
    const engine::FrameTimes& frameTimes() const { return _frameTimes; }
    const engine::FrameTimes& updateTimes() const { return _updateTimes; }
    const engine::FrameTimes& drawTimes() const { return _drawTimes; }
    // Percentile (0..100) of the frame times; 0 when no frame ran.
    double frameTimePercentileMs(double percentile) const { return _frameTimes.percentile(percentile); }
    // Puts frames, frame_ms_p50, frame_ms_p99, frame_parts_ms (update and draw) and rss_mb
    // (start, peak, end, and after five minutes of frames) into the engine Report.
    void fillReport();

private:
    HostOptions _options;
    engine::SimulatedClock _clock;
    engine::NullRenderer _renderer;
    long _frames = 0;
    engine::FrameTimes _frameTimes, _updateTimes, _drawTimes;
    engine::ResidentSamples _rss;
    double _clockBase = 0.0, _clockRun = 0.0, _clockLastSet = -1.0;
};

// The `--headless` entry: makes a HeadlessHost, launches the Application that the caller
// constructed (the desktop main constructs the game's), runs options.frames frames (600
// when 0, or until the director ends), writes the report when options.reportPath is set,
// and returns the process exit code (0 ok, 1 no application or launch failed, 2 report
// could not be written).
//
// With a driver the run is paced by it instead (a replay): before each frame nextFrame()
// gives that frame's delta time, or a negative value when the run is over; finish() runs
// after the last frame, before the report is written. options.frames, when set, still
// stops the run.
struct FrameDriver {
    std::function<float()> nextFrame;
    std::function<void()> finish;
};
int runHeadless(const HostOptions& options, const FrameDriver* driver = nullptr);

// `--dump-nodes FILE` (options.extra["dump-nodes"]): writes the running scene's tree as JSON
// (engine/nodes/NodeTree.h). True when nothing was asked or the file was written.
bool writeNodeDump(const HostOptions& options);

}  // namespace plonko
