#include "engine/render/gl/GLRenderer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "engine/base/Log.h"
#include "engine/platform/Image.h"
#include "engine/render/Texture2D.h"

namespace engine::gl {

namespace {

// Every live GL renderer, so the texture destroy hook can free GL names of whichever
// device uploaded them. In practice there is one.
std::set<GLRenderer*>& liveRenderers() {
    static std::set<GLRenderer*> s;
    return s;
}

void toVertex(const V2F_C4B_T2F& in, Vertex& out) {
    out.x = in.vertices.x;
    out.y = in.vertices.y;
    out.u = in.texCoords.u;
    out.v = in.texCoords.v;
    out.r = in.colors.r;
    out.g = in.colors.g;
    out.b = in.colors.b;
    out.a = in.colors.a;
}

}  // namespace

// A texture's backend id is (renderer generation << 32) | GL name, so a texture uploaded by
// an earlier renderer (another GL context) is recognised and uploaded again, and only the
// renderer that made a name deletes it.
namespace {
uint64_t g_generation = 0;
}

GLRenderer::GLRenderer(GLDevice* device) : _device(device), _generation(++g_generation) {
    if (liveRenderers().empty()) {
        Texture2D::setDestroyHook([](Texture2D* t) {
            const uint64_t id = t->getBackendId();
            for (GLRenderer* r : liveRenderers()) {
                r->forget(t);
                if (id && (id >> 32) == r->_generation && r->_device && r->_device->ready())
                    r->_device->deleteTexture(static_cast<uint32_t>(id & 0xFFFFFFFFu));
            }
            if (id) t->setBackendId(0);
        });
    }
    liveRenderers().insert(this);
}

GLRenderer::~GLRenderer() {
    liveRenderers().erase(this);
    if (liveRenderers().empty()) Texture2D::setDestroyHook(nullptr);
}

void GLRenderer::setViewport(int drawableW, int drawableH, const Viewport& viewport) {
    _drawableW = drawableW;
    _drawableH = drawableH;
    _viewport = viewport;
}

Viewport GLRenderer::letterbox(int drawableW, int drawableH, float designAspect) {
    Viewport v;
    if (drawableW <= 0 || drawableH <= 0 || designAspect <= 0) return v;
    float aspect = static_cast<float>(drawableW) / drawableH;
    if (aspect > designAspect) {  // too wide: bars left and right
        v.h = drawableH;
        v.w = static_cast<int>(std::lround(drawableH * designAspect));
    } else {  // too tall: bars top and bottom
        v.w = drawableW;
        v.h = static_cast<int>(std::lround(drawableW / designAspect));
    }
    v.w = std::clamp(v.w, 1, drawableW);
    v.h = std::clamp(v.h, 1, drawableH);
    v.x = (drawableW - v.w) / 2;
    v.y = (drawableH - v.h) / 2;
    return v;
}

void GLRenderer::beginFrame(const Size& viewSize) {
    _stencilInverted.clear();
    _stencilPushed.clear();
    _skippingMask = false;
    Viewport vp = _viewport;
    if (vp.w <= 0 || vp.h <= 0) vp = {0, 0, _drawableW, _drawableH};
    _device->beginFrame(_drawableW, _drawableH, vp, viewSize.width, viewSize.height);
}

namespace {
// A texture that uses only its top rows is held in steps of this many rows, so text filling a
// page shelf by shelf goes up whole now and then rather than with every new label.
constexpr int kRowStep = 128;

int rowsToHold(const Texture2D* tex) {
    const int h = tex->getPixelsHigh(), used = tex->rowsInUse();
    if (used >= h) return h;
    return std::min(h, (used + kRowStep - 1) / kRowStep * kRowStep);
}
}  // namespace

uint32_t GLRenderer::uploadWhole(Texture2D* tex, uint32_t name) {
    const int w = tex->getPixelsWide(), h = tex->getPixelsHigh(), rows = rowsToHold(tex);
    if (tex->canStreamRows() && _streamFailed.count(tex) == 0) {
        // The texture brings its rows back band by band (a PNG file read row by row): GL gets
        // empty storage and each band as it is decoded, so the picture is never held whole
        // here besides the driver's copy.
        name = _device->allocateTexture(name, w, rows, tex->isAntiAlias());
        const bool premultiplied = tex->hasPremultipliedAlpha();
        const bool sent = name && tex->streamRows(rows, [&](int y, int n, uint8_t* rgba) {
            _device->uploadRows(name, y, w, n, rgba, premultiplied);
            return true;
        });
        if (name && !sent) {
            // Half a picture is not drawn: the quads go white, as for a picture that cannot be
            // decoded, and the next upload takes the whole-buffer path (which decodes again).
            log("GL: \"%s\" could not be read in bands; drawn white", tex->getName().c_str());
            _device->deleteTexture(name);
            _streamFailed.insert(tex);
            name = 0;
        }
    } else {
        const uint8_t* rgba = tex->getPixels().data();
        if (name)
            _device->updateTexture(name, w, rows, rgba);
        else
            name = _device->createTexture(w, rows, rgba, tex->isAntiAlias(), tex->hasPremultipliedAlpha());
    }
    if (name && rows < h)
        _rowsHeld[tex] = rows;
    else
        _rowsHeld.erase(tex);
    return name;
}

uint32_t GLRenderer::textureFor(Texture2D* tex) {
    if (!tex) return _device->whiteTexture();
    uint64_t id = tex->getBackendId();
    if (id && (id >> 32) == _generation) {
        uint32_t name = static_cast<uint32_t>(id & 0xFFFFFFFFu);
        _lastUsed[tex] = _frame;
        auto held = _rowsHeld.find(tex);
        const int rows = held == _rowsHeld.end() ? tex->getPixelsHigh() : held->second;
        // Rectangles changed since the upload (shared text pages) go up before the draw; the
        // whole picture goes again when too many were queued, or when they reach below the
        // rows GL holds.
        std::vector<Texture2D::Region> regions = tex->takePendingRegions();
        bool whole = tex->isFullUploadNeeded() || tex->rowsInUse() > rows;
        for (const Texture2D::Region& r : regions) whole = whole || r.y + r.h > rows;
        if (whole && tex->hasPixels()) {
            if (!uploadWhole(tex, name)) {  // a stream that failed: its GL texture is gone
                forgetUpload(tex);
                tex->clearFullUploadNeeded();
                return _device->whiteTexture();
            }
            tex->releasePixels();  // brought back for the upload only
        } else {
            for (const Texture2D::Region& r : regions)
                if (r.y + r.h <= rows) _device->updateTextureRegion(name, r.x, r.y, r.w, r.h, r.rgba.data());
        }
        tex->clearFullUploadNeeded();
        return name;
    }
    if (!tex->hasPixels()) return _device->whiteTexture();
    tex->takePendingRegions();  // the whole picture goes up now
    tex->clearFullUploadNeeded();
    uint32_t name = uploadWhole(tex, 0);
    if (!name) return _device->whiteTexture();
    tex->setBackendId(static_cast<uintptr_t>((_generation << 32) | name));
    _lastUsed[tex] = _frame;
    if (_trace) traceEvent(tex, "upload");
    return name;
}

void GLRenderer::traceEvent(Texture2D* tex, const char* what) {
    TextureUse& u = _use[tex->getName()];
    u.w = tex->getPixelsWide();
    u.h = tex->getPixelsHigh();
    if (std::strcmp(what, "upload") == 0) ++u.uploads;
    u.events.push_back(std::string(what) + " " + std::to_string(_frame));
}

void GLRenderer::traceQuad(Texture2D* tex, const V2F_C4B_T2F_Quad& quad) {
    TextureUse& u = _use[tex->getName()];
    const float w = static_cast<float>(tex->getPixelsWide()), h = static_cast<float>(tex->getPixelsHigh());
    const Rect uv =
        boundingRect({Vec2(quad.bl.texCoords.u, quad.bl.texCoords.v), Vec2(quad.br.texCoords.u, quad.br.texCoords.v),
                      Vec2(quad.tr.texCoords.u, quad.tr.texCoords.v), Vec2(quad.tl.texCoords.u, quad.tl.texCoords.v)});
    const float u0 = uv.getMinX(), u1 = uv.getMaxX(), v0 = uv.getMinY(), v1 = uv.getMaxY();
    const int x = static_cast<int>(std::floor(u0 * w)), y = static_cast<int>(std::floor(v0 * h));
    u.rects.insert({x, y, static_cast<int>(std::ceil(u1 * w)) - x, static_cast<int>(std::ceil(v1 * h)) - y});
}

bool GLRenderer::writeUseTrace(const std::string& path) const {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    for (const auto& [name, u] : _use) {
        std::fprintf(f, "texture\t%s\t%d\t%d\tuploads\t%d\n", name.c_str(), u.w, u.h, u.uploads);
        for (const std::string& e : u.events) std::fprintf(f, "%s\n", e.c_str());
        for (const auto& r : u.rects) std::fprintf(f, "rect\t%d\t%d\t%d\t%d\n", r[0], r[1], r[2], r[3]);
    }
    return std::fclose(f) == 0;
}

std::string GLRenderer::describeLastFrame() const {
    std::string out;
    for (const BatchStep& step : _plan.steps) {
        if (step.kind == BatchStep::Kind::Draw) {
            out += "draw " + (step.texture ? step.texture->getName() : std::string("(white)")) + " x" +
                   std::to_string(step.count) + "\n";
            continue;
        }
        switch (step.command->kind) {
            case RenderCommandKind::StencilBegin: out += "stencil begin\n"; break;
            case RenderCommandKind::StencilMaskDone: out += "stencil mask done\n"; break;
            case RenderCommandKind::StencilEnd: out += "stencil end\n"; break;
            case RenderCommandKind::ScissorPush: out += "scissor push\n"; break;
            case RenderCommandKind::ScissorPop: out += "scissor pop\n"; break;
            default: break;
        }
    }
    return out;
}

int GLRenderer::evictIdleTextures(uint64_t idleFrames) {
    int evicted = 0;
    for (auto it = _lastUsed.begin(); it != _lastUsed.end();) {
        Texture2D* tex = it->first;
        const uint64_t id = tex->getBackendId();
        const bool ours = id && (id >> 32) == _generation;
        // Only a picture that can be uploaded again goes: from its file, its packed copy (with
        // the rectangles written since, text pages) or the CPU copy it keeps.
        if (ours && _frame - it->second >= idleFrames && tex->hasPixels()) {
            if (_trace) traceEvent(tex, "evict");
            _device->deleteTexture(static_cast<uint32_t>(id & 0xFFFFFFFFu));
            tex->setBackendId(0);
            _rowsHeld.erase(tex);
            it = _lastUsed.erase(it);
            ++evicted;
        } else if (!ours) {
            _rowsHeld.erase(tex);
            it = _lastUsed.erase(it);
        } else {
            ++it;
        }
    }
    return evicted;
}

bool GLRenderer::noteSceneShown(const void* scene, uint64_t settleFrames) {
    if (scene != _sceneShown) {
        _sceneShown = scene;
        _sceneFrames = 1;  // this frame showed it
        return false;
    }
    if (++_sceneFrames != settleFrames || _evictAfter == 0) return false;
    evictIdleTextures(settleFrames);
    return true;
}

void GLRenderer::render(const std::vector<RenderCommand>& commands) {
    planBatches(commands, _plan);
    Vertex v[4];
    for (const BatchStep& step : _plan.steps) {
        if (step.kind == BatchStep::Kind::Draw) {
            if (_skippingMask) continue;  // a mask that has no stencil to go into
            uint32_t tex = textureFor(step.texture);
            // GL holds only the top rows of a partly used texture: v is stretched to them.
            float vScale = 1.0f;
            if (auto held = step.texture ? _rowsHeld.find(step.texture) : _rowsHeld.end(); held != _rowsHeld.end())
                vScale = static_cast<float>(step.texture->getPixelsHigh()) / static_cast<float>(held->second);
            for (size_t i = step.first; i < step.first + step.count; ++i) {
                const PlannedQuad& q = _plan.quads[i];
                if (_trace && step.texture) traceQuad(step.texture, q.quad);
                toVertex(q.quad.bl, v[0]);
                toVertex(q.quad.br, v[1]);
                toVertex(q.quad.tr, v[2]);
                toVertex(q.quad.tl, v[3]);
                if (vScale != 1.0f)
                    for (Vertex& corner : v) corner.v *= vScale;
                _device->drawQuad(tex, q.additive ? Blend::Additive : Blend::Normal, v);
            }
            continue;
        }
        const RenderCommand& c = *step.command;
        switch (c.kind) {
            case RenderCommandKind::TexturedQuad:
            case RenderCommandKind::ColorQuad: break;  // planned as draws
            case RenderCommandKind::StencilBegin: {
                // Without stencil bits (or past 255 levels) the clip cannot be made: its mask
                // is not drawn and its content shows unclipped rather than not at all.
                bool pushed = _device->pushStencil();
                _stencilInverted.push_back(c.stencilInverted);
                _stencilPushed.push_back(pushed);
                if (pushed)
                    _device->setAlphaThreshold(c.alphaThreshold);
                else
                    _skippingMask = true;
                break;
            }
            case RenderCommandKind::StencilMaskDone:
                _skippingMask = false;
                if (!_stencilPushed.empty() && _stencilPushed.back())
                    _device->beginClippedContent(_stencilInverted.back());
                break;
            case RenderCommandKind::StencilEnd:
                _skippingMask = false;
                if (!_stencilPushed.empty()) {
                    if (_stencilPushed.back()) _device->popStencil();
                    _stencilPushed.pop_back();
                    _stencilInverted.pop_back();
                }
                break;
            case RenderCommandKind::ScissorPush:
                _device->pushScissor(c.rect.origin.x, c.rect.origin.y, c.rect.size.width, c.rect.size.height);
                break;
            case RenderCommandKind::ScissorPop: _device->popScissor(); break;
        }
    }
    _device->flush();
    _lastDrawCalls = _device->drawCalls();
    _lastQuads = _device->quadsDrawn();
}

void GLRenderer::endFrame() {
    _device->endFrame();
    ++_frame;
    // Once a second of frames is often enough: an idle texture costs memory, not time.
    constexpr uint64_t kEvictCheckFrames = 60;
    if (_evictAfter > 0 && _frame % kEvictCheckFrames == 0) evictIdleTextures(_evictAfter);
}

bool GLRenderer::readPixels(std::vector<uint8_t>& rgba, int& w, int& h) { return _device->readPixels(rgba, w, h); }

bool savePNG(const std::string& path, const std::vector<uint8_t>& rgba, int w, int h, std::string* error) {
    if (w <= 0 || h <= 0 || rgba.size() < static_cast<size_t>(w) * h * 4) {
        if (error) *error = "no pixels to save";
        return false;
    }
    // The engine's Image writes .png files; other names still get PNG bytes.
    auto endsWith = [&](const char* ext) {
        std::string lower;
        for (char c : path) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ext) == 0;
    };
    if (endsWith(".png")) {
        Image img;
        if (img.initWithRawData(rgba.data(), rgba.size(), w, h, true) && img.saveToFile(path, false)) return true;
        if (error) *error = "cannot write " + path;
        return false;
    }
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba.data()), w, h, 32, w * 4,
                                                        SDL_PIXELFORMAT_ABGR8888);
    if (!s) {
        if (error) *error = SDL_GetError();
        return false;
    }
    int rc = IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    if (rc != 0) {
        if (error) *error = std::string("cannot write ") + path + ": " + IMG_GetError();
        return false;
    }
    return true;
}

}  // namespace engine::gl
