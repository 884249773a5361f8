/*
 * Turns a sprite frame and a node's transform into one textured quad, and supplies the quad, UV
 * and hit-test helpers used by other nodes. Sprites built from a file, texture or name all end up
 * in setSpriteFrame, which owns the retain and release and copies the frame's name and original
 * size into the node. At draw time pictureRect places the trimmed picture inside the content box,
 * the frame gives the corner UVs, and flips swap those UVs. Without a frame nothing is drawn.
 */
#include "engine/nodes/Sprite.h"

#include <cmath>

#include "engine/base/Log.h"
#include "engine/nodes/TextureCache.h"

namespace engine {

V2F_C4B_T2F_Quad makeNodeQuad(const Rect& r, const AffineTransform& m, const Color4B& color, const Vec2& uvTL,
                              const Vec2& uvTR, const Vec2& uvBL, const Vec2& uvBR) {
    V2F_C4B_T2F_Quad q;
    // Each corner is transformed on its own, so rotation and skew carry over to the quad. Node
    // space has y up, so the smallest y belongs to the bottom corners.
    q.bl.vertices = m.apply(Vec2(r.getMinX(), r.getMinY()));
    q.br.vertices = m.apply(Vec2(r.getMaxX(), r.getMinY()));
    q.tl.vertices = m.apply(Vec2(r.getMinX(), r.getMaxY()));
    q.tr.vertices = m.apply(Vec2(r.getMaxX(), r.getMaxY()));
    q.bl.colors = q.br.colors = q.tl.colors = q.tr.colors = color;
    q.bl.texCoords = {uvBL.x, uvBL.y};
    q.br.texCoords = {uvBR.x, uvBR.y};
    q.tl.texCoords = {uvTL.x, uvTL.y};
    q.tr.texCoords = {uvTR.x, uvTR.y};
    return q;
}

void frameSubUVs(const SpriteFrame* frame, float fx0, float fy0, float fx1, float fy1, Vec2& tl, Vec2& tr, Vec2& bl,
                 Vec2& br) {
    Vec2 TL, TR, BL, BR;
    frame->cornerUVs(TL, TR, BL, BR);
    // Blends along the bottom and top edges first, then between them. Because it starts from the
    // picture's own corners, a picture stored on its side needs no special case.
    auto at = [&](float fx, float fy) {
        Vec2 bottom = BL.lerp(BR, fx), top = TL.lerp(TR, fx);
        return bottom.lerp(top, fy);
    };
    tl = at(fx0, fy1);
    tr = at(fx1, fy1);
    bl = at(fx0, fy0);
    br = at(fx1, fy0);
}

bool worldPointInNode(const Node* node, const Vec2& world, Vec2* local) {
    AffineTransform m = node->getNodeToWorldTransform();
    float det = m.a * m.d - m.b * m.c;
    // Checked before inverting, since a matrix with a zero determinant has no inverse. The local
    // output is left untouched on this path, but is written below even when the point misses the
    // box.
    if (std::fabs(det) < 1e-9f) return false;
    Vec2 p = m.invert().apply(world);
    if (local) *local = p;
    return Rect(Vec2::ZERO, node->getContentSize()).containsPoint(p);
}

Color4B displayedColor4B(const Node* n) {
    const Color3B& c = n->getDisplayedColor();
    return Color4B(c.r, c.g, c.b, n->getDisplayedOpacity());
}

Sprite* Sprite::create() {
    Sprite* s = createAutoreleased(new Sprite());
    if (s) s->setAnchorPoint(Vec2(0.5f, 0.5f));
    return s;
}

Sprite* Sprite::create(const std::string& file) {
    return createAutoreleased(new Sprite(), &Sprite::initWithFile, file);
}

Sprite* Sprite::create(const std::string& file, const Rect& rect) {
    SpriteFrame* f = SpriteFrame::create(file, rect);
    Sprite* s = f ? createWithSpriteFrame(f) : nullptr;
    // Replaces the name taken from the frame, so records show the file.
    if (s) s->_displayName = file;
    return s;
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
    if (!frame) return nullptr;
    return createAutoreleased(new Sprite(), &Sprite::initWithSpriteFrame, frame);
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& name) {
    SpriteFrame* f = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
    if (!f) {
        log("sprite: no sprite frame \"%s\"", name.c_str());
        return nullptr;
    }
    return createWithSpriteFrame(f);
}

Sprite* Sprite::createWithTexture(Texture2D* texture) {
    return texture ? createWithSpriteFrame(SpriteFrame::create(texture, Rect(Vec2::ZERO, texture->getContentSize())))
                   : nullptr;
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect) {
    return texture ? createWithSpriteFrame(SpriteFrame::create(texture, rect)) : nullptr;
}

bool Sprite::initWithFile(const std::string& file) {
    SpriteFrame* f = SpriteFrame::create(file);
    if (!f) return false;
    if (!initWithSpriteFrame(f)) return false;
    // Has to follow initWithSpriteFrame, which sets the display name from the frame.
    _displayName = file;
    return true;
}

bool Sprite::initWithSpriteFrame(SpriteFrame* frame) {
    if (!Node::init()) return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setSpriteFrame(frame);
    return frame != nullptr;
}

Sprite::~Sprite() { safeRelease(_frame); }

void Sprite::setSpriteFrame(SpriteFrame* frame) {
    // Returning here also keeps a content size changed since the frame was set.
    if (frame == _frame) return;
    safeRetain(frame);
    safeRelease(_frame);
    _frame = frame;
    // A null frame clears the picture but leaves the last name and content size in place.
    if (_frame) {
        _displayName = _frame->getName();
        setContentSize(_frame->getOriginalSize());
    }
}

void Sprite::setSpriteFrame(const std::string& name) {
    SpriteFrame* f = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
    // An unknown name is logged and the current picture stays.
    if (f)
        setSpriteFrame(f);
    else
        log("sprite: no sprite frame \"%s\"", name.c_str());
}

void Sprite::setTexture(Texture2D* texture) {
    if (!texture) return;
    setSpriteFrame(SpriteFrame::create(texture, Rect(Vec2::ZERO, texture->getContentSize())));
}

void Sprite::setTexture(const std::string& file) {
    SpriteFrame* f = SpriteFrame::create(file);
    if (f) setSpriteFrame(f);
}

void Sprite::setTextureRect(const Rect& rect) {
    if (!_frame) return;
    // Copied first because setSpriteFrame overwrites the display name with the new frame's, which
    // is the texture's name. The content size becomes that of the new rect.
    std::string name = _displayName;
    setSpriteFrame(SpriteFrame::create(_frame->getTexture(), rect));
    _displayName = name;
}

const Rect& Sprite::getTextureRect() const { return _frame ? _frame->getRect() : Rect::ZERO; }

Rect Sprite::pictureRect() const {
    if (!_frame) return Rect::ZERO;
    const Rect& r = _frame->getRect();
    const Size& o = _frame->getOriginalSize();
    Vec2 off = _frame->getOffset();
    // Mirroring the picture also mirrors its trim offset, so it lands on the other side of the
    // box's centre.
    if (_flipX) off.x = -off.x;
    if (_flipY) off.y = -off.y;
    // Content size may have been changed by the game; stretch the picture with it.
    float sx = o.width > 0 ? _contentSize.width / o.width : 1.f;
    float sy = o.height > 0 ? _contentSize.height / o.height : 1.f;
    // The offset runs from the centre of the box to the centre of the picture. With an original
    // width of 100, a trimmed width of 60 and an offset of 5, x is 20 + 5 = 25; a content width of
    // 200 doubles that to 50 and the drawn width to 120.
    float x = ((o.width - r.size.width) / 2 + off.x) * sx;
    float y = ((o.height - r.size.height) / 2 + off.y) * sy;
    return Rect(x, y, r.size.width * sx, r.size.height * sy);
}

void Sprite::draw(Renderer* renderer, const AffineTransform& transform, uint32_t) {
    if (!_frame || !renderer) return;
    Vec2 tl, tr, bl, br;
    _frame->cornerUVs(tl, tr, bl, br);
    // Only UVs are swapped; the vertices keep their order, and pictureRect has already moved the
    // rect for the flip.
    if (_flipX) {
        std::swap(tl, tr);
        std::swap(bl, br);
    }
    if (_flipY) {
        std::swap(tl, bl);
        std::swap(tr, br);
    }
    auto q = makeNodeQuad(pictureRect(), transform, displayedColor4B(this), tl, tr, bl, br);
    renderer->drawTexturedQuad(_frame->getTexture(), q, _blend, _globalZOrder, _localZOrder, _displayedOpacity,
                               _displayedColor, _displayName, _name, _tag);
}

}  // namespace engine
