/*
 * Draws textured quads through OpenGL 2.1, gathering them in memory and sending a run that shares
 * one texture as a single draw call. drawQuad fills the vertex list and flush empties it; methods
 * that change textures, the stencil, the scissor or the alpha threshold flush first where queued
 * quads depend on the old state. A frame runs from beginFrame, which resets the shared state and
 * binds the program, through the draws to endFrame and then swap. Colours are premultiplied from
 * upload to blending, so one blend function serves normal and additive quads. Clips nest by
 * counting levels in the stencil buffer.
 */
#include "engine/render/gl/GLDevice.h"

// Has to come before the GL headers: glext.h declares functions such as glCreateShader only when
// this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace engine::gl {

namespace {

const char* kVertexShader = R"(
#version 120
attribute vec2 a_pos;
attribute vec2 a_uv;
attribute vec4 a_color;
attribute float a_add;
uniform mat4 u_proj;
varying vec2 v_uv;
varying vec4 v_color;
varying float v_keep;
void main() {
    gl_Position = u_proj * vec4(a_pos, 0.0, 1.0);
    v_uv = a_uv;
    v_color = vec4(a_color.rgb * a_color.a, a_color.a);
    v_keep = 1.0 - a_add;
}
)";

// A fragment is dropped when its alpha is at or below u_threshold: at 0 fully clear texels go, at
// -1 nothing does, since alpha is not negative. The test uses the alpha before v_keep is applied,
// so additive quads are tested on their real alpha.
const char* kFragmentShader = R"(
#version 120
uniform sampler2D u_tex;
uniform float u_threshold;
varying vec2 v_uv;
varying vec4 v_color;
varying float v_keep;
void main() {
    vec4 c = texture2D(u_tex, v_uv) * v_color;
    if (c.a <= u_threshold) discard;
    // Premultiplied colour with alpha 0 is added onto the destination by the normal blend.
    gl_FragColor = vec4(c.rgb, c.a * v_keep);
}
)";

// Returns 0 on failure, having deleted the shader object and put the driver's log in error when
// the caller passed one. On success the caller owns the shader.
GLuint compile(GLenum kind, const char* src, std::string* error) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {0};
        glGetShaderInfoLog(s, sizeof log - 1, nullptr, log);
        if (error) *error = std::string("shader compile failed: ") + log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// Straight alpha to premultiplied, `bytes` of RGBA8 from `rgba` into `out` (which may be
// the same buffer).
void premultiply(const uint8_t* rgba, uint8_t* out, size_t bytes) {
    // Adding 127 before the division rounds to the nearest value: colour 200 at alpha 128 gives
    // 25727 / 255 = 100, and at alpha 255 a colour comes back unchanged. Alpha is read first and
    // each channel is read before it is written, which is what lets both pointers name one buffer.
    for (size_t i = 0; i < bytes; i += 4) {
        unsigned a = rgba[i + 3];
        out[i + 0] = static_cast<uint8_t>((rgba[i + 0] * a + 127) / 255);
        out[i + 1] = static_cast<uint8_t>((rgba[i + 1] * a + 127) / 255);
        out[i + 2] = static_cast<uint8_t>((rgba[i + 2] * a + 127) / 255);
        out[i + 3] = static_cast<uint8_t>(a);
    }
}

// Gives back a new buffer, for callers whose source pixels are const. It reads w x h x 4 bytes
// with no gap between rows.
std::vector<uint8_t> premultiplied(int w, int h, const uint8_t* rgba) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    premultiply(rgba, out.data(), out.size());
    return out;
}

// Sends a whole picture premultiplied, a band of rows at a time, into the bound texture
// (already sized w x h): a full atlas page needs no second full-size copy on the way.
void uploadPremultipliedInBands(int w, int h, const uint8_t* rgba) {
    // A height of 150 goes up as bands of 64, 64 and 22 rows, so the scratch copy stays at 64 rows
    // at most. The caller must have set the unpack alignment.
    constexpr int kBandRows = 64;
    for (int y = 0; y < h; y += kBandRows) {
        const int rows = std::min(kBandRows, h - y);
        auto pm = premultiplied(w, rows, rgba + static_cast<size_t>(y) * w * 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, w, rows, GL_RGBA, GL_UNSIGNED_BYTE, pm.data());
    }
}

}  // namespace

// SDL reads these attributes when it creates the window and the context, so the call has to come
// before both.
void GLDevice::setWindowAttributes(int red, int green, int blue, int alpha, int depth, int stencil) {
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, blue);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
    // Clipping nodes need stencil bits whatever the game asks for.
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil > 0 ? stencil : 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Version 2.1 is the one that goes with the shaders' "#version 120".
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
}

