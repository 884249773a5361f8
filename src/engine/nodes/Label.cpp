/*
 * Turns a string into positioned letters and draws it, as one textured quad for TrueType text or
 * one quad per visible glyph for a bitmap font. Setters that affect the layout end in relayout(),
 * which drops the letter sprites, recomputes _letters and the content size and, for TrueType,
 * marks the pixels dirty. The picture is made later by rasterize(), when draw(), getTexture() or
 * getLetter() needs it, and goes into a shared page slot or, if none fits, a texture of its own.
 * Once getLetter() has built child sprites, draw() only keeps their picture current.
 */
#include "engine/nodes/Label.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/base/Log.h"
#include "engine/nodes/PictureAtlas.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/TextureCache.h"
#include "engine/platform/FileUtils.h"

namespace engine {

namespace {
bool g_rasterize = true;

// The slash is kept so that a page name can be appended directly: "fonts/a.fnt" gives "fonts/", a
// bare "a.fnt" gives an empty string.
std::string dirOf(const std::string& path) {
    size_t p = path.find_last_of('/');
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

// Font files are looked up as given, then under "fonts/".
std::string resolveFont(const std::string& file) {
    auto* fu = FileUtils::getInstance();
    std::string full = fu->fullPathForFilename(file);
    // Only names without a slash get the second lookup. If nothing is found the result is empty,
    // and textRequest() falls back to the name as given.
    if (full.empty() && file.find('/') == std::string::npos) full = fu->fullPathForFilename("fonts/" + file);
    return full;
}

// Letters of a label shown before any real picture exists (metrics-only runs).
Texture2D* placeholderTexture() {
    // Made on first use and kept for the whole run by its own reference. If creation fails the
    // pointer stays null and the next call tries again.
    static Texture2D* t = nullptr;
    if (!t) {
        const uint8_t px[4] = {0, 0, 0, 0};
        t = Texture2D::create("label-metrics", 1, 1, px);
        if (t) t->retain();
    }
    return t;
}
}  // namespace

// Layout state of a bitmap font. pages and offsets are filled in step, one entry per name in
// data.pages, and Glyph::page indexes both. glyphs runs parallel to _letters, so one index serves
// both lists.
struct Label::BMState {
    BMFontData data;
    std::vector<Texture2D*> pages;  // owned by the texture cache
    std::vector<Vec2> offsets;      // where each page's picture starts on its texture (atlas pages)
    struct Glyph {
        Rect local;  // node space (y up)
        Rect src;    // page pixels (y down)
        int page = 0;
    };
    std::vector<Glyph> glyphs;  // one per letter; zero-size for blanks and unknown glyphs
};

void Label::setRasterizeEnabled(bool enabled) { g_rasterize = enabled; }
bool Label::isRasterizeEnabled() { return g_rasterize; }

Label::Label() { _anchorPoint = Vec2(0.5f, 0.5f); }

Label::~Label() {
    TextPages::getInstance()->release(_slot);
    safeRelease(_texture);
}

Label* Label::create() {
    Label* l = createAutoreleased(new Label());
    if (l) {
        l->setAnchorPoint(Vec2(0.5f, 0.5f));
        // Letter sprites fade with the label; they take its colour unless an outline bakes it in.
        l->setCascadeOpacityEnabled(true);
        l->setCascadeColorEnabled(true);
    }
    return l;
}

Label* Label::createWithTTF(const std::string& text, const std::string& fontFile, float fontSize, const Size& dims,
                            TextHAlignment h, TextVAlignment v) {
    // The fields are set directly rather than through the setters, so the text is laid out once
    // instead of once per field.
    Label* l = create();
    if (!l) return nullptr;
    l->_fontFile = fontFile;
    l->_fontPath = resolveFont(fontFile);
    l->_fontSize = fontSize;
    l->_boxW = dims.width;
    l->_boxH = dims.height;
    l->_hAlign = h;
    l->_vAlign = v;
    l->_text = text;
    l->relayout();
    return l;
}

Label* Label::createWithTTF(const TTFConfig& config, const std::string& text, TextHAlignment h, int maxLineWidth) {
    // This call already lays the text out, but without outline or line limit; the second
    // relayout() below brings those in.
    Label* l = createWithTTF(text, config.fontFilePath, config.fontSize, Size::ZERO, h, TextVAlignment::TOP);
    if (!l) return nullptr;
    l->_outline = std::max(0, config.outlineSize);
    l->_maxLineWidth = static_cast<float>(std::max(0, maxLineWidth));
    l->relayout();
    return l;
}

Label* Label::createWithSystemFont(const std::string& text, const std::string& font, float fontSize, const Size& dims,
                                   TextHAlignment h, TextVAlignment v) {
    return createWithTTF(text, font, fontSize, dims, h, v);
}

Label* Label::createWithBMFont(const std::string& fntFile, const std::string& text, TextHAlignment h, int maxLineWidth,
                               const Vec2&) {
    auto* fu = FileUtils::getInstance();
    bool ok = false;
    std::string fntText = fu->getStringFromFile(fntFile, &ok);
    if (!ok) {
        log("label: bitmap font \"%s\" not found", fntFile.c_str());
        return nullptr;
    }
    // The font and its pages are loaded before the label is created, so a parse error or a missing
    // page returns null without leaving a half-built label.
    auto st = std::make_unique<BMState>();
    std::string err;
    if (!parseBMFont(fntText, st->data, &err)) {
        log("label: bitmap font \"%s\": %s", fntFile.c_str(), err.c_str());
        return nullptr;
    }
    std::string full = fu->fullPathForFilename(fntFile);
    for (const std::string& page : st->data.pages) {
        if (page.empty()) {  // an id the file skipped; its glyphs draw nothing
            st->pages.push_back(nullptr);
            st->offsets.push_back(Vec2::ZERO);
            continue;
        }
        // A page packed on an atlas page draws from there, its glyphs moved by its place.
        AtlasPlace place;
        // The atlas is asked first, by the page's full path. On a hit the place's origin is stored
        // as the offset that relayoutBM() adds to glyph positions.
        if (PictureAtlas::getInstance()->find(fu->fullPathForFilename(dirOf(full) + page), Rect::ZERO, place)) {
            st->pages.push_back(place.page);
            st->offsets.push_back(place.rect.origin);
            continue;
        }
        // Looks beside the resolved .fnt first, then beside the path as the caller wrote it.
        Texture2D* t = TextureCache::getInstance()->addImage(dirOf(full) + page);
        if (!t) t = TextureCache::getInstance()->addImage(dirOf(fntFile) + page);
        if (!t) {
            log("label: bitmap font \"%s\": page \"%s\" missing", fntFile.c_str(), page.c_str());
            return nullptr;
        }
        st->pages.push_back(t);
        st->offsets.push_back(Vec2::ZERO);
    }
    Label* l = create();
    if (!l) return nullptr;
    l->_bm = std::move(st);
    l->_fontFile = fntFile;
    l->_hAlign = h;
    l->_maxLineWidth = static_cast<float>(std::max(0, maxLineWidth));
    l->_text = text;
    l->relayout();
    return l;
}

void Label::setString(const std::string& text) {
    // Setting the same text again must not reach relayout(), which would remove the letter sprites
    // and whatever is animating them.
    if (text == _text) return;
    _text = text;
    relayout();
}

void Label::setTextColor(const Color4B& color) {
    if (color == _textColor) return;
    _textColor = color;
    // Colour has no effect on the layout, so letters and content size stay and only the picture is
    // redone.
    _pixelsDirty = true;
}

void Label::enableOutline(const Color4B& color, int outlineSize) {
    _outlineColor = color;
    int size = outlineSize > 0 ? outlineSize : 1;
    if (_bm) return;  // bitmap fonts carry their own look
    // The outline size is part of the layout request, so a new size needs a new layout; a new
    // colour alone needs only new pixels.
    if (size != _outline) {
        _outline = size;
        relayout();
    } else {
        _pixelsDirty = true;
    }
}

void Label::disableEffect() {
    if (_outline == 0) return;
    _outline = 0;
    relayout();
}

void Label::setTTFConfig(const TTFConfig& config) {
    _fontFile = config.fontFilePath;
    _fontPath = resolveFont(_fontFile);
    _fontSize = config.fontSize;
    _outline = std::max(0, config.outlineSize);
    relayout();
}

void Label::setSystemFontSize(float size) {
    _fontSize = size;
    relayout();
}

void Label::setDimensions(float width, float height) {
    _boxW = std::max(0.f, width);
    _boxH = std::max(0.f, height);
    relayout();
}

void Label::setMaxLineWidth(float width) {
    // Negative widths become 0, which turns wrapping off in relayoutBM().
    _maxLineWidth = std::max(0.f, width);
    relayout();
}

void Label::setAlignment(TextHAlignment h, TextVAlignment v) {
    _hAlign = h;
    _vAlign = v;
    relayout();
}

void Label::setHorizontalAlignment(TextHAlignment h) {
    _hAlign = h;
    relayout();
}

void Label::setVerticalAlignment(TextVAlignment v) {
    _vAlign = v;
    relayout();
}

TextRGBA Label::bakedFill() const {
    // With an outline the node colour is baked into the fill so it does not tint the outline.
    TextRGBA c{_textColor.r, _textColor.g, _textColor.b, _textColor.a};
    if (_outline > 0) {
        // Multiplies the two colours on a 0 to 255 scale: fill 200 under node colour 128 gives 200
        // * 128 / 255 = 100. Alpha is left alone because the node's opacity is applied when
        // drawing.
        c.r = static_cast<uint8_t>(c.r * _displayedColor.r / 255);
        c.g = static_cast<uint8_t>(c.g * _displayedColor.g / 255);
        c.b = static_cast<uint8_t>(c.b * _displayedColor.b / 255);
    }
    return c;
}

// The layout request for this label's text, font, box and alignment (layout and pixels alike).
TextRequest Label::textRequest() const {
    TextRequest req;
    req.text = _text;
    req.fontFile = _fontPath.empty() ? _fontFile : _fontPath;
    // The request takes whole sizes, so 12.5 is laid out as 13.
    req.fontSize = static_cast<int>(std::lround(_fontSize));
    req.maxWidth = _maxLineWidth;
    req.boxWidth = _boxW;
    req.boxHeight = _boxH;
    req.hAlign = _hAlign == TextHAlignment::LEFT     ? TextHAlign::Left
                 : _hAlign == TextHAlignment::CENTER ? TextHAlign::Center
                                                     : TextHAlign::Right;
    req.vAlign = _vAlign == TextVAlignment::TOP      ? TextVAlign::Top
                 : _vAlign == TextVAlignment::CENTER ? TextVAlign::Center
                                                     : TextVAlign::Bottom;
    req.outline = _outline;
    return req;
}

void Label::relayout() {
    // The sprites match the old letters by index, so they must go before _letters changes.
    // Pointers obtained from getLetter() should not be used after this.
    clearLetterSprites();
    // Cascading hands the node colour down to the letter sprites. With an outline that colour is
    // already baked into the picture and would be applied twice.
    setCascadeColorEnabled(_bm || _outline == 0);
    if (_bm) {
        relayoutBM();
        return;
    }
    TextRequest req = textRequest();
    // Only metrics are needed here. rasterize() builds its request from the same textRequest(), so
    // the letter positions and the pixels come from the same inputs.
    req.pixels = false;
    TextImage img;
    std::string err;
    // A failed layout leaves no letters and a zero size, but _text is kept for the next
    // relayout().
    if (!layoutText(req, img, &err)) {
        log("label: %s", err.c_str());
        _letters.clear();
        _lineCount = 0;
        setContentSize(Size::ZERO);
        return;
    }
    _letters = std::move(img.letters);
    _lineCount = _text.empty() ? 0 : img.lines.size();
    _lineHeight = img.lineHeight;
    Size s(static_cast<float>(img.width), static_cast<float>(img.height));
    // Empty text without a box is zero wide but still one line high. Bitmap fonts differ:
    // relayoutBM() gives empty text a height of 0.
    if (_text.empty() && _boxW <= 0 && _boxH <= 0) s = Size(0, img.lineHeight);
    setContentSize(s);
    _pixelsDirty = true;
}

void Label::relayoutBM() {
    BMState& st = *_bm;
    st.glyphs.clear();
    _letters.clear();
    const BMFontData& d = st.data;
    std::vector<uint32_t> cps = utf8ToCodepoints(_text);

    // Code points the font lacks take no width.
    auto advanceOf = [&](uint32_t cp) {
        auto it = d.glyphs.find(cp);
        return it == d.glyphs.end() ? 0.f : it->second.xadvance;
    };
    // Split into lines: explicit newlines, then greedy wrapping at spaces.
    std::vector<std::vector<uint32_t>> lines(1);
    std::vector<uint32_t> word;
    float lineW = 0, wordW = 0;
    // Appends the pending word to the current line, opening a new line first if it would pass the
    // limit. With a limit of 100, a line at 70 and a word of 40 make 110, so the word moves down
    // and lineW becomes 40. A word wider than the limit is put on an empty line whole, never
    // split.
    auto flushWord = [&]() {
        if (_maxLineWidth > 0 && lineW + wordW > _maxLineWidth && !lines.back().empty()) {
            while (!lines.back().empty() && lines.back().back() == ' ') lines.back().pop_back();
            lines.emplace_back();
            lineW = 0;
        }
        lines.back().insert(lines.back().end(), word.begin(), word.end());
        lineW += wordW;
        word.clear();
        wordW = 0;
    };
    for (uint32_t cp : cps) {
        if (cp == '\n') {
            // The pending word belongs to the line being closed. The newline itself is not stored,
            // so it gets no letter.
            flushWord();
            lines.emplace_back();
            lineW = 0;
            continue;
        }
        word.push_back(cp);
        wordW += advanceOf(cp);
        // The space stays with the word before it and counts towards the limit; spaces at the end
        // of a line are dropped only when that line is wrapped.
        if (cp == ' ') flushWord();
    }
    // The last word may have no space or newline after it to flush it.
    flushWord();

    std::vector<float> widths;
    float maxW = 0;
    for (const auto& l : lines) {
        float w = 0;
        for (size_t i = 0; i < l.size(); ++i) {
            w += advanceOf(l[i]);
            // Kerning applies between neighbours on one line, so none follows the last letter. The
            // pen below advances by the same sums; if the two differed, centred and right-aligned
            // lines would be off.
            if (i + 1 < l.size()) w += d.kerningFor(l[i], l[i + 1]);
        }
        widths.push_back(w);
        maxW = std::max(maxW, w);
    }
    float lh = d.lineHeight > 0 ? d.lineHeight : d.size;
    _lineHeight = lh;
    _lineCount = cps.empty() ? 0 : lines.size();
    float H = lh * lines.size();
    // Lines are aligned within the widest one: with widths 100 and 60, the shorter line starts at
    // 20 when centred and at 40 when right-aligned.
    float W = maxW;
    for (size_t li = 0; li < lines.size(); ++li) {
        float pen = 0;
        if (_hAlign == TextHAlignment::CENTER)
            pen = (W - widths[li]) / 2;
        else if (_hAlign == TextHAlignment::RIGHT)
            pen = W - widths[li];
        const auto& l = lines[li];
        for (size_t i = 0; i < l.size(); ++i) {
            BMState::Glyph g;
            TextLetter L;
            L.codepoint = l[i];
            L.line = static_cast<int>(li);
            auto it = d.glyphs.find(l[i]);
            // Blanks and unknown code points fall to the else branch and still add a zero-size
            // entry to both lists, which keeps the indices matched.
            if (it != d.glyphs.end() && it->second.width > 0 && it->second.height > 0) {
                const BMFontGlyph& bg = it->second;
                float top = li * lh + bg.yoffset;  // from the label's top, y down
                L.x = pen + bg.xoffset;
                L.y = top;
                L.w = bg.width;
                L.h = bg.height;
                // Flips from y down to y up: with H = 60, top = 25 and height 20, the lower edge
                // is at 60 - 25 - 20 = 15.
                g.local = Rect(L.x, H - top - bg.height, bg.width, bg.height);
                // Keeps an out-of-range page number from indexing past the list. The upper bound
                // relies on parseBMFont() rejecting fonts without a page.
                g.page = std::clamp(bg.page, 0, static_cast<int>(st.pages.size()) - 1);
                Vec2 off = st.offsets.empty() ? Vec2::ZERO : st.offsets[static_cast<size_t>(std::max(0, g.page))];
                // With the page placed at (256, 128) on an atlas, a glyph at (10, 20) is read from
                // (266, 148).
                g.src = Rect(bg.x + off.x, bg.y + off.y, bg.width, bg.height);
            } else {
                L.x = pen;
                L.y = li * lh;
            }
            pen += advanceOf(l[i]);
            if (i + 1 < l.size()) pen += d.kerningFor(l[i], l[i + 1]);
            st.glyphs.push_back(g);
            _letters.push_back(L);
        }
    }
    setContentSize(Size(W, _text.empty() ? 0 : H));
}

Texture2D* Label::textTexture(Rect* rect) const {
    // A shared slot takes precedence over the label's own texture. With neither, rect is left
    // untouched, so callers check the returned pointer first.
    if (_slot.page) {
        if (rect) *rect = _slot.rect;
        return _slot.page;
    }
    if (_texture && rect)
        *rect =
            Rect(0, 0, static_cast<float>(_texture->getPixelsWide()), static_cast<float>(_texture->getPixelsHigh()));
    return _texture;
}

void Label::rasterize() {
    // Cleared before any of the early returns, so text that yields no picture is not tried again
    // on each frame.
    _pixelsDirty = false;
    // updateDisplayedColor() compares against this to see whether the baked colour is out of date.
    _bakedColor = _displayedColor;
    if (_bm) return;
    safeRelease(_texture);
    auto* pages = TextPages::getInstance();
    // Keeps the slot when the new picture has its size, else takes one that fits.
    auto slotFor = [&](int w, int h) {
        if (_slot.page && static_cast<int>(_slot.rect.size.width) == w && static_cast<int>(_slot.rect.size.height) == h)
            return true;
        // The old slot is given back first, so a label holds at most one.
        pages->release(_slot);
        return pages->allocate(w, h, _slot);
    };
    if (_text.empty()) {
        pages->release(_slot);
        return;
    }
    if (!g_rasterize) {
        // No pixels, but the text still takes its place on a page, so that what a headless
        // frame draws from is what a window's frame draws from.
        int w = static_cast<int>(std::ceil(_contentSize.width)), h = static_cast<int>(std::ceil(_contentSize.height));
        if (!slotFor(w, h)) {
            // Too large for a page: a texture of its own, as it would have with pixels.
            pages->release(_slot);
            _texture = Texture2D::create(_fontFile, 1, 1);
            safeRetain(_texture);
        }
        return;
    }
    TextRequest req = textRequest();
    req.textColor = bakedFill();
    req.outlineColor = {_outlineColor.r, _outlineColor.g, _outlineColor.b, _outlineColor.a};
    TextImage img;
    std::string err;
    if (!layoutText(req, img, &err) || img.rgba.empty()) {
        pages->release(_slot);
        return;
    }
    if (slotFor(img.width, img.height)) {
        // A reused slot still has the previous picture in it, so the pixels are written in either
        // case.
        pages->write(_slot, img.rgba.data());
    } else {
        pages->release(_slot);
        _texture = Texture2D::create(_fontFile, img.width, img.height, img.rgba.data());
        safeRetain(_texture);
    }
    // Letter sprites share the picture; point them at the new one.
    Rect at;
    Texture2D* tex = textTexture(&at);
    // Both texture and rectangle are set again because the slot may have moved. With the slot at
    // (100, 40), a letter at (12, 5) reads from (112, 45). Blank letters are skipped, as their
    // sprites show nothing.
    for (size_t i = 0; i < _letterSprites.size() && i < _letters.size(); ++i) {
        const TextLetter& L = _letters[i];
        if (tex && L.w > 0 && L.h > 0) {
            _letterSprites[i]->setTexture(tex);
            _letterSprites[i]->setTextureRect(Rect(at.origin.x + L.x, at.origin.y + L.y, L.w, L.h));
        }
    }
}

Texture2D* Label::getTexture() {
    if (_bm) return _bm->pages.empty() ? nullptr : _bm->pages[0];
    // Pending changes are rasterised first, so the result matches the current text. A later
    // rasterize() may replace the texture.
    if (_pixelsDirty) rasterize();
    return textTexture();
}

void Label::updateDisplayedColor(const Color3B& parentColor) {
    Node::updateDisplayedColor(parentColor);
    // Without an outline the colour is only a tint at draw time, so no new picture is needed.
    if (_outline > 0 && _displayedColor != _bakedColor) _pixelsDirty = true;
}

void Label::clearLetterSprites() {
    // The list holds bare pointers, and removal may drop a sprite's last reference, so it is
    // emptied right after.
    for (Sprite* s : _letterSprites) removeChild(s, true);
    _letterSprites.clear();
}

Sprite* Label::getLetter(int index) {
    if (index < 0 || index >= static_cast<int>(_letters.size())) return nullptr;
    // The first call builds sprites for the whole label, not just the requested letter, because
    // draw() stops drawing the text once any exist.
    if (_letterSprites.empty()) {
        // The sprites take their texture and rectangle from the finished picture, so it has to be
        // current first.
        if (!_bm && _pixelsDirty) rasterize();
        float H = _contentSize.height;
        for (size_t i = 0; i < _letters.size(); ++i) {
            const TextLetter& L = _letters[i];
            Sprite* s = nullptr;
            if (L.w > 0 && L.h > 0) {
                if (_bm) {
                    // src already includes the atlas offset, unlike the TrueType letters below,
                    // which add the slot's origin here.
                    const BMState::Glyph& g = _bm->glyphs[i];
                    s = Sprite::createWithTexture(_bm->pages[g.page], g.src);
                } else {
                    Rect at;
                    Texture2D* tex = textTexture(&at);
                    s = Sprite::createWithTexture(
                        tex ? tex : placeholderTexture(),
                        tex ? Rect(at.origin.x + L.x, at.origin.y + L.y, L.w, L.h) : Rect(L.x, L.y, L.w, L.h));
                    // The placeholder is a single pixel, so the sprite is given the letter's real
                    // size by hand.
                    if (s && !tex) s->setContentSize(Size(L.w, L.h));
                }
            }
            // Blank letters get an empty sprite, so _letterSprites has one entry per letter and
            // the index below stays valid.
            if (!s) s = Sprite::create();
            // Places the sprite at the letter's centre, converted from y down to y up: H = 40, L.y
            // = 10 and L.h = 20 give 40 - (10 + 10) = 20.
            s->setPosition(L.x + L.w / 2, H - (L.y + L.h / 2));
            s->setName(codepointToUtf8(L.codepoint));
            addChild(s);
            _letterSprites.push_back(s);
        }
    }
    return _letterSprites[static_cast<size_t>(index)];
}

void Label::draw(Renderer* renderer, const AffineTransform& transform, uint32_t) {
    if (!renderer || _text.empty()) return;
    if (!_letterSprites.empty()) {
        // The letters draw themselves from the label's picture; keep it current.
        if (!_bm && _pixelsDirty) rasterize();
        return;
    }
    Color4B tint = displayedColor4B(this);
    if (_bm) {
        for (const BMState::Glyph& g : _bm->glyphs) {
            if (g.local.size.width <= 0) continue;
            Texture2D* page = _bm->pages[g.page];
            if (!page) continue;  // a page id the file never named
            // The lower limit of 1 avoids dividing by zero.
            float tw = static_cast<float>(std::max(1, page->getPixelsWide()));
            float th = static_cast<float>(std::max(1, page->getPixelsHigh()));
            // Texture coordinates are fractions of the page: pixel 64 on a page 256 wide is 0.25.
            float L = g.src.getMinX() / tw, R = g.src.getMaxX() / tw, T = g.src.getMinY() / th,
                  B = g.src.getMaxY() / th;
            RenderCommand c;
            c.kind = RenderCommandKind::TexturedQuad;
            c.texture = page;
            c.quad = makeNodeQuad(g.local, transform, tint, {L, T}, {R, T}, {L, B}, {R, B});
            c.blend = _blend;
            c.globalZ = _globalZOrder;
            c.localZ = _localZOrder;
            c.opacity = _displayedOpacity;
            c.color = _displayedColor;
            c.frameName = _fontFile;
            c.text = _text;
            c.nodeName = _name;
            c.nodeTag = _tag;
            renderer->addCommand(c);
        }
        return;
    }
    if (_pixelsDirty) rasterize();
    // The node colour is already in the baked fill, so a white tint keeps the outline's colour
    // intact and adds only the opacity.
    if (_outline > 0) tint = Color4B(255, 255, 255, _displayedOpacity);
    Rect at;
    Texture2D* tex = textTexture(&at);
    // Without a texture the full range stays, and the command is still issued with its text and
    // position.
    float L = 0, T = 0, R = 1, B = 1;
    if (tex) {
        float tw = static_cast<float>(std::max(1, tex->getPixelsWide()));
        float th = static_cast<float>(std::max(1, tex->getPixelsHigh()));
        L = at.getMinX() / tw;
        R = at.getMaxX() / tw;
        T = at.getMinY() / th;
        B = at.getMaxY() / th;
    }
    RenderCommand c;
    c.kind = RenderCommandKind::TexturedQuad;
    c.texture = tex;
    // The picture is drawn as one quad stretched over the content size, which relayout() took from
    // the same layout.
    c.quad = makeNodeQuad(Rect(Vec2::ZERO, _contentSize), transform, tint, {L, T}, {R, T}, {L, B}, {R, B});
    c.blend = _blend;
    c.globalZ = _globalZOrder;
    c.localZ = _localZOrder;
    c.opacity = _displayedOpacity;
    c.color = _displayedColor;
    c.frameName = _fontFile;
    c.text = _text;
    c.nodeName = _name;
    c.nodeTag = _tag;
    renderer->addCommand(c);
}

}  // namespace engine
