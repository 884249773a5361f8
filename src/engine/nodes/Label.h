// Label: text on screen, from a TrueType font (through SDL2_ttf) or a BMFont bitmap font.
//
// TrueType labels lay the text out at once (the content size is right as soon as a setter
// returns) and rasterise lazily, when first drawn, into a rectangle of a shared text page
// (TextPages.h), so many labels draw from one texture. With an outline, the fill and outline
// colours are baked into the picture and the node's colour tints only the fill; without
// one, the node's colour tints the whole text.
//
// Letters: getLetter(i) turns the label into one sprite per letter (children of the label,
// sharing its picture), so actions can animate letters one by one; the label then stops
// drawing itself. Changing the text rebuilds the letters.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Node.h"
#include "engine/nodes/BMFont.h"
#include "engine/nodes/TextPages.h"
#include "engine/nodes/TextRaster.h"
#include "engine/render/Renderer.h"

namespace engine {

class Sprite;

enum class TextHAlignment { LEFT, CENTER, RIGHT };
enum class TextVAlignment { TOP, CENTER, BOTTOM };

enum class GlyphCollection { DYNAMIC, NEHE, ASCII, CUSTOM };

struct TTFConfig {
    std::string fontFilePath;
    float fontSize = 12;
    GlyphCollection glyphs = GlyphCollection::DYNAMIC;
    const char* customGlyphs = nullptr;
    bool distanceFieldEnabled = false;
    int outlineSize = 0;

    TTFConfig(const std::string& path = "", float size = 12, GlyphCollection g = GlyphCollection::DYNAMIC,
              const char* custom = nullptr, bool distanceField = false, int outline = 0)
        : fontFilePath(path),
          fontSize(size),
          glyphs(g),
          customGlyphs(custom),
          distanceFieldEnabled(distanceField),
          outlineSize(outline) {}
};

class Label : public Node {
public:
    static Label* create();
    static Label* createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                                const Size& dimensions = Size::ZERO, TextHAlignment h = TextHAlignment::LEFT,
                                TextVAlignment v = TextVAlignment::TOP);
    static Label* createWithTTF(const TTFConfig& config, const std::string& text,
                                TextHAlignment h = TextHAlignment::LEFT, int maxLineWidth = 0);
    // A system font name (or a font file): the same as a TrueType label with the system's
    // fallback font when the name is not a file.
    static Label* createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                       const Size& dimensions = Size::ZERO, TextHAlignment h = TextHAlignment::LEFT,
                                       TextVAlignment v = TextVAlignment::TOP);
    // Null when the .fnt file or its page picture cannot be loaded.
    static Label* createWithBMFont(const std::string& fntFile, const std::string& text,
                                   TextHAlignment h = TextHAlignment::LEFT, int maxLineWidth = 0,
                                   const Vec2& imageOffset = Vec2::ZERO);

    void setString(const std::string& text);
    const std::string& getString() const { return _text; }
    int getStringLength() const { return static_cast<int>(_letters.size()); }
    int getStringNumLines() const { return static_cast<int>(_lineCount); }

    // Fill colour of TrueType text (alpha included). Default white.
    void setTextColor(const Color4B& color);
    const Color4B& getTextColor() const { return _textColor; }
    // An outline around TrueType text; outlineSize <= 0 means 1.
    void enableOutline(const Color4B& color, int outlineSize = -1);
    void disableEffect();
    int getOutlineSize() const { return _outline; }
    const Color4B& getOutlineColor() const { return _outlineColor; }

    void setTTFConfig(const TTFConfig& config);
    const std::string& getFontFile() const { return _fontFile; }
    float getFontSize() const { return _fontSize; }
    void setSystemFontSize(float size);

    void setDimensions(float width, float height);
    Size getDimensions() const { return Size(_boxW, _boxH); }
    void setWidth(float width) { setDimensions(width, _boxH); }
    void setMaxLineWidth(float width);
    float getMaxLineWidth() const { return _maxLineWidth; }
    void setAlignment(TextHAlignment h) { setHorizontalAlignment(h); }
    void setAlignment(TextHAlignment h, TextVAlignment v);
    void setHorizontalAlignment(TextHAlignment h);
    void setVerticalAlignment(TextVAlignment v);
    TextHAlignment getHorizontalAlignment() const { return _hAlign; }
    TextVAlignment getVerticalAlignment() const { return _vAlign; }
    void setLineBreakWithoutSpace(bool) {}  // CJK text already breaks anywhere
    float getLineHeight() const { return _lineHeight; }

    // The letter sprite at a code-point index (spaces give an empty sprite); null out of range.
    Sprite* getLetter(int index);
    bool hasLetterSprites() const { return !_letterSprites.empty(); }

    bool isBMFont() const { return _bm != nullptr; }
    Texture2D* getTexture();  // the rasterised text (TrueType) or the first page (BMFont)

    void setBlendFunc(const BlendFunc& b) { _blend = b; }
    void draw(Renderer* renderer, const AffineTransform& transform, uint32_t flags) override;
    void updateDisplayedColor(const Color3B& parentColor) override;

    // Headless runs can skip rasterising TrueType text (metrics stay exact). Default on.
    static void setRasterizeEnabled(bool enabled);
    static bool isRasterizeEnabled();

protected:
    Label();
    ~Label() override;

    void relayout();
    void relayoutBM();
    void rasterize();
    void clearLetterSprites();
    TextRGBA bakedFill() const;
    TextRequest textRequest() const;

    std::string _text;
    std::string _fontFile;  // as given
    std::string _fontPath;  // resolved
    float _fontSize = 12;
    float _boxW = 0, _boxH = 0;
    float _maxLineWidth = 0;
    TextHAlignment _hAlign = TextHAlignment::LEFT;
    TextVAlignment _vAlign = TextVAlignment::TOP;
    Color4B _textColor = Color4B::WHITE;
    Color4B _outlineColor = Color4B::BLACK;
    int _outline = 0;
    BlendFunc _blend = BlendFunc::ALPHA_PREMULTIPLIED;

    std::vector<TextLetter> _letters;
    size_t _lineCount = 0;
    float _lineHeight = 0;
    Texture2D* _texture = nullptr;  // retained (TrueType text too large for a shared page)
    TextSlot _slot;                 // the text's rectangle on a shared page (TrueType)
    // The texture and the rectangle (pixels) the text is drawn from; null when none.
    Texture2D* textTexture(Rect* rect = nullptr) const;
    bool _pixelsDirty = true;
    Color3B _bakedColor;
    std::vector<Sprite*> _letterSprites;  // children

    // Bitmap font.
    struct BMState;
    std::unique_ptr<BMState> _bm;  // bitmap fonts only
};

}  // namespace engine
