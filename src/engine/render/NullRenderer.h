// The null render backend: draws nothing and records every quad of the last frame, so
// tests can ask "what is on screen": which texture or frame, where (world rectangle),
// with what opacity, colour and z, and whether a scissor clipped it. It keeps no pixels: a
// texture it draws releases its CPU copy (Texture2D brings it back on demand).
#pragma once

#include <string>
#include <vector>

#include "engine/render/Renderer.h"

namespace engine {

struct DrawRecord {
    enum class Kind { Texture, Color };
    Kind kind = Kind::Texture;
    std::string textureName;  // the texture's name (file or cache key); empty for colour quads
    std::string frameName;    // sprite frame or file name the node was made from
    std::string text;         // label text, when the drawer set it
    std::string nodeName;
    int nodeTag = -1;
    Rect worldRect;  // axis-aligned bounds in world coordinates
    uint8_t opacity = 255;
    Color3B color;
    int localZ = 0;
    float globalZ = 0.0f;
    int order = 0;             // index among the frame's draws
    bool scissored = false;    // inside a scissor bracket
    Rect scissor;              // the effective scissor rect when scissored
    int stencilDepth = 0;      // nesting of stencil brackets it was drawn in
    bool stencilMask = false;  // drawn as (part of) a stencil mask, not visible itself
};

class NullRenderer : public RenderBackend {
public:
    void beginFrame(const Size& viewSize) override;
    void render(const std::vector<RenderCommand>& commands) override;

    // Draws of the last rendered frame, in draw order (stencil masks included, flagged).
    const std::vector<DrawRecord>& draws() const { return _draws; }
    // Draws visible to the eye: not masks, opacity > 0, not fully outside their scissor.
    std::vector<DrawRecord> visibleDraws() const;
    // First visible draw whose frame name, texture name, text or node name equals `name`; null when none.
    const DrawRecord* find(const std::string& name) const;
    int count(const std::string& name) const;  // visible draws matching `name` as in find()
    bool isDrawn(const std::string& name) const { return find(name) != nullptr; }
    // Visible draws whose rect contains the world point, topmost (last drawn) first.
    std::vector<DrawRecord> drawsAt(const Vec2& worldPoint) const;

    long framesRendered() const { return _frames; }
    const Size& viewSize() const { return _viewSize; }

private:
    std::vector<DrawRecord> _draws;
    Size _viewSize;
    long _frames = 0;
};

}  // namespace engine
