/*
 * Runs an Application frame by frame on simulated time and measures what the frames cost. The
 * constructor points the engine's shared objects (clock, Director, renderer backend, capture
 * grabber) at members of the host, and the destructor detaches them again. Touch, key and tilt
 * calls just fill the Director's queues, so they act once step() runs a frame; tap() and drag() do
 * that stepping themselves. runHeadless() joins the parts: build the host, launch, run frames by
 * count or by driver, then write the node dump and the report while the host and its scene are
 * still alive.
 */
#include "hosts/headless/HeadlessHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/base/Report.h"
#include "engine/core/Director.h"
#include "engine/core/GLView.h"
#include "engine/core/Scene.h"
#include "engine/platform/Application.h"
#include "engine/platform/Device.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/UserDefault.h"
#include "engine/render/Renderer.h"

#include "app/OnlineStartup.h"
#include "bridge/ScreenCapture.h"
#include "engine/nodes/NodeTree.h"

namespace plonko {

using namespace engine;

namespace {
// The simulated clock starts at a fixed moment so runs repeat exactly
// (2026-01-01 00:00:00 UTC); `--start-time <seconds>` moves it.
constexpr double kDefaultStartTime = 1767225600.0;

// What the null renderer can give as a picture: each visible draw of the last frame as a
// flat box of its colour (textures as a mid tone of it), blended by its opacity, clipped to
// its scissor. A layout sketch, not the real pixels; headless shares save it.
bool sketchOfDraws(const std::vector<DrawRecord>& draws, int width, int height, screencapture::Frame& out) {
    const Size visible = Director::getInstance()->getVisibleSize();
    if (width <= 0 || height <= 0 || visible.width <= 0 || visible.height <= 0) return false;
    out.width = width;
    out.height = height;
    out.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    // Sets the alpha bytes at 3, 7, 11 and so on, giving an opaque black background. The blend
    // below writes three channels per pixel, so alpha stays 255 whatever is drawn.
    for (size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
    const float sx = width / visible.width, sy = height / visible.height;
    for (const DrawRecord& d : draws) {
        if (d.stencilMask || d.opacity == 0) continue;
        Rect r = d.worldRect;
        if (d.scissored) {
            const float x0 = std::max(r.getMinX(), d.scissor.getMinX()),
                        x1 = std::min(r.getMaxX(), d.scissor.getMaxX());
            const float y0 = std::max(r.getMinY(), d.scissor.getMinY()),
                        y1 = std::min(r.getMaxY(), d.scissor.getMaxY());
            // The box and its scissor don't overlap. Going on would build a rectangle of negative
            // size.
            if (x1 <= x0 || y1 <= y0) continue;
            r = Rect(x0, y0, x1 - x0, y1 - y0);
        }
        // Clamping keeps the pixel loops inside the buffer. A box wholly to the left or right ends
        // with px0 equal to px1 and draws nothing.
        const int px0 = std::clamp(static_cast<int>(r.getMinX() * sx), 0, width);
        const int px1 = std::clamp(static_cast<int>(r.getMaxX() * sx), 0, width);
        // World y grows upwards, picture rows go down.
        const int py0 = std::clamp(static_cast<int>(height - r.getMaxY() * sy), 0, height);
        // The flip swaps the edges: the box's top gives the first row and its bottom the last.
        // With height 1280 and sy 1, world y from 100 to 300 covers rows 980 up to, but not
        // including, 1180.
        const int py1 = std::clamp(static_cast<int>(height - r.getMinY() * sy), 0, height);
        const float tone = d.kind == DrawRecord::Kind::Texture ? 0.6f : 1.0f;
        const float a = d.opacity / 255.0f;
        const uint8_t rgb[3] = {d.color.r, d.color.g, d.color.b};
        for (int y = py0; y < py1; ++y) {
            uint8_t* row = out.rgba.data() + (static_cast<size_t>(y) * width) * 4;
            for (int x = px0; x < px1; ++x) {
                uint8_t* p = row + static_cast<size_t>(x) * 4;
                // Draws blend in list order, so later ones cover earlier ones. A white texture at
                // opacity 128 over black gives 255 * 0.6 * 0.502 = 76.8, stored as 76.
                for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] * (1 - a) + rgb[c] * tone * a);
            }
        }
    }
    return true;
}

// No data directory given: the desktop's. Without one (no usable HOME) the run keeps its data
// in a fresh folder under the temporary directory and says so, rather than writing into the
// current directory.
std::string defaultDataDir() {
    std::string why;
    const std::string dir = engine::desktopDataDirectory(&why);
    if (!dir.empty()) return dir;
    const char* tmp = std::getenv("TMPDIR");
    // A TMPDIR that is unset, empty or relative falls back to /tmp. mkdtemp needs the name to end
    // in six X characters, which it replaces in place.
    std::string scratch = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/plonko-headless-XXXXXX";
    // Cuts the seven characters "-XXXXXX", leaving a fixed name such as /tmp/plonko-headless,
    // which the constructor passes to createDirectory.
    if (!mkdtemp(scratch.data())) scratch.resize(scratch.size() - 7);  // created below, by name
    log("headless: no data directory (%s); this run keeps its data in %s (give one with --data-dir)", why.c_str(),
        scratch.c_str());
    return scratch;
}
}  // namespace