// Without a context there is nothing to free: init clears _context again when it fails. Textures
// made for callers have no delete here; those not yet deleted go with the context.
GLDevice::~GLDevice() {
    if (!_context) return;
    // GL names belong to a context: delete ours in ours, then give back whichever context
    // was current (another device's may be).
    SDL_GLContext previous = SDL_GL_GetCurrentContext();
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GL_MakeCurrent(_window, static_cast<SDL_GLContext>(_context));
    if (_white) glDeleteTextures(1, &_white);
    if (_vbo) glDeleteBuffers(1, &_vbo);
    if (_program) glDeleteProgram(_program);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(_context));
    if (previous && previous != _context) SDL_GL_MakeCurrent(previousWindow, previous);
}

// On failure the context is deleted and _context is null again, which makes the guarded methods
// and the destructor do nothing. The window is borrowed: it has to outlive the device, whose
// destructor makes the context current on it.
bool GLDevice::init(SDL_Window* window, std::string* error) {
    _window = window;
    SDL_GLContext ctx = SDL_GL_CreateContext(window);
    if (!ctx) {
        if (error) *error = std::string("cannot create a GL context: ") + SDL_GetError();
        return false;
    }
    _context = ctx;
    SDL_GL_MakeCurrent(window, ctx);
    glGetIntegerv(GL_STENCIL_BITS, &_stencilBits);

    GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader, error);
    // Skipped when the vertex shader failed, so error keeps the first message.
    GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, kFragmentShader, error) : 0;
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        SDL_GL_DeleteContext(ctx);
        _context = nullptr;
        return false;
    }
    _program = glCreateProgram();
    glAttachShader(_program, vs);
    glAttachShader(_program, fs);
    // Locations take effect at link time, so they are bound before glLinkProgram. They match the
    // fixed numbers stored in _attrPos to _attrAdd below.
    glBindAttribLocation(_program, 0, "a_pos");
    glBindAttribLocation(_program, 1, "a_uv");
    glBindAttribLocation(_program, 2, "a_color");
    glBindAttribLocation(_program, 3, "a_add");
    glLinkProgram(_program);
    // The program still holds both shaders, so GL only marks them here and frees them along with
    // the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(_program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {0};
        glGetProgramInfoLog(_program, sizeof log - 1, nullptr, log);
        if (error) *error = std::string("shader link failed: ") + log;
        glDeleteProgram(_program);
        _program = 0;
        SDL_GL_DeleteContext(ctx);
        _context = nullptr;
        return false;
    }
    _attrPos = 0;
    _attrUV = 1;
    _attrColor = 2;
    _attrAdd = 3;
    _locProj = glGetUniformLocation(_program, "u_proj");
    _locTex = glGetUniformLocation(_program, "u_tex");
    _locThreshold = glGetUniformLocation(_program, "u_threshold");
    glGenBuffers(1, &_vbo);

    const uint8_t white[4] = {255, 255, 255, 255};
    // Stands in when a quad has no texture: sampling white leaves the vertex colour unchanged, so
    // plain quads use the same shader. This needs _context set and current.
    _white = createTexture(1, 1, white, false);
    SDL_GL_SetSwapInterval(1);
    return true;
}

// Returns 0 for a bad size, null pixels or no context. The new texture belongs to the caller, who
// frees it with deleteTexture.
uint32_t GLDevice::createTexture(int w, int h, const uint8_t* rgba, bool linear, bool premultipliedIn) {
    if (!_context || w <= 0 || h <= 0 || !rgba) return 0;
    const uint32_t tex = allocateTexture(0, w, h, linear);  // empty storage, bound and counted
    if (!tex) return 0;
    // Rows are packed without padding, so the alignment is set to 1 instead of relying on GL's
    // default of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (premultipliedIn)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    else
        uploadPremultipliedInBands(w, h, rgba);
    return tex;
}

