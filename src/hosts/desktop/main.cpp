// main() of `plonko`: the desktop game window, or the headless runner with --headless.
//
// The window keeps the aspect it was opened with (9:16 unless --window says otherwise):
// resizing letterboxes the picture, so the game's visible size never changes under it.
// Frames run at a fixed 1/60 s step, paced by the clock (and vsync where there is one).
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/SimpleAudioEngine.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/FrameTimes.h"
#include "engine/base/Log.h"
#include "engine/base/Report.h"
#include "engine/core/Director.h"
#include "engine/core/GLView.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Label.h"
#include "engine/platform/Application.h"
#include "engine/platform/DataDirLock.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/ProcessMemory.h"
#include "engine/render/Renderer.h"
#include "engine/render/gl/GLRenderer.h"
#include "engine/ui/EditBox.h"
#include "hosts/desktop/CommandLine.h"
#include "hosts/desktop/DemoScene.h"
#include "hosts/desktop/Gamepad.h"
#include "hosts/desktop/HostServices.h"
#include "hosts/desktop/InstallPaths.h"
#include "hosts/desktop/StartupChecks.h"
#include "hosts/headless/HeadlessHost.h"
#include "replay/ReplayPlayer.h"
#include "replay/ReplayRun.h"

#include "config/Language.h"
#include "app/GameApplication.h"
#include "bridge/HostActivity.h"
#include "persist/SaveDump.h"
#include "bridge/ScreenCapture.h"
#include "app/OnlineStartup.h"
#include "framework/DesktopChannelSdk.h"

using namespace engine;