// The gaps in the host's own copy of the options are filled first, because the directories, the
// view and the capture size below are all taken from it. The caller's options stay as they were.
HeadlessHost::HeadlessHost(const HostOptions& options) : _options(options) {
    if (_options.dataDir.empty()) _options.dataDir = defaultDataDir();
    if (_options.windowWidth <= 0) _options.windowWidth = 720;
    if (_options.windowHeight <= 0) _options.windowHeight = 1280;

    double start = kDefaultStartTime;
    auto st = _options.extra.find("start-time");
    if (st != _options.extra.end() && !st->second.empty()) start = std::strtod(st->second.c_str(), nullptr);
    _clock.setTime(start);
    Clock::set(&_clock);

    // drand48() and rand() keep separate states, so both need the seed for a run to repeat.
    srand48(_options.seed);
    std::srand(static_cast<unsigned>(_options.seed));

    FileUtils* fu = FileUtils::getInstance();
    if (!_options.assetsDir.empty()) fu->setDefaultResourceRootPath(_options.assetsDir);
    fu->createDirectory(_options.dataDir);
    fu->setWritablePath(_options.dataDir);
    // The store reopens in the new writable path on its next use.
    UserDefault::destroyInstance();

    Director* d = Director::getInstance();
    d->reset();
    Size frame(static_cast<float>(_options.windowWidth), static_cast<float>(_options.windowHeight));
    GLView::setDefaultFrameSize(frame);
    GLView* view = GLView::createWithRect("headless", Rect(0, 0, frame.width, frame.height));
    // The game sets its design resolution at launch; until then use the same one.
    view->setDesignResolutionSize(720, 1280, ResolutionPolicy::FIXED_WIDTH);
    d->setOpenGLView(view);
    // The renderer is given a pointer to a member, so the destructor has to take it back before
    // the host goes away.
    d->getRenderer()->setBackend(&_renderer);
    AutoreleasePool::getInstance()->clear();
    _rss.start();

    screencapture::reset();
    // The data directory can't be empty here, which back() relies on. Both "/data" and "/data/"
    // give "/data/pictures/".
    screencapture::setPicturesDirectory(_options.dataDir + (_options.dataDir.back() == '/' ? "" : "/") + "pictures/");
    // The lambda holds this, so it may be called only while the host lives; the destructor removes
    // it.
    screencapture::setGrabber([this](screencapture::Frame& out) {
        return sketchOfDraws(_renderer.draws(), _options.windowWidth, _options.windowHeight, out);
    });

    if (Application* app = Application::getInstance()) {
        app->setTargetPlatform(Application::Platform::HEADLESS);
        for (const auto& [k, v] : _options.extra) app->setOption(k, v);
        if (!_options.valuesFile.empty()) app->setOption("values", _options.valuesFile);
        if (!_options.serverUrl.empty()) app->setOption("server", _options.serverUrl);
    }
}

// The Director is reset while the backend and the simulated clock are still installed, so scenes
// that exit during the reset can still use them. Both are members and outlive this body.
HeadlessHost::~HeadlessHost() {
    screencapture::reset();
    screencapture::setGrabber(nullptr);
    screencapture::setPicturesDirectory("");
    Director* d = Director::getInstance();
    d->reset();
    d->getRenderer()->setBackend(nullptr);
    UserDefault::destroyInstance();
    Device::reset();
    Clock::set(nullptr);
}

