/*
 * Walks a frame's command list while tracking the open scissor and stencil brackets, and turns
 * each quad into a record stamped with the bracket state at that point. The queries then scan
 * those records through one shared visibility test. beginFrame empties the records and render only
 * appends, so it must be called before each render or two lists pile up.
 */
#include "engine/render/NullRenderer.h"

#include "engine/render/Texture2D.h"

namespace engine {

void NullRenderer::beginFrame(const Size& viewSize) {
    _viewSize = viewSize;
    _draws.clear();
}

void NullRenderer::render(const std::vector<RenderCommand>& commands) {
    std::vector<Rect> scissors;
    // Per stencil level: true while its mask is being drawn.
    std::vector<bool> maskPhase;
    for (const RenderCommand& c : commands) {
        switch (c.kind) {
            case RenderCommandKind::ScissorPush: {
                Rect r = c.rect;
                // Each entry is already cut by every scissor outside it, so the top alone is the
                // effective clip: pushing x 0 to 100 and then 50 to 150 stores 50 to 100.
                if (!scissors.empty()) r = scissors.back().intersection(r);
                scissors.push_back(r);
                break;
            }
            case RenderCommandKind::ScissorPop:
                if (!scissors.empty()) scissors.pop_back();
                break;
            case RenderCommandKind::StencilBegin: maskPhase.push_back(true); break;
            case RenderCommandKind::StencilMaskDone:
                // The level stays on the stack with its flag cleared: quads before this command
                // are recorded as depth 1 and mask, those after it as depth 1 and content. Only
                // the innermost level changes.
                if (!maskPhase.empty()) maskPhase.back() = false;
                break;
            case RenderCommandKind::StencilEnd:
                if (!maskPhase.empty()) maskPhase.pop_back();
                break;
            case RenderCommandKind::TexturedQuad:
            case RenderCommandKind::ColorQuad: {
                // Nothing here needs the pixels: the texture keeps its size and name, and
                // gives its pixels back if anyone asks (Texture2D).
                if (c.texture) c.texture->releasePixels();
                DrawRecord d;
                d.kind =
                    c.kind == RenderCommandKind::TexturedQuad ? DrawRecord::Kind::Texture : DrawRecord::Kind::Color;
                // The name is copied, so the record stays readable after the renderer lets go of
                // the texture.
                d.textureName = c.texture ? c.texture->getName() : std::string();
                d.frameName = c.frameName;
                d.text = c.text;
                d.nodeName = c.nodeName;
                d.nodeTag = c.nodeTag;
                d.worldRect = c.worldRect();
                d.opacity = c.opacity;
                d.color = c.color;
                d.localZ = c.localZ;
                d.globalZ = c.globalZ;
                // Taken before the push, so the first draw gets 0. Masks and hidden draws use up
                // numbers too, which can leave gaps among visible draws.
                d.order = static_cast<int>(_draws.size());
                d.scissored = !scissors.empty();
                if (d.scissored) d.scissor = scissors.back();
                d.stencilDepth = static_cast<int>(maskPhase.size());
                d.stencilMask = !maskPhase.empty() && maskPhase.back();
                _draws.push_back(std::move(d));
                break;
            }
        }
    }
    ++_frames;
}

namespace {
bool visible(const DrawRecord& d) {
    if (d.stencilMask || d.opacity == 0) return false;
    if (d.scissored) {
        const Rect& r = d.worldRect;
        const Rect& s = d.scissor;
        // Touching edges count as outside: with a scissor over x 0 to 100, a draw from 100 to 150
        // is hidden and one from 90 to 150 is visible.
        if (r.getMaxX() <= s.getMinX() || r.getMinX() >= s.getMaxX() || r.getMaxY() <= s.getMinY() ||
            r.getMinY() >= s.getMaxY())
            return false;
    }
    return true;
}
bool matches(const DrawRecord& d, const std::string& name) {
    return d.frameName == name || d.textureName == name || (!d.text.empty() && d.text == name) ||
           (!d.nodeName.empty() && d.nodeName == name);
}
}  // namespace

std::vector<DrawRecord> NullRenderer::visibleDraws() const {
    std::vector<DrawRecord> out;
    for (const DrawRecord& d : _draws)
        if (visible(d)) out.push_back(d);
    return out;
}

// The pointer leads into the stored records, so it is good only until the next beginFrame or
// render.
const DrawRecord* NullRenderer::find(const std::string& name) const {
    for (const DrawRecord& d : _draws)
        if (visible(d) && matches(d, name)) return &d;
    return nullptr;
}

int NullRenderer::count(const std::string& name) const {
    int n = 0;
    for (const DrawRecord& d : _draws)
        if (visible(d) && matches(d, name)) ++n;
    return n;
}

std::vector<DrawRecord> NullRenderer::drawsAt(const Vec2& p) const {
    std::vector<DrawRecord> out;
    // Walking backwards puts the last drawn first, since later draws cover earlier ones.
    for (auto it = _draws.rbegin(); it != _draws.rend(); ++it)
        if (visible(*it) && it->worldRect.containsPoint(p)) out.push_back(*it);
    return out;
}

}  // namespace engine
