/*
 * Turns a string into a laid-out picture with SDL_ttf: wrapped lines, their widths, a box for each
 * letter and, when asked for, straight-alpha RGBA pixels. layoutText drives it: it gets a font
 * from openFont, splits the text at newlines, wraps and measures each paragraph, sizes the image,
 * then places and draws line by line. Everything is measured on a font without outline, and the
 * outline's width is added by hand; a second font with the outline set is used only for drawing.
 * Open fonts sit in static maps shared by all calls without a lock, so calls must not overlap.
 */
#include "engine/nodes/TextRaster.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

#include "engine/nodes/BMFont.h"
#include "engine/nodes/LineBreak.h"

namespace engine {

namespace {

// The result is computed once and kept, so a failed TTF_Init is not tried again.
bool ensureTTF() {
    static bool ok = TTF_WasInit() || TTF_Init() == 0;
    return ok;
}

bool fileReadable(const std::string& path) {
    if (path.empty()) return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Fonts stay open for the life of the process: labels are re-laid out often and opening a
// CJK font costs far more than keeping it.
TTF_Font* openFont(const std::string& file, int size, int outline, std::string& used) {
    // Keyed by the path really opened. Outline is part of the key because it is a setting on the
    // TTF_Font itself, so plain and outlined text need separate objects.
    static std::map<std::tuple<std::string, int, int>, TTF_Font*> cache;
    // Keyed by the file asked for, so a repeated request skips the disk check even when a fallback
    // answered it. Failures are not stored and go through the candidates again.
    static std::map<std::tuple<std::string, int, int>, std::pair<TTF_Font*, std::string>> resolved;
    static std::map<std::string, bool> warned;
    if (!ensureTTF()) return nullptr;
    auto rkey = std::make_tuple(file, size, outline);
    auto hit = resolved.find(rkey);
    if (hit != resolved.end()) {
        used = hit->second.second;
        return hit->second.first;
    }
    std::vector<std::string> candidates;
    if (fileReadable(file))
        candidates.push_back(file);
    else if (!warned[file]) {
        warned[file] = true;
        std::fprintf(stderr, "[engine] font \"%s\" not found, using a system font\n", file.c_str());
    }
    // Fallbacks follow even when the requested file is readable, since TTF_OpenFont may still
    // reject it.
    for (const auto& f : fallbackFontFiles()) candidates.push_back(f);
    for (const auto& path : candidates) {
        auto key = std::make_tuple(path, size, outline);
        auto it = cache.find(key);
        if (it != cache.end()) {
            used = path;
            resolved[rkey] = {it->second, path};
            return it->second;
        }
        TTF_Font* font = TTF_OpenFont(path.c_str(), size);
        if (!font) continue;
        if (outline > 0) TTF_SetFontOutline(font, outline);
        TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
        cache[key] = font;
        used = path;
        resolved[rkey] = {font, path};
        return font;
    }
    return nullptr;
}

// Width in pixels; empty text and a failed measurement both give 0.
float textWidth(TTF_Font* font, const std::string& s) {
    if (s.empty()) return 0;
    int w = 0, h = 0;
    if (TTF_SizeUTF8(font, s.c_str(), &w, &h) != 0) return 0;
    return static_cast<float>(w);
}

// True when a line may break before or after the character without a space. Kana and ideographs
// both fall in the first range, Hangul syllables in the second.
bool isBreakableCJK(uint32_t cp) {
    return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x3000 && cp <= 0x303F);
}

// UTF-8 text of the half-open range [a, b); b must not exceed cps.size().
std::string join(const std::vector<uint32_t>& cps, size_t a, size_t b) {
    std::string s;
    for (size_t i = a; i < b; ++i) s += codepointToUtf8(cps[i]);
    return s;
}

// How many code points from `start` fit in `width` (at least one).
size_t fitting(TTF_Font* font, const std::vector<uint32_t>& cps, size_t start, float width) {
    // Measure no more than could possibly fit (no glyph is narrower than a fifth of the
    // font's height), so long texts are not re-measured to their end for every line.
    size_t bound = static_cast<size_t>(width / std::max(1.f, TTF_FontHeight(font) * 0.2f)) + 8;
    // For a width of 200 and a font height of 30 the bound is 200 / 6 + 8 = 41 code points.
    std::string rest = join(cps, start, std::min(cps.size(), start + bound));
    int extent = 0, count = 0;
    // Answering 1 when nothing fits or measuring fails keeps wrapParagraph moving forward.
    if (TTF_MeasureUTF8(font, rest.c_str(), static_cast<int>(width), &extent, &count) != 0 || count < 1) return 1;
    return std::min(static_cast<size_t>(count), cps.size() - start);
}

// Greedy wrapping of one paragraph into lines (as code-point ranges).
void wrapParagraph(TTF_Font* font, const std::vector<uint32_t>& cps, float maxWidth,
                   std::vector<std::pair<size_t, size_t>>& lines) {
    size_t start = 0, n = cps.size();
    // An empty paragraph still yields one empty line, which keeps blank lines in the text; a width
    // of 0 means no wrapping.
    if (n == 0 || maxWidth <= 0) {
        lines.emplace_back(0, n);
        return;
    }
    while (start < n) {
        size_t fit = fitting(font, cps, start, maxWidth);
        size_t end = start + fit;
        if (end >= n) {
            lines.emplace_back(start, n);
            break;
        }
        // Break at the last space or after the last CJK character that fits; a space right
        // after the fitting part is a break too. Mid-word only when one word is too wide.
        size_t cut = std::string::npos;
        if (cps[end] == ' ') cut = end;
        // Walks back from the end, so the latest break wins. With "hello world" and 8 code points
        // fitting, the space at index 5 gives the line [0, 5), and the next one starts at 6.
        for (size_t i = end; cut == std::string::npos && i > start; --i) {
            if (cps[i - 1] == ' ')
                cut = i - 1;
            else if (isBreakableCJK(cps[i - 1]) || (i < n && isBreakableCJK(cps[i])))
                cut = i;
        }
        // A cut at start, as from a leading space before an overlong word, would make an empty
        // line and no progress.
        if (cut == std::string::npos || cut <= start) cut = end;
        cut = avoidLeadingClosingPunctuation(cps, start, cut);
        lines.emplace_back(start, cut);
        start = cut;
        while (start < n && cps[start] == ' ') ++start;  // spaces at a wrap vanish
    }
}

// Pen positions of each code point's left edge along a line, from glyph advances and
// kerning, scaled so the last edge meets the line's measured width.
std::vector<float> penPositions(TTF_Font* font, const std::vector<uint32_t>& cps, float lineWidth) {
    std::vector<float> x(cps.size() + 1, 0.f);
    for (size_t i = 0; i < cps.size(); ++i) {
        int minx, maxx, miny, maxy, adv = 0;
        if (TTF_GlyphMetrics32(font, cps[i], &minx, &maxx, &miny, &maxy, &adv) != 0) adv = 0;
        int kern = i > 0 ? TTF_GetFontKerningSizeGlyphs32(font, cps[i - 1], cps[i]) : 0;
        x[i] += static_cast<float>(kern);
        x[i + 1] = x[i] + static_cast<float>(adv);
    }
    float total = x.back();
    // Glyph advances can add up to something other than the measured width: a sum of 100 against a
    // line of 98 scales every edge by 0.98. A line width of 0 leaves the positions alone.
    if (total > 0 && lineWidth > 0 && std::fabs(total - lineWidth) > 0.5f) {
        float k = lineWidth / total;
        for (float& v : x) v *= k;
    }
    return x;
}

// Rendered opaque, because blendInto applies the colour's alpha. The caller frees the surface;
// null on failure.
SDL_Surface* renderLine(TTF_Font* font, const std::string& s, const TextRGBA& c) {
    SDL_Color col{c.r, c.g, c.b, 255};
    SDL_Surface* raw = TTF_RenderUTF8_Blended(font, s.c_str(), col);
    if (!raw) return nullptr;
    SDL_Surface* conv = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ABGR8888, 0);  // bytes R,G,B,A
    SDL_FreeSurface(raw);
    return conv;
}

// Straight-alpha "over" of a rendered line into the image at (dx, dy), scaled by alpha.
void blendInto(TextImage& img, SDL_Surface* s, int dx, int dy, uint8_t alpha) {
    SDL_LockSurface(s);
    for (int y = 0; y < s->h; ++y) {
        int ty = dy + y;
        if (ty < 0 || ty >= img.height) continue;
        const uint8_t* src = static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
        for (int x = 0; x < s->w; ++x) {
            int tx = dx + x;
            if (tx < 0 || tx >= img.width) continue;
            const uint8_t* p = src + x * 4;
            float sa = p[3] / 255.f * alpha / 255.f;
            if (sa <= 0) continue;
            uint8_t* d = &img.rgba[(static_cast<size_t>(ty) * img.width + tx) * 4];
            float da = d[3] / 255.f;
            float oa = sa + da * (1 - sa);
            for (int k = 0; k < 3; ++k) {
                // Dividing by the resulting alpha keeps the colour straight. Over a clear pixel
                // the source colour comes out unchanged; 200 at half alpha over an opaque 100
                // gives (100 + 50) / 1 = 150.
                float v = (p[k] * sa + d[k] * da * (1 - sa)) / (oa > 0 ? oa : 1);
                d[k] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.f, 255.f)));
            }
            d[3] = static_cast<uint8_t>(std::lround(oa * 255.f));
        }
    }
    SDL_UnlockSurface(s);
}

}  // namespace