// With tex 0 it makes a new texture; otherwise it gives that texture new storage under the same
// name. The filter is set only for a new one, so `linear` has no effect on an existing texture.
// The contents are undefined until rows are uploaded.
uint32_t GLDevice::allocateTexture(uint32_t tex, int w, int h, bool linear) {
    if (!_context || w <= 0 || h <= 0) return 0;
    // Queued quads may sample the storage about to be replaced, so they are drawn first.
    flush();
    GLuint t = tex;
    if (!t) {
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
        glBindTexture(GL_TEXTURE_2D, t);
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Counted as a whole picture sent, as createTexture and updateTexture count theirs.
    _uploadedBytes += static_cast<size_t>(w) * h * 4;
    noteTextureSize(t, static_cast<size_t>(w) * h * 4);
    // The binding no longer matches the last batch. The flush above left no queued vertices, so
    // clearing this loses nothing.
    _batchTex = 0;
    return t;
}

// Fills part of a texture that allocateTexture has sized; the bytes were counted there and are not
// added again. Straight-alpha input is premultiplied in the caller's own buffer, so the same rows
// must not be passed a second time as straight alpha.
void GLDevice::uploadRows(uint32_t tex, int y, int w, int rows, uint8_t* rgba, bool premultipliedIn) {
    if (!_context || !tex || w <= 0 || rows <= 0 || y < 0 || !rgba) return;
    flush();
    glBindTexture(GL_TEXTURE_2D, tex);
    if (!premultipliedIn) premultiply(rgba, rgba, static_cast<size_t>(w) * rows * 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, w, rows, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    _batchTex = 0;
}

void GLDevice::noteTextureSize(uint32_t tex, size_t bytes) {
    size_t& held = _textureBytes[tex];
    // Replaces the texture's old size in the total; a new map entry starts at 0. With 500 bytes
    // resident, a texture going from 100 to 40 leaves 440. The old size is part of the total, so
    // the unsigned subtraction cannot wrap.
    _residentBytes = _residentBytes - held + bytes;
    held = bytes;
    _peakResidentBytes = std::max(_peakResidentBytes, _residentBytes);
}

// Replaces the whole picture, at a new size if need be, and keeps the texture's name, so handles
// held elsewhere stay valid.
void GLDevice::updateTexture(uint32_t tex, int w, int h, const uint8_t* rgba) {
    if (!tex || !rgba || !allocateTexture(tex, w, h)) return;  // new storage, bound and counted
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    uploadPremultipliedInBands(w, h, rgba);
}

void GLDevice::updateTextureRegion(uint32_t tex, int x, int y, int w, int h, const uint8_t* rgba) {
    if (!_context || !tex || w <= 0 || h <= 0 || !rgba) return;
    if (tex == _batchTex) flush();
    glBindTexture(GL_TEXTURE_2D, tex);
    auto pm = premultiplied(w, h, rgba);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pm.data());
    _batchTex = 0;
}

void GLDevice::deleteTexture(uint32_t tex) {
    if (!_context || !tex) return;
    // Quads still queued with this texture have to be drawn while it exists.
    if (tex == _batchTex) flush();
    GLuint t = tex;
    glDeleteTextures(1, &t);
    auto it = _textureBytes.find(tex);
    if (it != _textureBytes.end()) {
        _residentBytes -= it->second;
        _textureBytes.erase(it);
    }
}

// Vertices left from before are dropped, not drawn. The CPU-side stencil, scissor and threshold
// state is reset together with the GL state it mirrors, because later calls skip work by comparing
// against it.
void GLDevice::beginFrame(int drawableW, int drawableH, const Viewport& viewport, float designW, float designH) {
    _drawableW = drawableW;
    _drawableH = drawableH;
    _viewport = viewport;
    // A size of zero or less becomes 1, since the projection and pushScissor divide by it.
    _designW = designW > 0 ? designW : 1;
    _designH = designH > 0 ? designH : 1;
    _drawCalls = 0;
    _quads = 0;
    _verts.clear();
    _batchTex = 0;
    _stencilDepth = 0;
    _writingStencil = false;
    _invertedStack.clear();
    _scissors.clear();
    _threshold = -1.f;

    // glClear obeys the scissor and the write masks, so these are opened before the clear. It then
    // covers the whole drawable, including any borders outside the viewport.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0xFF);
    glViewport(0, 0, drawableW, drawableH);
    glClearColor(0, 0, 0, 1);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(viewport.x, viewport.y, viewport.w, viewport.h);

    glUseProgram(_program);
    // Orthographic projection: design (0,0)-(W,H) onto clip space, column-major.
    float p[16] = {2.f / _designW, 0, 0, 0, 0, 2.f / _designH, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    // With a design width of 960, x = 480 maps to 480 x 2 / 960 - 1 = 0, the middle of clip space;
    // y grows upwards from the bottom.
    glUniformMatrix4fv(_locProj, 1, GL_FALSE, p);
    glUniform1i(_locTex, 0);
    glUniform1f(_locThreshold, -1.f);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_BLEND);
    // The source is premultiplied, so it is added as it is. An additive fragment has alpha 0,
    // which keeps the destination in full.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void GLDevice::endFrame() { flush(); }

void GLDevice::swap() {
    if (_window) SDL_GL_SwapWindow(_window);
}

// Corners go round the quad in order, since both triangles share the diagonal from 0 to 2. Blend
// is stored per vertex, so normal and additive quads on the same texture share a batch, in draw
// order.
void GLDevice::drawQuad(uint32_t tex, Blend blend, const Vertex v[4]) {
    if (!tex) tex = _white;
    if (!_verts.empty() && tex != _batchTex) flush();
    _batchTex = tex;
    const float add = blend == Blend::Additive ? 1.f : 0.f;
    // Two triangles per quad; a streaming VBO of plain triangles keeps the device simple.
    for (int i : {0, 1, 2, 0, 2, 3}) {
        _verts.push_back(v[i]);
        _verts.back().additive = add;
    }
    ++_quads;
}

void GLDevice::setAlphaThreshold(float threshold) {
    // A threshold of 1 or more lets every fragment through (no test at all).
    float t = threshold >= 1.f ? -1.f : threshold;
    // Setting the same value again costs nothing and keeps the batch whole. Otherwise queued quads
    // are drawn first, as the uniform applies to an entire draw call.
    if (t == _threshold) return;
    flush();
    _threshold = t;
    glUniform1f(_locThreshold, t);
}

// Draws the queue with the GL state as it is now, so callers changing that state must flush before
// the change. It relies on beginFrame having bound the program.
void GLDevice::flush() {
    if (_verts.empty() || !_context) return;
    glBindTexture(GL_TEXTURE_2D, _batchTex);
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(_verts.size() * sizeof(Vertex)), _verts.data(),
                 GL_STREAM_DRAW);
    glEnableVertexAttribArray(_attrPos);
    glEnableVertexAttribArray(_attrUV);
    glEnableVertexAttribArray(_attrColor);
    glEnableVertexAttribArray(_attrAdd);
    // With a buffer bound, the pointer arguments are byte offsets into it. Colour bytes are
    // normalised, so 255 reaches the shader as 1.0.
    glVertexAttribPointer(_attrPos, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, x)));
    glVertexAttribPointer(_attrUV, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, u)));
    glVertexAttribPointer(_attrColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, r)));
    glVertexAttribPointer(_attrAdd, 1, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, additive)));
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(_verts.size()));
    ++_drawCalls;
    _verts.clear();
}

