/*
 * Draws one sprite frame as up to nine quads that together fill the node's content size. The
 * setters only store the frame, insets and size; cells works out the grid afresh on each call, so
 * there is no cached layout to invalidate. Both draw and cellRects go through cells, so the rects
 * reported are the rects drawn. Setting a frame resets the content size to the picture's size, so
 * a preferred size has to be set after the frame.
 */
#include "engine/nodes/Scale9Sprite.h"

#include <algorithm>
#include <array>

#include "engine/base/Log.h"
#include "engine/nodes/Sprite.h"

namespace engine {

Scale9Sprite::Scale9Sprite() { _anchorPoint = Vec2(0.5f, 0.5f); }
Scale9Sprite::~Scale9Sprite() { safeRelease(_frame); }

Scale9Sprite* Scale9Sprite::create() {
    Scale9Sprite* s = createAutoreleased(new Scale9Sprite());
    if (s) s->setAnchorPoint(Vec2(0.5f, 0.5f));
    return s;
}

Scale9Sprite* Scale9Sprite::create(const std::string& file) { return create(file, Rect::ZERO, Rect::ZERO); }
Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect) { return create(file, rect, Rect::ZERO); }
Scale9Sprite* Scale9Sprite::create(const Rect& capInsets, const std::string& file) {
    return create(file, Rect::ZERO, capInsets);
}

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect, const Rect& capInsets) {
    // A missing file ends here with null, before any node is made. An empty rect selects the whole
    // picture.
    SpriteFrame* f = SpriteFrame::create(file, rect);
    if (!f) return nullptr;
    Scale9Sprite* s = createWithSpriteFrame(f, capInsets);
    if (s) s->_displayName = file;
    return s;
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets) {
    if (!frame) return nullptr;
    return createAutoreleased(new Scale9Sprite(), &Scale9Sprite::initWithSpriteFrame, frame, capInsets);
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& name, const Rect& capInsets) {
    SpriteFrame* f = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
    if (!f) {
        log("scale9: no sprite frame \"%s\"", name.c_str());
        return nullptr;
    }
    return createWithSpriteFrame(f, capInsets);
}

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets) {
    if (!Node::init()) return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    // Stored unchecked; cells clamps a copy, so getCapInsets returns just what was given.
    _capInsets = capInsets;
    setSpriteFrame(frame);
    return frame != nullptr;
}

void Scale9Sprite::setSpriteFrame(SpriteFrame* frame) {
    if (!frame) return;
    // Retain comes before release because the same frame may be passed again, and releasing it
    // first could destroy it.
    frame->retain();
    safeRelease(_frame);
    _frame = frame;
    _displayName = frame->getName();
    setContentSize(frame->getRect().size);
}

void Scale9Sprite::setCapInsets(const Rect& insets) { _capInsets = insets; }

Size Scale9Sprite::getOriginalSize() const { return _frame ? _frame->getRect().size : Size::ZERO; }

std::vector<Scale9Sprite::Cell> Scale9Sprite::cells() const {
    std::vector<Cell> out;
    if (!_frame) return out;
    const float pw = _frame->getRect().size.width, ph = _frame->getRect().size.height;
    if (pw <= 0 || ph <= 0) return out;
    Rect ins = _capInsets;
    // The default applies only when the origin is zero and the size is empty; insets with a
    // nonzero origin are used as given, even with an empty size.
    if (ins.size.width <= 0 && ins.size.height <= 0 && ins.origin.x == 0 && ins.origin.y == 0)
        ins = Rect(pw / 3, ph / 3, pw / 3, ph / 3);
    // Clamp the insets into the picture.
    float cx = std::clamp(ins.origin.x, 0.f, pw), cy = std::clamp(ins.origin.y, 0.f, ph);
    // Limited by what the clamped origin leaves over, so the right and bottom borders computed
    // next cannot be negative.
    float cw = std::clamp(ins.size.width, 0.f, pw - cx), ch = std::clamp(ins.size.height, 0.f, ph - cy);
    // Source columns (x right) and rows (from the bottom, y up).
    float srcW[3] = {cx, cw, pw - cx - cw};
    // Insets count y from the top while node space counts it from the bottom, so the order turns
    // over here: a picture 30 high with inset y 5 and height 10 gives rows of 15, 10 and 5.
    float srcH[3] = {ph - cy - ch, ch, cy};  // bottom, centre, top
    const float W = _contentSize.width, H = _contentSize.height;
    auto dest = [](const float src[3], float total) {
        std::array<float, 3> d{src[0], 0, src[2]};
        float fixed = src[0] + src[2];
        // Borders of 20 and 20 in a total of 30 scale by 0.75 to 15, 0 and 15; in a total of 100
        // they stay and the centre takes 60.
        if (fixed > total && fixed > 0) {
            float k = total / fixed;
            d[0] = src[0] * k;
            d[2] = src[2] * k;
            d[1] = 0;
        } else {
            d[1] = total - fixed;
        }
        return d;
    };
    auto dw = dest(srcW, W);
    auto dh = dest(srcH, H);
    float sx = 0;
    float dx = 0;
    for (int c = 0; c < 3; ++c) {
        float sy = 0, dy = 0;
        for (int r = 0; r < 3; ++r) {
            // A cell empty in the picture or on screen is skipped, but the running offsets below
            // still advance, so later cells keep their place.
            if (dw[c] > 0 && dh[r] > 0 && srcW[c] > 0 && srcH[r] > 0) {
                Cell cell;
                cell.local = Rect(dx, dy, dw[c], dh[r]);
                cell.fx0 = sx / pw;
                cell.fx1 = (sx + srcW[c]) / pw;
                cell.fy0 = sy / ph;
                cell.fy1 = (sy + srcH[r]) / ph;
                out.push_back(cell);
            }
            sy += srcH[r];
            dy += dh[r];
        }
        sx += srcW[c];
        dx += dw[c];
    }
    return out;
}

std::vector<Rect> Scale9Sprite::cellRects() const {
    std::vector<Rect> r;
    for (const Cell& c : cells()) r.push_back(c.local);
    return r;
}

void Scale9Sprite::draw(Renderer* renderer, const AffineTransform& transform, uint32_t) {
    if (!renderer || !_frame) return;
    // Taken once, so all cells share the same tint and opacity.
    Color4B color = displayedColor4B(this);
    for (const Cell& c : cells()) {
        Vec2 tl, tr, bl, br;
        frameSubUVs(_frame, c.fx0, c.fy0, c.fx1, c.fy1, tl, tr, bl, br);
        auto q = makeNodeQuad(c.local, transform, color, tl, tr, bl, br);
        renderer->drawTexturedQuad(_frame->getTexture(), q, BlendFunc::ALPHA_PREMULTIPLIED, _globalZOrder, _localZOrder,
                                   _displayedOpacity, _displayedColor, _displayName, _name, _tag);
    }
}

}  // namespace engine
