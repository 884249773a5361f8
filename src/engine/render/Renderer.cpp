/*
 * Collects a frame's commands into one list and hands it to the backend, if one is set. The order
 * is beginFrame, then the draw and bracket calls, then endFrame. The draw and bracket methods all
 * append through addCommand, which takes a reference on the texture that clear later gives back.
 * Two depth counters follow the open brackets so that endFrame can close them.
 */
#include "engine/render/Renderer.h"

#include <algorithm>

#include "engine/render/Texture2D.h"

namespace engine {

const BlendFunc BlendFunc::DISABLE{1, 0};
const BlendFunc BlendFunc::ALPHA_PREMULTIPLIED{1, 0x0303};
const BlendFunc BlendFunc::ALPHA_NON_PREMULTIPLIED{0x0302, 0x0303};
// With source 0.8 at alpha 0.5 over 0.6, this gives 0.4 + 0.6 = 1.0, where ALPHA_NON_PREMULTIPLIED
// gives 0.4 + 0.3 = 0.7.
const BlendFunc BlendFunc::ADDITIVE{0x0302, 1};

Rect RenderCommand::worldRect() const {
    // All four corners are needed because a transformed quad may be rotated: a unit square turned
    // 45 degrees about its bottom-left corner spans about -0.71 to 0.71 in x and 0 to 1.41 in y.
    const Vec2 p[4] = {quad.bl.vertices, quad.br.vertices, quad.tl.vertices, quad.tr.vertices};
    return boundingRect(p);
}

Renderer::Renderer() = default;
Renderer::~Renderer() { clear(); }

// Releases once per listed command, matching the retain in addCommand, so a texture used by five
// quads gives back five references. This must happen before the list is emptied, as the commands
// hold the only pointers to release through. Brackets still open are forgotten without closing
// commands.
void Renderer::clear() {
    for (RenderCommand& c : _commands)
        if (c.texture) c.texture->release();
    _commands.clear();
    _stencilDepth = 0;
    _scissorDepth = 0;
}

void Renderer::beginFrame(const Size& viewSize) {
    clear();
    _viewSize = viewSize;
}

void Renderer::endFrame() {
    // Close brackets a node left open, so the backend always sees a balanced list.
    while (_scissorDepth > 0) popScissor();
    while (_stencilDepth > 0) popStencil();
    // The list is not cleared here, so its textures stay retained until the next beginFrame, clear
    // or destruction.
    if (_backend) {
        _backend->beginFrame(_viewSize);
        _backend->render(_commands);
        _backend->endFrame();
    }
}

// Bracket commands passed here directly do not move the depth counters; only the push and pop
// methods do, and endFrame closes only what those counted.
void Renderer::addCommand(const RenderCommand& cmd) {
    if (cmd.texture) cmd.texture->retain();
    _commands.push_back(cmd);
}

void Renderer::drawTexturedQuad(Texture2D* texture, const V2F_C4B_T2F_Quad& quad, const BlendFunc& blend, float globalZ,
                                int localZ, uint8_t opacity, const Color3B& color, const std::string& frameName,
                                const std::string& nodeName, int nodeTag) {
    // Opacity and colour are recorded beside the quad and not applied to it, so the vertex colours
    // must already include them. The text field stays empty; a caller that wants it fills a
    // RenderCommand and uses addCommand.
    RenderCommand c;
    c.kind = RenderCommandKind::TexturedQuad;
    c.texture = texture;
    c.quad = quad;
    c.blend = blend;
    c.globalZ = globalZ;
    c.localZ = localZ;
    c.opacity = opacity;
    c.color = color;
    c.frameName = frameName;
    c.nodeName = nodeName;
    c.nodeTag = nodeTag;
    addCommand(c);
}

void Renderer::drawColorQuad(const V2F_C4B_T2F_Quad& quad, const BlendFunc& blend, float globalZ, int localZ,
                             uint8_t opacity, const Color3B& color, const std::string& nodeName, int nodeTag) {
    RenderCommand c;
    c.kind = RenderCommandKind::ColorQuad;
    c.quad = quad;
    c.blend = blend;
    c.globalZ = globalZ;
    c.localZ = localZ;
    c.opacity = opacity;
    c.color = color;
    c.nodeName = nodeName;
    c.nodeTag = nodeTag;
    addCommand(c);
}

void Renderer::pushStencil(bool inverted, float alphaThreshold) {
    RenderCommand c;
    c.kind = RenderCommandKind::StencilBegin;
    c.stencilInverted = inverted;
    c.alphaThreshold = alphaThreshold;
    addCommand(c);
    ++_stencilDepth;
}

// The depth stays as it is, because the level remains open for the masked content until
// popStencil.
void Renderer::stencilMaskDone() {
    RenderCommand c;
    c.kind = RenderCommandKind::StencilMaskDone;
    addCommand(c);
}

void Renderer::popStencil() {
    // A pop with nothing open adds no command, so the depth cannot go below zero.
    if (_stencilDepth == 0) return;
    RenderCommand c;
    c.kind = RenderCommandKind::StencilEnd;
    addCommand(c);
    --_stencilDepth;
}

void Renderer::pushScissor(const Rect& worldRect) {
    RenderCommand c;
    c.kind = RenderCommandKind::ScissorPush;
    // Stored as given; cutting it to the outer scissor is left to the backend.
    c.rect = worldRect;
    addCommand(c);
    ++_scissorDepth;
}

void Renderer::popScissor() {
    if (_scissorDepth == 0) return;
    RenderCommand c;
    c.kind = RenderCommandKind::ScissorPop;
    addCommand(c);
    --_scissorDepth;
}

size_t Renderer::getDrawnQuadCount() const {
    return static_cast<size_t>(std::count_if(_commands.begin(), _commands.end(), [](const RenderCommand& c) {
        return c.kind == RenderCommandKind::TexturedQuad || c.kind == RenderCommandKind::ColorQuad;
    }));
}

V2F_C4B_T2F_Quad Renderer::makeQuad(const Rect& local, const AffineTransform& m, const Color4B& color, const Rect& uv) {
    V2F_C4B_T2F_Quad q;
    // Each corner is transformed on its own, so rotation and skew survive. With a plain shift by
    // (5, 5), a 10 by 20 rect at the origin gets bl (5, 5) and tr (15, 25).
    q.bl.vertices = m.apply({local.getMinX(), local.getMinY()});
    q.br.vertices = m.apply({local.getMaxX(), local.getMinY()});
    q.tl.vertices = m.apply({local.getMinX(), local.getMaxY()});
    q.tr.vertices = m.apply({local.getMaxX(), local.getMaxY()});
    q.bl.colors = q.br.colors = q.tl.colors = q.tr.colors = color;
    // uv rect: origin = bottom-left texel coordinate, v grows upwards with the quad.
    q.bl.texCoords = {uv.getMinX(), uv.getMinY()};
    q.br.texCoords = {uv.getMaxX(), uv.getMinY()};
    q.tl.texCoords = {uv.getMinX(), uv.getMaxY()};
    q.tr.texCoords = {uv.getMaxX(), uv.getMaxY()};
    return q;
}

}  // namespace engine
