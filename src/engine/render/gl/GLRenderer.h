// The GL render backend: plays a frame's command list through GLDevice.
//
// Textures are uploaded on first use (their backend id holds the GL name) and freed by the
// texture destroy hook. A texture that can stream its rows (a PNG file of the texture cache)
// goes up band by band into empty GL storage; the others from their whole CPU copy. A texture not drawn for a while (evictAfterFrames) whose pixels can
// come back (from its file, a packed copy or its kept CPU copy) gives its GL texture up and is
// uploaded again when next drawn: the GL driver holds a copy of every uploaded picture (16 MiB
// for a full atlas page under software GL), so pages of screens left behind are not kept. The frame's list is planned into batches (DrawBatches.h), one draw
// call each;
// stencil brackets become stencil levels, scissor brackets GL scissor boxes. The host owns
// the window and tells the backend where the design area sits in the drawable
// (setViewport: letterboxing). Main thread only, GL context current.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/render/DrawBatches.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "engine/render/gl/GLDevice.h"

namespace engine::gl {

class GLRenderer : public RenderBackend {
public:
    explicit GLRenderer(GLDevice* device);
    ~GLRenderer() override;

    void setViewport(int drawableW, int drawableH, const Viewport& viewport);
    // The viewport that shows a `designAspect` (w/h) area as large as fits in the drawable,
    // centred, with black bars on the remaining sides.
    static Viewport letterbox(int drawableW, int drawableH, float designAspect);

    void beginFrame(const Size& viewSize) override;
    void render(const std::vector<RenderCommand>& commands) override;
    void endFrame() override;

    // Figures of the last frame.
    int lastDrawCalls() const { return _lastDrawCalls; }
    int lastQuads() const { return _lastQuads; }

    // Reads back what the last frame drew (call after render, before the swap).
    bool readPixels(std::vector<uint8_t>& rgba, int& w, int& h);

    GLDevice* device() const { return _device; }
    // The last frame's batches, one line each (texture and quads, or the stencil or scissor
    // step), for finding out what a busy frame draws.
    std::string describeLastFrame() const;

    // Frames a texture may go undrawn before its GL texture is deleted (0: never). Looked at
    // once per evictCheckFrames frames.
    void setEvictAfterFrames(uint64_t frames) { _evictAfter = frames; }
    uint64_t evictAfterFrames() const { return _evictAfter; }
    // Deletes now the GL textures not drawn in the last `idleFrames` frames (whose pixels can
    // come back); returns how many.
    int evictIdleTextures(uint64_t idleFrames);
    // Called once a frame, after the frame, with whatever identifies the scene shown (the
    // Director's running scene). When the scene has changed, `settleFrames` frames into the new
    // one the textures it has not drawn are given up at once, not after the idle time: the
    // pages of the scene left behind (a results page on the way back to the menu) do not stay
    // 10 s beside the new scene's. True when that check ran (the host then hands freed heap
    // back). Nothing is given up while evictAfterFrames is 0.
    bool noteSceneShown(const void* scene, uint64_t settleFrames = 60);
    // GL textures this renderer holds for pictures now (the white texel aside).
    size_t uploadedTextures() const { return _lastUsed.size(); }

    // What a run uploads and draws, for finding out which parts of the atlas pages a screen
    // needs: per texture, its uploads and deletions (frame) and the distinct rectangles drawn
    // from it. Off by default (it costs a set insert per quad).
    void setUseTrace(bool on) { _trace = on; }
    // One line per texture ("texture NAME W H uploads N"), then its events ("upload F" /
    // "evict F") and rectangles ("rect X Y W H", page pixels, origin top-left).
    bool writeUseTrace(const std::string& path) const;

private:
    struct TextureUse {
        int w = 0, h = 0;
        int uploads = 0;
        std::vector<std::string> events;
        std::set<std::array<int, 4>> rects;
    };
    void traceEvent(Texture2D* tex, const char* what);
    void traceQuad(Texture2D* tex, const V2F_C4B_T2F_Quad& quad);
    uint32_t textureFor(Texture2D* tex);
    // Uploads the picture as a new GL texture (or into `name`), of the rows the texture says
    // are in use rounded up to a step, and notes how many rows GL holds. The rows go band by
    // band when the texture can stream them, else from its whole CPU copy. 0 when nothing was
    // uploaded (a stream that failed midway has its GL texture deleted, `name` included).
    uint32_t uploadWhole(Texture2D* tex, uint32_t name);
    // The texture is no longer in GL (its GL texture was deleted).
    void forgetUpload(Texture2D* tex) {
        tex->setBackendId(0);
        _lastUsed.erase(tex);
        _rowsHeld.erase(tex);
    }
    void forget(Texture2D* tex) {
        _lastUsed.erase(tex);
        _rowsHeld.erase(tex);
        _streamFailed.erase(tex);
    }

    GLDevice* _device;
    uint64_t _generation;
    int _drawableW = 0, _drawableH = 0;
    Viewport _viewport;
    std::vector<bool> _stencilInverted;
    std::vector<bool> _stencilPushed;
    bool _skippingMask = false;
    int _lastDrawCalls = 0;
    int _lastQuads = 0;
    BatchPlan _plan;  // reused from frame to frame
    uint64_t _frame = 0;
    uint64_t _evictAfter = 600;  // 10 s at 60 frames a second
    const void* _sceneShown = nullptr;
    uint64_t _sceneFrames = 0;                           // frames the scene shown has been up
    std::unordered_map<Texture2D*, uint64_t> _lastUsed;  // uploaded textures: frame last drawn
    // Uploaded textures GL holds only the top rows of (rowsInUse): how many. Texture
    // coordinates of their quads are stretched to match.
    std::unordered_map<Texture2D*, int> _rowsHeld;
    // Textures whose rows could not be streamed: logged once, uploaded whole from then on.
    std::unordered_set<Texture2D*> _streamFailed;
    bool _trace = false;
    std::map<std::string, TextureUse> _use;  // by texture name, while tracing
};

// Writes RGBA8 pixels (top row first) as a PNG file. Returns false with a message.
bool savePNG(const std::string& path, const std::vector<uint8_t>& rgba, int w, int h, std::string* error = nullptr);

}  // namespace engine::gl