bool HeadlessHost::launch() {
    Application* app = Application::getInstance();
    if (!app) {
        log("headless: no application to launch");
        return false;
    }
    app->initGLContextAttrs();
    bool ok = app->applicationDidFinishLaunching();
    if (!ok) log("headless: the application failed to launch");
    return ok;
}

void HeadlessHost::runScene(Scene* scene) {
    Director* d = Director::getInstance();
    // A first scene has to start the Director; once one is running, a new scene replaces it.
    if (d->getRunningScene())
        d->replaceScene(scene);
    else
        d->runWithScene(scene);
}

void HeadlessHost::step(int frames, float dt) {
    Director* d = Director::getInstance();
    for (int i = 0; i < frames; ++i) {
        // Tested before each frame, so fewer frames than asked may run; framesRun() tells the real
        // count.
        if (d->isEnded()) break;
        // Keep the clock exact: a float 1/60 summed 600 times is 9.99999 s, and adding small
        // steps to an epoch-sized double loses bits each time. Sum the run's time apart and
        // add it to the base once; a clock set from outside starts a new base.
        if (_clock.time() != _clockLastSet) {
            _clockBase = _clock.time();
            _clockRun = 0.0;
        }
        // The default step is summed as a double 1/60, so 600 frames come to 10 s. Another dt,
        // such as a driver's, is added as given.
        _clockRun += dt == kFrameDt ? 1.0 / 60.0 : static_cast<double>(dt);
        _clockLastSet = _clockBase + _clockRun;
        _clock.setTime(_clockLastSet);
        auto t0 = std::chrono::steady_clock::now();
        d->mainLoopIteration(dt);
        screencapture::frameDrawn();
        auto t1 = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        // The draw time is capped at the whole frame so that the update part can't go negative:
        // 4.0 ms in all with 4.1 ms of drawing is stored as 4.0 draw and 0 update.
        const double drawMs = std::min(ms, d->getLastDrawMs());
        _frameTimes.add(ms);
        _drawTimes.add(drawMs);
        _updateTimes.add(ms - drawMs);
        ++_frames;
        // Resident memory once a simulated minute (a small /proc read), and the moment five
        // minutes in, from which a long run's memory should stay flat.
        if (_frames == 120 || _frames % 3600 == 0) releaseFreeHeap();  // dropped pixels go back
        if (_frames % 3600 == 0) {
            if (_frames == 5 * 3600)
                _rss.mark();
            else
                _rss.sample();
        }
    }
}

void HeadlessHost::touchBegin(float x, float y, intptr_t id) {
    Director::getInstance()->queueTouch(EventTouch::EventCode::BEGAN, id, Vec2(x, y));
}
void HeadlessHost::touchMove(float x, float y, intptr_t id) {
    Director::getInstance()->queueTouch(EventTouch::EventCode::MOVED, id, Vec2(x, y));
}
void HeadlessHost::touchEnd(float x, float y, intptr_t id) {
    Director::getInstance()->queueTouch(EventTouch::EventCode::ENDED, id, Vec2(x, y));
}
void HeadlessHost::touchCancel(float x, float y, intptr_t id) {
    Director::getInstance()->queueTouch(EventTouch::EventCode::CANCELLED, id, Vec2(x, y));
}

// Begin and end go into separate frames, so a tap moves the simulated clock on by two frames.
void HeadlessHost::tap(float x, float y, intptr_t id) {
    touchBegin(x, y, id);
    step(1);
    touchEnd(x, y, id);
    step(1);
}

void HeadlessHost::drag(float x0, float y0, float x1, float y1, int moveFrames, intptr_t id) {
    touchBegin(x0, y0, id);
    step(1);
    for (int i = 1; i <= moveFrames; ++i) {
        // The last move lands on the end point. From x 100 to 400 in 6 moves the touch passes 150,
        // 200, 250, 300, 350 and 400, and the whole drag takes 8 frames. With moveFrames 0 it goes
        // straight from begin to end.
        float f = static_cast<float>(i) / static_cast<float>(std::max(1, moveFrames));
        touchMove(x0 + (x1 - x0) * f, y0 + (y1 - y0) * f, id);
        step(1);
    }
    touchEnd(x1, y1, id);
    step(1);
}