// Starts a clip: draws after this mark the stencil and leave colour alone, until
// beginClippedContent switches to drawing the content and popStencil ends it. Eight bits allow 255
// nested levels. On false nothing has changed, so no popStencil may follow for it.
bool GLDevice::pushStencil() {
    if (_stencilBits <= 0 || _stencilDepth >= ((1 << std::min(_stencilBits, 8)) - 1)) return false;
    flush();
    ++_stencilDepth;
    // Saves the parent's mode, which popStencil puts back.
    _invertedStack.push_back(_inverted);
    _writingStencil = true;
    applyStencilState();
    return true;
}

void GLDevice::beginClippedContent(bool inverted) {
    // The shapes still queued belong in the stencil, so they are drawn before the state turns to
    // content.
    flush();
    _writingStencil = false;
    _inverted = inverted;
    // Turns off the alpha test the shapes may have used, so that content keeps its faint pixels.
    setAlphaThreshold(1.f);
    applyStencilState();
}

void GLDevice::popStencil() {
    if (_stencilDepth <= 0) return;
    flush();
    // Lower every pixel of this level back to the parent's level, whatever shape the
    // stencil had: pixels above the parent level can only belong to this clip.
    int parent = _stencilDepth - 1;
    // The clear obeys the scissor and the stencil mask, so both are opened first; applyScissor
    // then puts the scissor back.
    if (parent == 0) {
        // Back to no clip at all: clearing the stencil does the same without a draw.
        glDisable(GL_SCISSOR_TEST);
        glStencilMask(0xFF);
        glClearStencil(0);
        glClear(GL_STENCIL_BUFFER_BIT);
        _stencilDepth = 0;
        _inverted = _invertedStack.empty() ? false : _invertedStack.back();
        if (!_invertedStack.empty()) _invertedStack.pop_back();
        _writingStencil = false;
        applyScissor();
        applyStencilState();
        return;
    }
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_LESS, parent, 0xFF);  // ref < stored: stored above the parent level
    // Ending level 3 has parent 2: pixels holding 3 pass and are replaced by 2, the others keep
    // their value.
    glStencilOp(GL_KEEP, GL_REPLACE, GL_REPLACE);
    Vertex v[4] = {{0, 0, 0, 0, 255, 255, 255, 255},
                   {_designW, 0, 1, 0, 255, 255, 255, 255},
                   {_designW, _designH, 1, 1, 255, 255, 255, 255},
                   {0, _designH, 0, 1, 255, 255, 255, 255}};
    // The uniform is written directly, so _threshold keeps the caller's value and no restore
    // through setAlphaThreshold is needed.
    float saved = _threshold;
    if (saved != -1.f) glUniform1f(_locThreshold, -1.f);
    // The scissor would keep part of the level alive; clear the whole design area.
    glDisable(GL_SCISSOR_TEST);
    drawQuad(_white, Blend::Normal, v);
    // Has to run while colour writes are off and the lowering stencil test is set. This quad
    // counts in _quads and _drawCalls too.
    flush();
    if (saved != -1.f) glUniform1f(_locThreshold, saved);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    _stencilDepth = parent;
    _inverted = _invertedStack.empty() ? false : _invertedStack.back();
    if (!_invertedStack.empty()) _invertedStack.pop_back();
    _writingStencil = false;
    applyScissor();
    applyStencilState();
}

