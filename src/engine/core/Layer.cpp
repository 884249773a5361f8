/*
 * Sizes a layer to the Director's window size and, for the coloured kind, draws one quad over the
 * content box. Each LayerColor::create() ends in the three-argument initWithColor(), which sets
 * colour, opacity and size; draw() reads them afresh, so later changes need no rebuild.
 */
#include "engine/core/Layer.h"

#include "engine/core/Director.h"

namespace engine {

Layer::Layer() {
    // The position then places the bottom left corner, while scale and rotation still turn about
    // the centre.
    _ignoreAnchor = true;
    _anchorPoint = Vec2(0.5f, 0.5f);
}

Layer* Layer::create() { return createAutoreleased(new Layer()); }

bool Layer::init() {
    setContentSize(Director::getInstance()->getWinSize());
    return true;
}

LayerColor::LayerColor() = default;

LayerColor* LayerColor::create() { return createAutoreleased(new LayerColor()); }

LayerColor* LayerColor::create(const Color4B& color) {
    return createAutoreleased(new LayerColor(), [&color](LayerColor* l) { return l->initWithColor(color); });
}

LayerColor* LayerColor::create(const Color4B& color, float w, float h) {
    return createAutoreleased(new LayerColor(), [&](LayerColor* l) { return l->initWithColor(color, w, h); });
}

bool LayerColor::init() { return initWithColor(Color4B(0, 0, 0, 0)); }

bool LayerColor::initWithColor(const Color4B& color) {
    Size s = Director::getInstance()->getWinSize();
    return initWithColor(color, s.width, s.height);
}

bool LayerColor::initWithColor(const Color4B& color, float w, float h) {
    if (!Layer::init()) return false;
    // Real and displayed values are set together because there is no parent yet; addChild() later
    // works out the displayed ones again.
    _realColor = _displayedColor = Color3B(color.r, color.g, color.b);
    _realOpacity = _displayedOpacity = color.a;
    // Must follow Layer::init(), which sets the full window size and would overwrite this one.
    setContentSize(Size(w, h));
    return true;
}

void LayerColor::changeWidth(float w) { setContentSize(Size(w, _contentSize.height)); }
void LayerColor::changeHeight(float h) { setContentSize(Size(_contentSize.width, h)); }
void LayerColor::changeWidthAndHeight(float w, float h) { setContentSize(Size(w, h)); }

void LayerColor::draw(Renderer* renderer, const AffineTransform& transform, uint32_t) {
    if (!renderer) return;
    Color4B c(_displayedColor, _displayedOpacity);
    auto quad = Renderer::makeQuad(Rect(0, 0, _contentSize.width, _contentSize.height), transform, c);
    renderer->drawColorQuad(quad, _blend, _globalZOrder, _localZOrder, _displayedOpacity, _displayedColor, _name, _tag);
}

}  // namespace engine
