// The OpenGL drawing device behind the GL renderer: one SDL2 window's GL context, a single
// textured-quad shader, a streaming vertex batch, stencil levels for clipping nodes, a
// scissor stack for scroll views, and read-back for screenshots.
//
// Alpha: every texture is premultiplied when it is uploaded, and vertex colours are
// premultiplied in the shader, so all blending is (ONE, ONE_MINUS_SRC_ALPHA) for normal
// drawing. Additive quads keep that blend too: their fragments leave alpha 0, so
// (ONE, ONE_MINUS_SRC_ALPHA) adds their colour onto the destination. Consecutive quads that
// share a texture and a stencil/scissor state go out in one draw call, whatever their blend.
//
// Main thread only; the GL context must be current. Failures are returned with a message.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct SDL_Window;

namespace engine::gl {

enum class Blend { Normal, Additive };

struct Vertex {
    float x, y;          // design points (the projection maps the design area to the viewport)
    float u, v;          // texture coordinates, 0..1
    uint8_t r, g, b, a;  // straight (not premultiplied) colour
    float additive = 0;  // 1: adds onto the destination (see drawQuad)
};

struct Viewport {
    int x = 0, y = 0, w = 0, h = 0;  // pixels, GL convention (origin bottom-left)
};

class GLDevice {
public:
    // Asks SDL for the drawing surface (by default RGBA 8888, depth 24, stencil 8, double
    // buffered) before a window is created. Call before SDL_CreateWindow.
    static void setWindowAttributes(int red = 8, int green = 8, int blue = 8, int alpha = 8, int depth = 24,
                                    int stencil = 8);

    GLDevice() = default;
    ~GLDevice();
    GLDevice(const GLDevice&) = delete;
    GLDevice& operator=(const GLDevice&) = delete;

    // Creates the GL context on `window` and the device objects.
    bool init(SDL_Window* window, std::string* error);
    bool ready() const { return _context != nullptr; }
    int stencilBits() const { return _stencilBits; }

    // Textures: RGBA8 straight alpha in, premultiplied on upload. Returns 0 on failure.
    uint32_t createTexture(int w, int h, const uint8_t* rgba, bool linear = true, bool premultipliedIn = false);
    void updateTexture(uint32_t tex, int w, int h, const uint8_t* rgba);
    // Replaces a rectangle (x, y from the top row; straight alpha, premultiplied on upload).
    void updateTextureRegion(uint32_t tex, int x, int y, int w, int h, const uint8_t* rgba);
    // A texture whose pixels come afterwards, band by band (uploadRows): GL storage of w x h
    // texels and nothing sent, so no whole copy of the picture is needed on this side. Into
    // `tex` when given (its storage replaced, as updateTexture does), else a new texture.
    // Counted as uploaded now, like createTexture. Returns the GL name, 0 on failure.
    uint32_t allocateTexture(uint32_t tex, int w, int h, bool linear = true);
    // Sends `rows` full-width rows (straight alpha unless premultipliedIn) into the texture
    // from row y down. The rows are premultiplied in place: `rgba` is changed.
    void uploadRows(uint32_t tex, int y, int w, int rows, uint8_t* rgba, bool premultipliedIn = false);
    void deleteTexture(uint32_t tex);
    // Bytes of whole pictures sent since the last call (uploads and full updates).
    size_t takeUploadedBytes() { return std::exchange(_uploadedBytes, 0); }
    // Bytes of the GL textures this device holds now (4 a texel, as uploaded), and the most it
    // held at once since init: under software GL the driver keeps them in the process's heap.
    size_t residentTextureBytes() const { return _residentBytes; }
    size_t peakResidentTextureBytes() const { return _peakResidentBytes; }
    // A 1x1 white texture for coloured quads.
    uint32_t whiteTexture() const { return _white; }

    // Frame: `design` is the design area in points; it fills `viewport` (letterboxing is the
    // host's choice of viewport). `clear` clears the whole drawable to black first.
    void beginFrame(int drawableW, int drawableH, const Viewport& viewport, float designW, float designH);
    void endFrame();  // flushes; does not swap
    void swap();

    // Draws one quad: vertices in order bottom-left, bottom-right, top-right, top-left.
    void drawQuad(uint32_t tex, Blend blend, const Vertex v[4]);
    // While drawing a stencil, fragments with alpha <= threshold are discarded.
    void setAlphaThreshold(float threshold);

    // Clipping: pushStencil starts writing the next stencil level (draw the stencil shape
    // after it), beginClippedContent switches to drawing content where the level is set
    // (or, inverted, where it is not), popStencil restores the previous level.
    bool pushStencil();
    void beginClippedContent(bool inverted);
    void popStencil();
    int stencilDepth() const { return _stencilDepth; }

    // Scissor in design points (x, y, w, h; origin bottom-left), intersected with the
    // current one.
    void pushScissor(float x, float y, float w, float h);
    void popScissor();

    void flush();
    // Draw calls (glDrawArrays) since beginFrame, the stencil housekeeping quads included.
    int drawCalls() const { return _drawCalls; }
    int quadsDrawn() const { return _quads; }

    // Reads the viewport's pixels (top row first, RGBA8).
    bool readPixels(std::vector<uint8_t>& rgba, int& w, int& h);

private:
    struct ScissorRect {
        int x, y, w, h;
    };
    void applyScissor();
    void noteTextureSize(uint32_t tex, size_t bytes);
    void applyStencilState();

    SDL_Window* _window = nullptr;
    void* _context = nullptr;
    uint32_t _program = 0;
    uint32_t _vbo = 0;
    int _locProj = -1, _locTex = -1, _locThreshold = -1;
    int _attrPos = -1, _attrUV = -1, _attrColor = -1, _attrAdd = -1;
    uint32_t _white = 0;
    size_t _uploadedBytes = 0;
    std::unordered_map<uint32_t, size_t> _textureBytes;  // GL name -> bytes of its storage
    size_t _residentBytes = 0, _peakResidentBytes = 0;
    int _stencilBits = 0;

    std::vector<Vertex> _verts;
    uint32_t _batchTex = 0;
    float _threshold = -1.f;  // < 0: no alpha test

    Viewport _viewport;
    int _drawableW = 0, _drawableH = 0;
    float _designW = 1, _designH = 1;
    int _stencilDepth = 0;
    bool _writingStencil = false;
    bool _inverted = false;
    std::vector<bool> _invertedStack;
    std::vector<ScissorRect> _scissors;
    int _drawCalls = 0;
    int _quads = 0;
};

}  // namespace engine::gl