void GLDevice::applyStencilState() {
    if (_stencilDepth == 0) {
        glDisable(GL_STENCIL_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        return;
    }
    glEnable(GL_STENCIL_TEST);
    glStencilMask(0xFF);
    if (_writingStencil) {
        // Raise pixels that pass the parent clip from level d-1 to d.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        // At depth 2, pixels holding 1 rise to 2. A raised pixel no longer equals 1, so
        // overlapping shapes cannot raise it twice.
        glStencilFunc(GL_EQUAL, _stencilDepth - 1, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    } else {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        // At depth 1, normal content draws where the stencil holds 1, inverted content where it
        // still holds 0.
        glStencilFunc(GL_EQUAL, _inverted ? _stencilDepth - 1 : _stencilDepth, 0xFF);
    }
}

// Takes design units and stores drawable pixels. With the viewport at x 100 and two pixels per
// unit, x 10 and width 50 become 120 and 100.
void GLDevice::pushScissor(float x, float y, float w, float h) {
    flush();
    float sx = _viewport.w / _designW, sy = _viewport.h / _designH;
    ScissorRect r{_viewport.x + static_cast<int>(x * sx + 0.5f), _viewport.y + static_cast<int>(y * sy + 0.5f),
                  static_cast<int>(w * sx + 0.5f), static_cast<int>(h * sy + 0.5f)};
    if (!_scissors.empty()) {
        const ScissorRect& p = _scissors.back();
        // A nested rectangle is cut to its parent: 60 to 160 inside 0 to 100 leaves 60 to 100.
        // Rectangles that do not meet get size 0, which hides everything.
        int x0 = std::max(r.x, p.x), y0 = std::max(r.y, p.y);
        int x1 = std::min(r.x + r.w, p.x + p.w), y1 = std::min(r.y + r.h, p.y + p.h);
        r = {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    }
    // glScissor rejects negative sizes, and without a parent nothing above has clamped them.
    r.w = std::max(0, r.w);
    r.h = std::max(0, r.h);
    _scissors.push_back(r);
    applyScissor();
}

void GLDevice::popScissor() {
    if (_scissors.empty()) return;
    // Queued quads belong to the rectangle being removed.
    flush();
    _scissors.pop_back();
    applyScissor();
}

void GLDevice::applyScissor() {
    if (_scissors.empty()) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    const ScissorRect& r = _scissors.back();
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.x, r.y, r.w, r.h);
}

// Reads the viewport area, without borders. Call it before swap, after which the back buffer's
// contents are undefined.
bool GLDevice::readPixels(std::vector<uint8_t>& rgba, int& w, int& h) {
    if (!_context) return false;
    flush();
    w = _viewport.w;
    h = _viewport.h;
    if (w <= 0 || h <= 0) return false;
    std::vector<uint8_t> raw(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(_viewport.x, _viewport.y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    rgba.resize(raw.size());
    const size_t row = static_cast<size_t>(w) * 4;
    // GL returns the bottom row first, so rows are flipped: with 3 rows, output row 0 comes from
    // raw row 2.
    for (int y = 0; y < h; ++y) std::memcpy(&rgba[y * row], &raw[(h - 1 - y) * row], row);
    // The frame is opaque on screen; a screenshot should be too.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return glGetError() == GL_NO_ERROR;
}

}  // namespace engine::gl
