// Layer: a full-screen node (content size = visible size, anchor ignored for position)
// that game scenes derive from. LayerColor draws a coloured quad over its content box.
#pragma once

#include "engine/core/Node.h"
#include "engine/render/Renderer.h"

namespace engine {

class Layer : public Node {
public:
    static Layer* create();
    bool init() override;

protected:
    Layer();
};

class LayerColor : public Layer {
public:
    static LayerColor* create();
    // The colour's alpha becomes the layer's opacity. Without a size the layer covers the visible area.
    static LayerColor* create(const Color4B& color);
    static LayerColor* create(const Color4B& color, float width, float height);

    bool init() override;
    virtual bool initWithColor(const Color4B& color);
    virtual bool initWithColor(const Color4B& color, float width, float height);

    void changeWidth(float w);
    void changeHeight(float h);
    void changeWidthAndHeight(float w, float h);

    void setBlendFunc(const BlendFunc& blend) { _blend = blend; }
    const BlendFunc& getBlendFunc() const { return _blend; }

    void draw(Renderer* renderer, const AffineTransform& transform, uint32_t flags) override;

protected:
    LayerColor();
    BlendFunc _blend = BlendFunc::ALPHA_NON_PREMULTIPLIED;
};

}  // namespace engine
