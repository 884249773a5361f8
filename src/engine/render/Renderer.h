// The renderer's command list.
//
// Nodes do not draw: during the Director's visit they append commands to the Renderer
// (textured quads in world coordinates with their colour, blend mode and z, coloured
// quads, stencil and scissor brackets). At the end of the frame the list goes, in order,
// to the installed backend: the GL backend batches consecutive quads that share a texture
// and blend mode; the null backend records what was drawn for tests. The list of the last
// frame stays readable until the next frame begins.
//
// Ownership: the Renderer retains the texture of every command until the list is cleared;
// it does not own the backend (setBackend takes a pointer the host keeps alive).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/Color.h"
#include "engine/base/Geometry.h"

namespace engine {

class Texture2D;

struct Tex2F {
    float u = 0.0f, v = 0.0f;
};

// One vertex: world position, colour (opacity included in a), texture coordinates.
struct V2F_C4B_T2F {
    Vec2 vertices;
    Color4B colors;
    Tex2F texCoords;
};

// Four corners of a quad in world coordinates.
struct V2F_C4B_T2F_Quad {
    V2F_C4B_T2F bl, br, tl, tr;
};

// GL-style blend factors (the numbers are the GL enum values so a GL backend can pass them).
struct BlendFunc {
    uint32_t src = 1;       // GL_ONE
    uint32_t dst = 0x0303;  // GL_ONE_MINUS_SRC_ALPHA
    bool operator==(const BlendFunc& o) const { return src == o.src && dst == o.dst; }
    bool operator!=(const BlendFunc& o) const { return !(*this == o); }

    static const BlendFunc DISABLE;                  // ONE, ZERO
    static const BlendFunc ALPHA_PREMULTIPLIED;      // ONE, ONE_MINUS_SRC_ALPHA
    static const BlendFunc ALPHA_NON_PREMULTIPLIED;  // SRC_ALPHA, ONE_MINUS_SRC_ALPHA
    static const BlendFunc ADDITIVE;                 // SRC_ALPHA, ONE
};

enum class RenderCommandKind {
    TexturedQuad,
    ColorQuad,
    StencilBegin,     // following commands (up to StencilMaskDone) draw the stencil mask only
    StencilMaskDone,  // following commands draw where the mask allows (inverted: where it does not)
    StencilEnd,       // pops one stencil level
    ScissorPush,      // following commands are clipped to `rect` (intersected with any outer scissor)
    ScissorPop,
};

struct RenderCommand {
    RenderCommandKind kind = RenderCommandKind::TexturedQuad;

    // Quads.
    Texture2D* texture = nullptr;  // retained by the Renderer while listed; null for ColorQuad
    V2F_C4B_T2F_Quad quad;         // world coordinates
    BlendFunc blend = BlendFunc::ALPHA_PREMULTIPLIED;
    float globalZ = 0.0f;
    int localZ = 0;         // the node's z-order, for inspection
    uint8_t opacity = 255;  // the node's displayed opacity (0..255)
    Color3B color;          // the node's displayed colour

    // What this is, for tests and debugging: sprite frame or file name, label text, node
    // name and tag. Backends must not depend on them.
    std::string frameName;
    std::string text;
    std::string nodeName;
    int nodeTag = -1;

    // Stencil: a mask is drawn by the commands between StencilBegin and StencilMaskDone.
    bool stencilInverted = false;
    float alphaThreshold = 1.0f;  // mask pixels with alpha <= threshold do not count (1 = whole quads)

    // Scissor rect (world coordinates).
    Rect rect;

    // Axis-aligned bounding box of the quad in world coordinates.
    Rect worldRect() const;
};

// A backend consumes one frame's list. `render` gets the whole list in draw order.
class RenderBackend {
public:
    virtual ~RenderBackend() = default;
    // Called before the first command of a frame. `viewSize` is the visible size in points.
    virtual void beginFrame(const Size& viewSize) { (void)viewSize; }
    virtual void render(const std::vector<RenderCommand>& commands) = 0;
    virtual void endFrame() {}
};

class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Not owned; may be null (commands are then only listed).
    void setBackend(RenderBackend* backend) { _backend = backend; }
    RenderBackend* getBackend() const { return _backend; }

    // The Director calls these around the visit of each frame.
    void beginFrame(const Size& viewSize);
    void endFrame();  // hands the list to the backend; the list stays readable

    void addCommand(const RenderCommand& cmd);  // retains cmd.texture
    // Convenience: a textured quad / coloured quad filled in from the arguments.
    void drawTexturedQuad(Texture2D* texture, const V2F_C4B_T2F_Quad& quad, const BlendFunc& blend, float globalZ,
                          int localZ, uint8_t opacity, const Color3B& color, const std::string& frameName,
                          const std::string& nodeName = {}, int nodeTag = -1);
    void drawColorQuad(const V2F_C4B_T2F_Quad& quad, const BlendFunc& blend, float globalZ, int localZ, uint8_t opacity,
                       const Color3B& color, const std::string& nodeName = {}, int nodeTag = -1);

    void pushStencil(bool inverted, float alphaThreshold);
    void stencilMaskDone();
    void popStencil();
    void pushScissor(const Rect& worldRect);
    void popScissor();
    int getStencilDepth() const { return _stencilDepth; }
    int getScissorDepth() const { return _scissorDepth; }

    const std::vector<RenderCommand>& getCommands() const { return _commands; }
    size_t getDrawnQuadCount() const;  // textured + coloured quads of the current/last frame
    void clear();                      // drops the list (releasing textures)

    // Builds a quad from a rect in node space and the node-to-world transform.
    static V2F_C4B_T2F_Quad makeQuad(const Rect& local, const AffineTransform& toWorld, const Color4B& color,
                                     const Rect& uv = Rect(0, 0, 1, 1));

private:
    RenderBackend* _backend = nullptr;
    std::vector<RenderCommand> _commands;
    Size _viewSize;
    int _stencilDepth = 0;
    int _scissorDepth = 0;
};

}  // namespace engine