// Tried in this order after the requested file; the first that opens serves the whole text, so the
// one with CJK glyphs comes first.
const std::vector<std::string>& fallbackFontFiles() {
    static const std::vector<std::string> files = {
        "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    };
    return files;
}

// Returns false only when no font opens, and writes error only then. A line that fails to render
// is left out of the pixels, but its layout stays.
bool layoutText(const TextRequest& req, TextImage& out, std::string* error) {
    out = TextImage();
    int size = std::clamp(req.fontSize, 1, 512);
    int outline = std::clamp(req.outline, 0, 64);
    TTF_Font* font = openFont(req.fontFile, size, 0, out.fontUsed);
    if (!font) {
        if (error) *error = "no usable font for \"" + req.fontFile + "\": " + TTF_GetError();
        return false;
    }
    TTF_Font* outlineFont = nullptr;
    if (outline > 0) {
        std::string used;
        // Starts from the file the plain font came from, so that outline and fill share a
        // typeface. If this gives null, the text is drawn without outline but keeps the room for
        // it.
        outlineFont = openFont(out.fontUsed, size, outline, used);
    }

    // Wrapping leaves room for the outline on both sides.
    float wrap = req.maxWidth > 0 ? req.maxWidth : (req.boxWidth > 0 ? req.boxWidth : 0);
    // A width of 200 with outline 3 wraps at 194. The floor of 1 matters because wrapParagraph
    // takes 0 as "do not wrap".
    if (wrap > 0) wrap = std::max(1.f, wrap - 2.f * outline);

    std::vector<uint32_t> all = utf8ToCodepoints(req.text);
    struct Line {
        size_t a, b;
    };
    std::vector<std::vector<uint32_t>> paragraphs(1);
    for (uint32_t cp : all) {
        if (cp == '\n')
            paragraphs.emplace_back();
        else if (cp != '\r')
            paragraphs.back().push_back(cp);
    }
    std::vector<std::vector<uint32_t>> lineCps;
    for (const auto& p : paragraphs) {
        std::vector<std::pair<size_t, size_t>> ranges;
        wrapParagraph(font, p, wrap, ranges);
        for (auto [a, b] : ranges) lineCps.emplace_back(p.begin() + a, p.begin() + b);
    }

    out.lineHeight = static_cast<float>(TTF_FontLineSkip(font));
    float maxLine = 0;
    for (const auto& l : lineCps) {
        std::string s = join(l, 0, l.size());
        out.lines.push_back(s);
        float w = textWidth(font, s);
        out.lineWidths.push_back(w);
        maxLine = std::max(maxLine, w);
    }
    float textW = maxLine + 2.f * outline;
    float textH = out.lineHeight * lineCps.size() + 2.f * outline;
    // A given box fixes the size even when the text is larger; blendInto then clips what falls
    // outside.
    out.width = static_cast<int>(std::ceil(req.boxWidth > 0 ? req.boxWidth : textW));
    out.height = static_cast<int>(std::ceil(req.boxHeight > 0 ? req.boxHeight : textH));
    if (out.width <= 0) out.width = 1;
    if (out.height <= 0) out.height = 1;

    float top = 0;
    // In a box 100 high, text 60 high starts at 20 when centred and at 40 at the bottom. Text
    // taller than the box gives a negative top.
    if (req.boxHeight > 0) {
        if (req.vAlign == TextVAlign::Center)
            top = (out.height - textH) / 2.f;
        else if (req.vAlign == TextVAlign::Bottom)
            top = out.height - textH;
    }
    if (req.pixels) out.rgba.assign(static_cast<size_t>(out.width) * out.height * 4, 0);

    for (size_t li = 0; li < lineCps.size(); ++li) {
        const auto& cps = lineCps[li];
        float lw = out.lineWidths[li];
        float x0 = outline;
        if (req.hAlign == TextHAlign::Center)
            x0 = (out.width - lw) / 2.f;
        else if (req.hAlign == TextHAlign::Right)
            x0 = out.width - outline - lw;
        float y0 = top + outline + out.lineHeight * li;
        std::vector<float> pen = penPositions(font, cps, lw);
        for (size_t i = 0; i < cps.size(); ++i) {
            float prev = pen[i], next = pen[i + 1];
            TextLetter L;
            L.codepoint = cps[i];
            L.line = static_cast<int>(li);
            bool blank = cps[i] == ' ' || cps[i] == '\t' || cps[i] == 0x3000;
            // Boxes include the outline, so neighbours overlap: with outline 2, a first letter 10
            // wide on a left-aligned line gets x 0 and width 14. Blanks keep their position but
            // have no size.
            L.x = x0 + prev - outline;
            L.y = y0 - outline;
            L.w = blank ? 0 : (next - prev) + 2.f * outline;
            L.h = blank ? 0 : out.lineHeight + 2.f * outline;
            out.letters.push_back(L);
        }
        // Comes after the letters are recorded, so a layout-only request still gets them.
        if (!req.pixels || cps.empty()) continue;
        const std::string& s = out.lines[li];
        // Drawing snaps to whole pixels, while the letter boxes keep their fractions.
        int ix = static_cast<int>(std::lround(x0)), iy = static_cast<int>(std::lround(y0));
        if (outlineFont) {
            if (SDL_Surface* os = renderLine(outlineFont, s, req.outlineColor)) {
                // The outlined surface is larger by the outline on each side, hence the shift. It
                // goes in first so the fill covers its inner part.
                blendInto(out, os, ix - outline, iy - outline, req.outlineColor.a);
                SDL_FreeSurface(os);
            }
        }
        if (SDL_Surface* fs = renderLine(font, s, req.textColor)) {
            blendInto(out, fs, ix, iy, req.textColor.a);
            SDL_FreeSurface(fs);
        }
    }
    return true;
}

}  // namespace engine
