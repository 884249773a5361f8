// Sprite: a node that shows one picture — a file, a rect of a file, or a sprite frame.
//
// The content size is the frame's original (untrimmed) size; the trimmed picture is drawn
// where the frame's offset puts it. Flips mirror the picture inside the content box.
#pragma once

#include <string>

#include "engine/core/Node.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/render/Renderer.h"

namespace engine {

class Sprite : public Node {
public:
    static Sprite* create();  // empty sprite (draws nothing until given a frame)
    static Sprite* create(const std::string& file);
    static Sprite* create(const std::string& file, const Rect& rect);
    static Sprite* createWithSpriteFrame(SpriteFrame* frame);
    static Sprite* createWithSpriteFrameName(const std::string& name);
    static Sprite* createWithTexture(Texture2D* texture);
    static Sprite* createWithTexture(Texture2D* texture, const Rect& rect);

    bool initWithFile(const std::string& file);
    bool initWithSpriteFrame(SpriteFrame* frame);

    void setSpriteFrame(SpriteFrame* frame);
    void setSpriteFrame(const std::string& name);  // by name from the cache
    SpriteFrame* getSpriteFrame() const { return _frame; }
    Texture2D* getTexture() const { return _frame ? _frame->getTexture() : nullptr; }
    void setTexture(Texture2D* texture);  // whole texture
    void setTexture(const std::string& file);
    // Shows `rect` (texture pixels, origin top-left) of the current texture.
    void setTextureRect(const Rect& rect);
    const Rect& getTextureRect() const;
    bool isTextureRectRotated() const { return _frame && _frame->isRotated(); }

    void setFlippedX(bool f) { _flipX = f; }
    void setFlippedY(bool f) { _flipY = f; }
    bool isFlippedX() const { return _flipX; }
    bool isFlippedY() const { return _flipY; }

    void setBlendFunc(const BlendFunc& b) { _blend = b; }
    const BlendFunc& getBlendFunc() const { return _blend; }
    // What the null renderer records as the frame name (the file or frame it was made from).
    const std::string& getDisplayName() const { return _displayName; }

    void draw(Renderer* renderer, const AffineTransform& transform, uint32_t flags) override;

    // The rect (node space) the trimmed picture occupies inside the content box.
    Rect pictureRect() const;

protected:
    Sprite() = default;
    ~Sprite() override;

    SpriteFrame* _frame = nullptr;  // retained
    bool _flipX = false, _flipY = false;
    BlendFunc _blend = BlendFunc::ALPHA_PREMULTIPLIED;
    std::string _displayName;
};

// Helpers shared by the content nodes: one quad from a node-space rect and four corner UVs.
V2F_C4B_T2F_Quad makeNodeQuad(const Rect& local, const AffineTransform& toWorld, const Color4B& color, const Vec2& uvTL,
                              const Vec2& uvTR, const Vec2& uvBL, const Vec2& uvBR);
// UVs of a part of a frame's picture given as fractions of it (x right, y up, 0..1); works
// for rotated frames too, by interpolating between the picture's corner UVs.
void frameSubUVs(const SpriteFrame* frame, float fx0, float fy0, float fx1, float fy1, Vec2& tl, Vec2& tr, Vec2& bl,
                 Vec2& br);
// A world point inside a node's content box, in node space; false when the node is
// collapsed (scale 0 on an axis, as while a panel pops in), since such a node shows nothing
// that could be touched.
bool worldPointInNode(const Node* node, const Vec2& world, Vec2* local = nullptr);
// Displayed colour and opacity of a node as one vertex colour.
Color4B displayedColor4B(const Node* node);

}  // namespace engine