namespace plonko {
namespace {

bool wantsDemo(const HostOptions& o) {
    auto it = o.extra.find("scene");
    return it != o.extra.end() && it->second == "demo";
}

// What the window's frames took, for --report: the whole frame from the start of the update
// to the end of the buffer swap, and its update, draw and swap parts; the draw calls of each
// frame; resident memory now and then. Bounded however long the run.
struct FrameFigures {
    FrameTimes frame, update, draw, swap;
    CountHistogram drawCalls;
    long drawCallsMaxFrame = 0;  // the first frame (counted from 1) that took the most
    ResidentSamples rss;
    size_t glTexturesEnd = 0, glTexturesPeak = 0;  // bytes of GL textures held (the driver's copies)
};

bool writeReport(const HostOptions& o, long frames, const FrameFigures& f) {
    if (o.reportPath.empty()) return true;
    if (Application::getInstance()) onlinestartup::publishOnlineReport();
    Report* r = Report::getInstance();
    r->set("frames", Value(static_cast<long long>(frames)));
    r->set("frame_ms_p50", Value(f.frame.percentile(50)));
    r->set("frame_ms_p99", Value(f.frame.percentile(99)));
    ValueMap parts;
    parts["update"] = percentileFigures(f.update);
    parts["draw"] = percentileFigures(f.draw);
    parts["swap"] = percentileFigures(f.swap);
    r->set("frame_parts_ms", Value(parts));
    // The most draw calls of any frame, and the median frame's.
    r->set("draw_calls", Value(static_cast<long long>(f.drawCalls.max())));
    r->set("draw_calls_median", Value(static_cast<long long>(f.drawCalls.percentile(50))));
    r->set("draw_calls_max_frame", Value(static_cast<long long>(f.drawCallsMaxFrame)));
    f.rss.fillReport("rss_mb", "at_5_min");
    ValueMap textures;
    textures["end"] = Value(static_cast<double>(f.glTexturesEnd) / (1 << 20));
    textures["peak"] = Value(static_cast<double>(f.glTexturesPeak) / (1 << 20));
    r->set("gl_textures_mb", Value(textures));
    if (!r->writeTo(o.reportPath)) {
        log("plonko: could not write the report to %s", o.reportPath.c_str());
        return false;
    }
    return true;
}

// The demo scene without a window: the headless host with no application.
int runHeadlessDemo(const HostOptions& o) {
    Label::setRasterizeEnabled(false);
    SimpleAudioEngine::getInstance()->useNullBackend();
    int code = 0;
    {
        HeadlessHost host(o);
        host.runScene(createDemoScene());
        host.step(o.frames > 0 ? o.frames : 600);
        if (!o.screenshot.empty()) log("plonko: screenshots need the window; %s not written", o.screenshot.c_str());
        if (!writeNodeDump(o) && code == 0) code = 2;
        host.fillReport();
        if (!o.reportPath.empty() && !Report::getInstance()->writeTo(o.reportPath)) code = 2;
    }
    return code;
}

EventKeyboard::KeyCode mapKey(SDL_Keycode k) {
    using K = EventKeyboard::KeyCode;
    switch (k) {
        case SDLK_ESCAPE:
        case SDLK_BACKSPACE:
        case SDLK_AC_BACK: return K::KEY_BACK;
        case SDLK_LEFT: return K::KEY_LEFT_ARROW;
        case SDLK_RIGHT: return K::KEY_RIGHT_ARROW;
        case SDLK_UP: return K::KEY_UP_ARROW;
        case SDLK_DOWN: return K::KEY_DOWN_ARROW;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return K::KEY_ENTER;
        case SDLK_SPACE: return K::KEY_SPACE;
        case SDLK_TAB: return K::KEY_TAB;
        case SDLK_MENU: return K::KEY_MENU;
        default: break;
    }
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<K>(static_cast<int>(K::KEY_A) + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return static_cast<K>(static_cast<int>(K::KEY_0) + (k - SDLK_0));
    return K::KEY_NONE;
}

class DesktopHost {
public:
    explicit DesktopHost(const CommandLine& cl) : _cl(cl), _o(cl.options) {}
    ~DesktopHost();
    int run();

private:
    bool openWindow();
    void updateViewport();
    bool toView(int wx, int wy, Vec2& view) const;
    void handle(const SDL_Event& e);
    void setBackground(bool background);
    bool handleReplayInput(const SDL_Event& e);
    void deliverPadKeys();

    CommandLine _cl;
    HostOptions _o;
    SDL_Window* _window = nullptr;
    std::unique_ptr<gl::GLDevice> _device;
    std::unique_ptr<gl::GLRenderer> _gl;
    gl::Viewport _vp;
    int _drawW = 0, _drawH = 0;
    float _aspect = 9.f / 16.f;
    bool _mouseDown = false;
    bool _quit = false;
    bool _background = false;
    bool _fullscreen = false;
    // Gamepads: their buttons and stick arrive as the keys the game knows (Gamepad.h).
    GamepadHost _pads;
    std::vector<PadKeyChange> _padKeys;
    // Playing a replay: the player's own input is dropped; space pauses, 1, 2 and 4 set the speed.
    replay::ReplayPlayer* _player = replay::ReplayPlayer::instance();
    int _replaySpeed = 1;
    bool _replayPaused = false;
    int _framesAfterReplay = 0;
};

DesktopHost::~DesktopHost() {
    screencapture::reset();
    screencapture::setGrabber(nullptr);
    Director* d = Director::getInstance();
    d->reset();
    d->getRenderer()->setBackend(nullptr);
    EditBox::setTextInputHook(nullptr);
    SimpleAudioEngine::end();
    _pads.stop();  // before SDL_Quit, which would close the pads under it
    _gl.reset();
    _device.reset();
    if (_window) SDL_DestroyWindow(_window);
    SDL_Quit();
}

bool DesktopHost::openWindow() {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "plonko: cannot start SDL video: %s\n", SDL_GetError());
        return false;
    }
    int w = _o.windowWidth, h = _o.windowHeight;
    if (!_cl.windowGiven) {
        // As tall as the screen allows (leaving room for panels), 9:16.
        SDL_Rect usable{0, 0, 720, 1280};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
        h = std::max(320, static_cast<int>(usable.h * 0.92));
        w = h * 9 / 16;
    }
    _aspect = static_cast<float>(w) / h;
    // The surface the game asked for in initGLContextAttrs (RGBA 8888, depth 24, stencil 8).
    GLContextAttrs a = GLView::getGLContextAttrs();
    gl::GLDevice::setWindowAttributes(a.redBits, a.greenBits, a.blueBits, a.alphaBits, a.depthBits, a.stencilBits);
    _window = SDL_CreateWindow("Plonko", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!_window) {
        std::fprintf(stderr, "plonko: cannot open a window: %s\n", SDL_GetError());
        return false;
    }
    setWindowIconFromAssets(_window, _o.assetsDir);
    _device = std::make_unique<gl::GLDevice>();
    std::string err;
    if (!_device->init(_window, &err)) {
        std::fprintf(stderr, "plonko: %s\n", err.c_str());
        return false;
    }
    if (_device->stencilBits() < 8) log("plonko: only %d stencil bits; clipping may be wrong", _device->stencilBits());
    _gl = std::make_unique<gl::GLRenderer>(_device.get());
    // PLONKO_TEXTURE_USE=FILE: at exit, which textures the run uploaded, when, and what it drew of them.
    if (const char* use = std::getenv("PLONKO_TEXTURE_USE"); use && *use) _gl->setUseTrace(true);
    SDL_SetWindowMinimumSize(_window, 180, 320);
    if (std::string why; !_pads.start(&why)) log("plonko: no gamepads: %s", why.c_str());
    return true;
}

void DesktopHost::updateViewport() {
    SDL_GL_GetDrawableSize(_window, &_drawW, &_drawH);
    _vp = gl::GLRenderer::letterbox(_drawW, _drawH, _aspect);
    _gl->setViewport(_drawW, _drawH, _vp);
    // A replay keeps the frame size it was recorded at, whatever the window: the game's
    // layout and its touches depend on it.
    float rw = 0, rh = 0;
    if (_player && _player->viewSize(rw, rh)) return;
    if (GLView* v = Director::getInstance()->getOpenGLView())
        v->setFrameSize(static_cast<float>(_vp.w), static_cast<float>(_vp.h));
}

bool DesktopHost::handleReplayInput(const SDL_Event& e) {
    switch (e.type) {
        case SDL_KEYDOWN:
            if (e.key.repeat) return true;
            switch (e.key.keysym.sym) {
                case SDLK_SPACE: _replayPaused = !_replayPaused; break;
                case SDLK_1: _replaySpeed = 1; break;
                case SDLK_2: _replaySpeed = 2; break;
                case SDLK_4: _replaySpeed = 4; break;
                case SDLK_ESCAPE: _quit = true; break;
                case SDLK_F11: return false;
                default: break;
            }
            return true;
        case SDL_KEYUP: return e.key.keysym.sym != SDLK_F11;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION:
        case SDL_TEXTINPUT: return true;
        case SDL_WINDOWEVENT:
            // Focus changes do not pause a replay; the recording says when the game was paused.
            return e.window.event == SDL_WINDOWEVENT_FOCUS_LOST || e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                   e.window.event == SDL_WINDOWEVENT_MINIMIZED || e.window.event == SDL_WINDOWEVENT_RESTORED;
        default: return false;
    }
}

bool DesktopHost::toView(int wx, int wy, Vec2& view) const {
    int ww = 1, wh = 1;
    SDL_GetWindowSize(_window, &ww, &wh);
    float sx = static_cast<float>(_drawW) / std::max(1, ww), sy = static_cast<float>(_drawH) / std::max(1, wh);
    float px = wx * sx - _vp.x;
    float py = wy * sy - (_drawH - _vp.y - _vp.h);  // the viewport's top edge, y down
    view = Vec2(px, py);
    return px >= 0 && py >= 0 && px < _vp.w && py < _vp.h;
}

void DesktopHost::setBackground(bool background) {
    if (background == _background) return;
    _background = background;
    Application* app = Application::getInstance();
    if (!app) return;
    if (background)
        app->applicationDidEnterBackground();
    else
        app->applicationWillEnterForeground();
}

// Pad keys go where keyboard keys go (routePadKeys says what an edit box or a replay takes).
void DesktopHost::deliverPadKeys() {
    EditBox* box = EditBox::getFocused();
    PadKeyRouting route = routePadKeys(_padKeys, box != nullptr, _player != nullptr);
    _padKeys.clear();
    if (route.closeKeyboard && box) box->closeKeyboard();
    for (const PadKeyChange& k : route.toGame) Director::getInstance()->queueKey(k.key, k.pressed);
}

void DesktopHost::handle(const SDL_Event& e) {
    if (_pads.handle(e, _padKeys)) {
        deliverPadKeys();
        return;
    }
    if (_player && handleReplayInput(e)) return;
    Director* d = Director::getInstance();
    switch (e.type) {
        case SDL_QUIT: _quit = true; break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESIZED: updateViewport(); break;
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    // Pad events stop while the window is in the background: let go now.
                    _pads.releaseAll(_padKeys);
                    deliverPadKeys();
                    setBackground(true);
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_FOCUS_GAINED: setBackground(false); break;
                default: break;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) {
                Vec2 v;
                if (toView(e.button.x, e.button.y, v)) {
                    _mouseDown = true;
                    d->queueTouch(EventTouch::EventCode::BEGAN, 0, v);
                }
            }
            break;
        case SDL_MOUSEMOTION:
            if (_mouseDown) {
                Vec2 v;
                toView(e.motion.x, e.motion.y, v);
                d->queueTouch(EventTouch::EventCode::MOVED, 0, v);
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT && _mouseDown) {
                Vec2 v;
                toView(e.button.x, e.button.y, v);
                _mouseDown = false;
                d->queueTouch(EventTouch::EventCode::ENDED, 0, v);
            }
            break;
        case SDL_TEXTINPUT:
            if (EditBox* box = EditBox::getFocused()) box->insertText(e.text.text);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            SDL_Keycode k = e.key.keysym.sym;
            bool down = e.type == SDL_KEYDOWN;
            if (k == SDLK_F11) {
                if (down && !e.key.repeat) {
                    _fullscreen = !_fullscreen;
                    SDL_SetWindowFullscreen(_window, _fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
                }
                break;
            }
            // A focused edit box takes editing keys instead of the game.
            if (EditBox* box = EditBox::getFocused()) {
                if (down && k == SDLK_BACKSPACE)
                    box->deleteBackward();
                else if (down && (k == SDLK_RETURN || k == SDLK_KP_ENTER))
                    box->pressReturn();
                else if (down && k == SDLK_ESCAPE)
                    box->closeKeyboard();
                break;
            }
            if (e.key.repeat) break;
            EventKeyboard::KeyCode code = mapKey(k);
            if (code != EventKeyboard::KeyCode::KEY_NONE) d->queueKey(code, down);
            break;
        }
        default: break;
    }
}

