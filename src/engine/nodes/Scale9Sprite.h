// Scale9Sprite: a nine-slice picture. The cap insets cut the picture (a file, a rect of a
// file, or a sprite frame) into a 3 x 3 grid; when the content size changes the corners
// keep their size, the edges stretch along one axis and the centre along both.
//
// Cap insets are given in picture pixels like the texture rect: origin at the picture's
// top-left, y down; (x, y) is the top-left of the centre cell, (w, h) its size. Empty
// insets mean "the middle third". When the content size is smaller than the fixed borders,
// the borders shrink in proportion so the picture never turns inside out.
#pragma once

#include <string>
#include <vector>

#include "engine/core/Node.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/render/Renderer.h"

namespace engine {

class Scale9Sprite : public Node {
public:
    static Scale9Sprite* create();
    static Scale9Sprite* create(const std::string& file);
    static Scale9Sprite* create(const std::string& file, const Rect& rect);
    static Scale9Sprite* create(const std::string& file, const Rect& rect, const Rect& capInsets);
    static Scale9Sprite* create(const Rect& capInsets, const std::string& file);
    static Scale9Sprite* createWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets = Rect::ZERO);
    static Scale9Sprite* createWithSpriteFrameName(const std::string& name, const Rect& capInsets = Rect::ZERO);

    bool initWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets);
    void setSpriteFrame(SpriteFrame* frame);

    void setCapInsets(const Rect& insets);
    const Rect& getCapInsets() const { return _capInsets; }
    void setPreferredSize(const Size& size) { setContentSize(size); }
    Size getPreferredSize() const { return _contentSize; }
    Size getOriginalSize() const;
    SpriteFrame* getSpriteFrame() const { return _frame; }

    // Node-space rects of the drawn cells, column by column from the left, each column from the
    // bottom up (empty cells skipped).
    std::vector<Rect> cellRects() const;

    void draw(Renderer* renderer, const AffineTransform& transform, uint32_t flags) override;

protected:
    Scale9Sprite();
    ~Scale9Sprite() override;

    struct Cell {
        Rect local;                // node space
        float fx0, fy0, fx1, fy1;  // fractions of the picture (y up)
    };
    std::vector<Cell> cells() const;

    SpriteFrame* _frame = nullptr;  // retained
    Rect _capInsets;
    std::string _displayName;
};

}  // namespace engine