// The point is converted once, before the first frame, so both halves of the tap hit the same view
// position even if the scene moves between them.
void HeadlessHost::tapWorld(const Vec2& p, intptr_t id) {
    Vec2 v = Director::getInstance()->convertToUI(p);
    tap(v.x, v.y, id);
}

// Neither key call runs a frame. Step between press and release if the game should see the key
// held.
void HeadlessHost::keyPress(EventKeyboard::KeyCode code) { Director::getInstance()->queueKey(code, true); }
void HeadlessHost::keyRelease(EventKeyboard::KeyCode code) { Director::getInstance()->queueKey(code, false); }

void HeadlessHost::accelerate(double x, double y, double z) {
    Acceleration a;
    a.x = x;
    a.y = y;
    a.z = z;
    // Stamped with simulated time, so the value repeats from run to run.
    a.timestamp = _clock.time();
    Director::getInstance()->queueAcceleration(a);
}

// Called at once, not queued like input, and does nothing without an Application.
void HeadlessHost::enterBackground() {
    if (Application* app = Application::getInstance()) app->applicationDidEnterBackground();
}
void HeadlessHost::enterForeground() {
    if (Application* app = Application::getInstance()) app->applicationWillEnterForeground();
}

void HeadlessHost::fillReport() {
    Report* r = Report::getInstance();
    r->set("frames", Value(static_cast<long long>(_frames)));
    r->set("frame_ms_p50", Value(_frameTimes.percentile(50)));
    r->set("frame_ms_p99", Value(_frameTimes.percentile(99)));
    ValueMap parts;
    // Percentiles are taken for each part on its own, so the update and draw figures need not add
    // up to the whole frame's.
    parts["update"] = percentileFigures(_updateTimes);
    parts["draw"] = percentileFigures(_drawTimes);
    r->set("frame_parts_ms", Value(parts));
    // A last reading, so that the end figure describes the moment of the report.
    _rss.sample();
    _rss.fillReport("rss_mb", "at_5_min");
}

bool writeNodeDump(const HostOptions& options) {
    auto it = options.extra.find("dump-nodes");
    if (it == options.extra.end() || it->second.empty()) return true;
    std::string error;
    if (!writeNodeTreeJson(it->second, nullptr, &error)) {
        log("plonko: could not write the node dump: %s", error.c_str());
        return false;
    }
    return true;
}

int runHeadless(const HostOptions& options, const FrameDriver* driver) {
    if (!Application::getInstance()) {
        log("headless: no application was created");
        return 1;
    }
    int code = 0;
    {
        // The inner scope ends the host before the function returns, so the engine is torn down
        // after the dump and the report have been made.
        HeadlessHost host(options);
        if (!host.launch()) return 1;
        if (driver && driver->nextFrame) {
            Director* d = Director::getInstance();
            // With a driver, options.frames of 0 or less means no limit: the run lasts until the
            // driver or the Director ends it.
            while (!d->isEnded() && (options.frames <= 0 || host.framesRun() < options.frames)) {
                const float dt = driver->nextFrame();
                // A negative value ends the run without a frame; zero still runs one, with the
                // clock standing still.
                if (dt < 0) break;
                host.step(1, dt);
            }
            if (driver->finish) driver->finish();
        } else if (options.frames > 0) {
            host.step(options.frames);
        } else {
            host.step(600);
        }
        // A screenshot request is only logged and leaves the exit code alone.
        if (!options.screenshot.empty())
            log("headless: screenshots need the GL host; %s not written", options.screenshot.c_str());
        // A failed dump also gives exit code 2, but the report is still written.
        if (!writeNodeDump(options) && code == 0) code = 2;
        host.fillReport();
        // Comes before writeTo() so that anything it puts into the Report reaches the file.
        if (!options.reportPath.empty()) onlinestartup::publishOnlineReport();
        if (!options.reportPath.empty() && !Report::getInstance()->writeTo(options.reportPath)) {
            log("headless: could not write the report to %s", options.reportPath.c_str());
            code = 2;
        }
    }
    return code;
}

}  // namespace plonko