int DesktopHost::run() {
    Application* app = Application::getInstance();
    if (app) app->initGLContextAttrs();
    if (!openWindow()) return 1;
    float replayW = 0, replayH = 0;
    if (_player && _player->viewSize(replayW, replayH)) _aspect = replayW / replayH;
    if (_player)
        _replaySpeed =
            std::max(1, std::atoi(_o.extra.count("replay-speed") ? _o.extra.at("replay-speed").c_str() : "1"));

    FileUtils* fu = FileUtils::getInstance();
    fu->setDefaultResourceRootPath(_o.assetsDir.empty() ? std::string(PLONKO_DEFAULT_ASSETS_DIR) : _o.assetsDir);
    std::string dataDir = _o.dataDir.empty() ? defaultDataDirectory() : _o.dataDir;
    fu->createDirectory(dataDir);
    fu->setWritablePath(dataDir);
    srand48(_o.seed);
    std::srand(static_cast<unsigned>(_o.seed));

    auto audio = std::make_unique<SdlMixerAudioBackend>();
    if (audio->ready())
        SimpleAudioEngine::getInstance()->setBackend(std::move(audio));
    else
        SimpleAudioEngine::getInstance()->useNullBackend();  // no sound device: play silently

    Director* d = Director::getInstance();
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(_window, &dw, &dh);
    gl::Viewport vp = gl::GLRenderer::letterbox(dw, dh, _aspect);
    GLView::setDefaultFrameSize(Size(static_cast<float>(vp.w), static_cast<float>(vp.h)));
    GLView* view = GLView::createWithRect("Plonko", Rect(0, 0, static_cast<float>(vp.w), static_cast<float>(vp.h)));
    view->setDesignResolutionSize(720, 1280, ResolutionPolicy::FIXED_WIDTH);
    d->setOpenGLView(view);
    d->getRenderer()->setBackend(_gl.get());
    updateViewport();

    EditBox::setTextInputHook([](bool on) { on ? SDL_StartTextInput() : SDL_StopTextInput(); });
    SDL_StopTextInput();

    DesktopServices services;
    services.window = _window;
    auto ch = _o.extra.find("channel");
    if (ch != _o.extra.end())
        services.channel = ch->second;
    else if (const char* env = std::getenv("PLONKO_CHANNEL"))
        services.channel = env;
    services.onExit = [] { ::exitApp(); };
    registerDesktopHostCalls(services);
    // The share picture: the frame just drawn, read back before it is shown; saved in the
    // desktop's pictures folder.
    screencapture::setGrabber(
        [this](screencapture::Frame& out) { return _gl->readPixels(out.rgba, out.width, out.height); });
    screencapture::setPicturesDirectory(screencapture::desktopPicturesDirectory());
    registerDesktopChannelSdk();

    if (app) {
        app->setTargetPlatform(Application::Platform::LINUX);
        for (const auto& [k, v] : _o.extra) app->setOption(k, v);
        if (!_o.valuesFile.empty()) app->setOption("values", _o.valuesFile);
        if (!_o.serverUrl.empty()) app->setOption("server", _o.serverUrl);
        if (!app->applicationDidFinishLaunching()) {
            std::fprintf(stderr, "plonko: the game failed to start\n");
            return 1;
        }
        updateViewport();  // the game may have replaced the view
    } else {
        d->runWithScene(createDemoScene());
    }

    using clock = std::chrono::steady_clock;
    FrameFigures figures;
    figures.rss.start();
    long frames = 0;
    auto next = clock::now();
    int exitCode = 0;
    while (!_quit && !d->isEnded()) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(e);
        if (_quit) break;
        double interval = d->getAnimationInterval() > 0 ? d->getAnimationInterval() : 1.0 / 60;
        if (_player && _replayPaused) {
            std::this_thread::sleep_for(std::chrono::duration<double>(interval));
            next = clock::now();
            continue;
        }
        auto t0 = clock::now();
        double drawMs = 0;
        if (_player) {
            // The recorded frame deltas; at 2x and 4x several game frames per shown frame.
            for (int i = 0; i < _replaySpeed && !d->isEnded(); ++i) {
                d->mainLoopIteration(_player->beforeFrame());
                drawMs += d->getLastDrawMs();
            }
            if (_player->finished() && ++_framesAfterReplay > 120) _quit = true;  // the end stays up for 2 s
        } else {
            d->mainLoopIteration(static_cast<float>(interval));
            drawMs = d->getLastDrawMs();
        }
        screencapture::frameDrawn();
        pumpDesktopChannelSdk();
        ++frames;
        bool last = _o.frames > 0 && frames >= _o.frames;
        if (last && !_o.screenshot.empty()) {
            std::vector<uint8_t> px;
            int w = 0, h = 0;
            std::string err;
            if (!_gl->readPixels(px, w, h) || !gl::savePNG(_o.screenshot, px, w, h, &err)) {
                std::fprintf(stderr, "plonko: screenshot failed: %s\n", err.empty() ? "no pixels" : err.c_str());
                exitCode = 3;
            } else {
                log("plonko: wrote %s (%dx%d, %d draw calls, %d quads)", _o.screenshot.c_str(), w, h,
                    _gl->lastDrawCalls(), _gl->lastQuads());
            }
        }
        if (figures.drawCalls.count() == 0 || _gl->lastDrawCalls() > figures.drawCalls.max()) {
            figures.drawCallsMaxFrame = frames;
            // A frame over the 15-call budget can be looked at: PLONKO_BUSIEST_FRAME_SHOT=FILE
            // saves the picture of the busiest such frame so far and logs its batches.
            const char* shotPath = std::getenv("PLONKO_BUSIEST_FRAME_SHOT");
            if (shotPath && *shotPath && _gl->lastDrawCalls() > 15) {
                std::vector<uint8_t> px;
                int w = 0, h = 0;
                if (_gl->readPixels(px, w, h) && gl::savePNG(shotPath, px, w, h))
                    log("plonko: frame %ld took %d draw calls, saved as %s; its batches:\n%s", frames,
                        _gl->lastDrawCalls(), shotPath, _gl->describeLastFrame().c_str());
            }
        }
        figures.drawCalls.add(_gl->lastDrawCalls());
        const auto t1 = clock::now();
        _device->swap();
        const auto t2 = clock::now();
        {
            const double beforeSwap = std::chrono::duration<double, std::milli>(t1 - t0).count();
            drawMs = std::min(drawMs, beforeSwap);
            figures.update.add(beforeSwap - drawMs);
            figures.draw.add(drawMs);
            figures.swap.add(std::chrono::duration<double, std::milli>(t2 - t1).count());
            figures.frame.add(std::chrono::duration<double, std::milli>(t2 - t0).count());
        }
        // Resident memory once a minute of frames, and five minutes in. Freed heap goes back
        // to the system after the first frames (their pictures uploaded, the CPU copies
        // dropped) and every 10 s after: label pictures are made and dropped as texts change.
        // A frame that uploaded whole pictures (an atlas page decoded from its file again) has
        // freed its decoded copy: that goes back at once rather than at the next 10 s mark.
        const size_t uploaded = _device->takeUploadedBytes();
        // A second into a new scene the pictures of the scene left behind go (the results page
        // on the way back to the menu): the heap the old scene freed goes back with them.
        const bool settled = _gl->noteSceneShown(d->getRunningScene());
        if (frames == 120 || frames % 600 == 0 || uploaded >= (size_t{4} << 20) || settled) releaseFreeHeap();
        if (frames % 3600 == 0) {
            if (frames == 5 * 3600)
                figures.rss.mark();
            else
                figures.rss.sample();
        }
        if (last) break;
        next += std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(interval));
        auto now = clock::now();
        if (next > now)
            std::this_thread::sleep_until(next);
        else if (now - next > std::chrono::milliseconds(250))
            next = now;  // after a stall, do not race to catch up
    }
    if (_player) _player->fillReport();
    if (!writeNodeDump(_o) && exitCode == 0) exitCode = 2;
    figures.rss.sample();
    figures.glTexturesEnd = _device->residentTextureBytes();
    figures.glTexturesPeak = _device->peakResidentTextureBytes();
    if (const char* use = std::getenv("PLONKO_TEXTURE_USE"); use && *use && !_gl->writeUseTrace(use))
        log("plonko: could not write the texture use to %s", use);
    if (!writeReport(_o, frames, figures) && exitCode == 0) exitCode = 2;
    return exitCode;
}

}  // namespace
}  // namespace plonko

