// BMFont text descriptions (.fnt): the glyph table of a bitmap font whose pictures live in
// one or more page images next to the .fnt file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace engine {

struct BMFontGlyph {
    uint32_t id = 0;     // Unicode code point
    float x = 0, y = 0;  // top-left of the glyph in its page, pixels (y down)
    float width = 0, height = 0;
    float xoffset = 0, yoffset = 0;  // from the pen position / line top to the glyph's top-left
    float xadvance = 0;
    int page = 0;
};

struct BMFontData {
    std::string face;
    float size = 0;
    float lineHeight = 0;
    float base = 0;
    float scaleW = 0, scaleH = 0;
    std::vector<std::string> pages;  // page file names as written (relative to the .fnt)
    std::map<uint32_t, BMFontGlyph> glyphs;
    std::map<uint64_t, float> kerning;  // (first << 32 | second) -> amount

    float kerningFor(uint32_t first, uint32_t second) const;
};

// Parses the text form. Returns false (with a message) when the file has no "common" line
// or no page; unknown lines are ignored.
bool parseBMFont(const std::string& text, BMFontData& out, std::string* error = nullptr);

// Splits UTF-8 into code points; invalid bytes become U+FFFD.
std::vector<uint32_t> utf8ToCodepoints(const std::string& s);
std::string codepointToUtf8(uint32_t cp);

}  // namespace engine
