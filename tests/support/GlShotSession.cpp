/*
 * Lets a test draw real pictures by giving the Director a GL renderer on a hidden window and
 * reading frames back as PNG files. The session holds window, device and renderer, made in that
 * order in open() and released in reverse in close(). Shared caches hold textures of this context,
 * so closing empties them before the context goes.
 */
#include "GlShotSession.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/core/Director.h"
#include "engine/core/GLView.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/nodes/TextureCache.h"
#include "engine/render/Renderer.h"
#include "engine/render/gl/GLDevice.h"
#include "engine/render/gl/GLRenderer.h"

namespace testsupport {

GlShotSession::GlShotSession() = default;
GlShotSession::~GlShotSession() { close(); }

bool GlShotSession::open(const char* title, std::string* why, bool matchFrameSize) {
    // Each failing step ends here: the reason is stored if the caller wants it, and close()
    // releases whatever was already made.
    auto fail = [&](const std::string& reason) {
        if (why) *why = reason;
        close();
        return false;
    };
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(std::string("no display: ") + SDL_GetError());
    // SDL reads GL attributes when a window is created, so they have to be set before the next
    // line.
    engine::gl::GLDevice::setWindowAttributes();
    _window = SDL_CreateWindow(title, 0, 0, 720, 1280, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!_window) return fail(std::string("no window: ") + SDL_GetError());
    _device = std::make_unique<engine::gl::GLDevice>();
    std::string err;
    if (!_device->init(_window, &err)) return fail("no GL context: " + err);
    _renderer = std::make_unique<engine::gl::GLRenderer>(_device.get());
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(_window, &w, &h);
    _renderer->setViewport(w, h, engine::gl::GLRenderer::letterbox(w, h, 720.f / 1280.f));
    engine::Director* director = engine::Director::getInstance();
    if (matchFrameSize) director->getOpenGLView()->setFrameSize(static_cast<float>(w), static_cast<float>(h));
    director->getRenderer()->setBackend(_renderer.get());
    engine::Label::setRasterizeEnabled(true);
    return true;
}

bool GlShotSession::shoot(const std::string& path, std::string* why) {
    if (!_renderer) {
        if (why) *why = "no GL session";
        return false;
    }
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    if (!_renderer->readPixels(px, w, h)) {
        if (why) *why = "could not read the frame back";
        return false;
    }
    std::string err;
    if (!engine::gl::savePNG(path, px, w, h, &err)) {
        if (why) *why = err;
        return false;
    }
    // The figure beside the picture, for comparing renderer changes.
    std::printf("shot %s: %d draw calls, %d quads\n", path.c_str(), _renderer->lastDrawCalls(), _renderer->lastQuads());
    return true;
}

void GlShotSession::detach() {
    // The Director holds a plain pointer to the renderer, so it must be cleared before _renderer
    // is destroyed.
    if (_renderer) engine::Director::getInstance()->getRenderer()->setBackend(nullptr);
}

void GlShotSession::close() {
    // Without an open session the shared caches stay untouched, so a repeated close() cannot empty
    // them for whoever uses them next.
    if (!_window && !_device && !_renderer) return;
    detach();
    // Textures belong to this GL context: let them go while it still exists.
    engine::ArmatureDataManager::getInstance()->clear();
    engine::SpriteFrameCache::getInstance()->removeSpriteFrames();
    engine::TextureCache::getInstance()->removeAllTextures();
    _renderer.reset();
    _device.reset();
    if (_window) SDL_DestroyWindow(_window);
    _window = nullptr;
}

}  // namespace testsupport