namespace plonko {
namespace {

// --no-save: the run gets a fresh directory of its own under the temporary directory, and
// it is removed when the program ends, so nothing of the run is kept.
class ThrowawayDataDir {
public:
    ~ThrowawayDataDir() {
        if (_path.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
    bool make(std::string& path, std::string& why) {
        std::error_code ec;
        std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
        if (ec) tmp = "/tmp";
        std::string templ = (tmp / "plonko-nosave-XXXXXX").string();
        if (!mkdtemp(templ.data())) {
            why =
                std::string("cannot make a throwaway data directory in ") + tmp.string() + ": " + std::strerror(errno);
            return false;
        }
        _path = path = templ;
        return true;
    }

private:
    std::string _path;
};

int runProgram(CommandLine& cl) {
    // The desktop's locale, for the game's choice of language (config/Language.h).
    cl.options.extra["locale"] = language::localeFromEnvironment();
    if (cl.printSave) {
        // Support and bug reports: print every save record of the data directory, decoded.
        // It only reads: a damaged store is reported, never repaired, moved or written here.
        std::string why, dir = cl.options.dataDir.empty() ? defaultDataDirectory(&why) : cl.options.dataDir;
        if (dir.empty()) {
            std::fprintf(stderr, "plonko: no data folder to read: %s; give one with --data-dir DIR\n", why.c_str());
            return 73;
        }
        SaveDump::Dump dump = SaveDump::dumpDirectory(dir);
        std::fputs(dump.json.c_str(), stdout);
        if (!dump.damaged) return 0;
        std::fprintf(stderr,
                     "plonko: the save store in %s is damaged (%s); the records printed are those that can "
                     "still be read. The game repairs it at its next start and keeps the damaged file.\n",
                     dir.c_str(), dump.problem.c_str());
        return 65;
    }
    // Watching a replay must not touch the player's saves: it plays in a throwaway directory.
    if (replay::wantsReplay(cl.options.extra)) cl.options.noSave = true;
    ThrowawayDataDir throwaway;
    if (cl.options.noSave) {
        std::string why;
        if (!throwaway.make(cl.options.dataDir, why)) {
            std::fprintf(stderr, "plonko: %s\n", why.c_str());
            return 73;
        }
        log("plonko: playing without saving (data in %s, removed at exit)", cl.options.dataDir.c_str());
    }
    bool demo = wantsDemo(cl.options);
    if (int code = runStartupChecks(cl, !demo)) return code;
    // One game per data directory (after the checks, which say what is wrong with one that
    // cannot be used): a second copy would write over the first one's progress.
    DataDirLock dataDirLock;
    if (std::string why;
        !dataDirLock.acquire(cl.options.dataDir.empty() ? defaultDataDirectory() : cl.options.dataDir, &why)) {
        std::fprintf(stderr, "plonko: %s\n", why.c_str());
        if (!cl.options.headless) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "Plonko", why.c_str(), nullptr);
        return 75;
    }
    // Every game is recorded, or the replay asked for is played (outlives the hosts below).
    replay::RunScope replays;
    if (!demo) {
        std::string why, warning;
        if (!replays.prepare(cl.options.extra, cl.options.dataDir.empty() ? defaultDataDirectory() : cl.options.dataDir,
                             why, warning)) {
            std::fprintf(stderr, "plonko: %s\n", why.c_str());
            return 65;
        }
        if (!warning.empty()) std::fprintf(stderr, "plonko: warning: %s\n", warning.c_str());
    }
    if (cl.options.headless) {
        if (demo) return runHeadlessDemo(cl.options);
        GameApplication app;
        Label::setRasterizeEnabled(false);  // the null renderer never looks at text pixels
        SimpleAudioEngine::getInstance()->useNullBackend();
        if (replays.replaying()) {
            // A replay runs until its last game ends.
            FrameDriver replayFrames;
            replayFrames.nextFrame = [] {
                replay::ReplayPlayer* p = replay::ReplayPlayer::instance();
                return p && !p->finished() ? p->beforeFrame() : -1.0f;
            };
            replayFrames.finish = [] {
                if (replay::ReplayPlayer* p = replay::ReplayPlayer::instance()) p->fillReport();
            };
            return runHeadless(cl.options, &replayFrames);
        }
        return runHeadless(cl.options);
    }
    std::unique_ptr<GameApplication> app;
    if (!demo) app = std::make_unique<GameApplication>();
    DesktopHost host(cl);
    return host.run();
}

}  // namespace
}  // namespace plonko

int main(int argc, char** argv) {
    plonko::CommandLine cl;
    std::string error;
    if (!plonko::parseCommandLine(argc, argv, cl, error)) {
        std::fprintf(stderr, "plonko: %s\n\n%s", error.c_str(), plonko::usageText().c_str());
        return 64;
    }
    if (cl.help) {
        std::fputs(plonko::usageText().c_str(), stdout);
        return 0;
    }
    if (cl.version) {
        std::printf("%s\n", plonko::versionText().c_str());
        return 0;
    }
    // An installed game uses the asset tree installed next to it, before the build's own.
    if (cl.options.assetsDir.empty()) cl.options.assetsDir = plonko::installedAssetsDirectory();
    return plonko::runProgram(cl);
}
