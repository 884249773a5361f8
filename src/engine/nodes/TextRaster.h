// TrueType text layout and rasterising through SDL2_ttf, for Label.
//
// Layout works in pixels of the design resolution (1 point = 1 pixel at design size):
// paragraphs split at '\n', then wrapped greedily at `maxWidth` (at spaces for words,
// anywhere between CJK characters, mid-word only when a word alone is too wide). The
// result knows every letter's box so a label can hand out letters as sprites.
//
// Fonts are opened once per (file, size) and kept for the life of the process. Main thread
// only. A font file that cannot be opened falls back to a system font with a logged warning;
// only when no font at all can be opened does layout fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

enum class TextHAlign { Left, Center, Right };
enum class TextVAlign { Top, Center, Bottom };

struct TextRGBA {
    uint8_t r = 255, g = 255, b = 255, a = 255;
};

struct TextRequest {
    std::string text;      // UTF-8
    std::string fontFile;  // full path
    int fontSize = 24;
    float maxWidth = 0;  // wrap width in points; 0 = no wrapping
    float boxWidth = 0;  // fixed dimensions (0 = fit the text)
    float boxHeight = 0;
    TextHAlign hAlign = TextHAlign::Left;
    TextVAlign vAlign = TextVAlign::Top;
    int outline = 0;     // outline size in points; 0 = none
    TextRGBA textColor;  // baked into the pixels
    TextRGBA outlineColor{0, 0, 0, 255};
    bool pixels = true;  // false: metrics only (headless drawing does not need pixels)
};

struct TextLetter {
    uint32_t codepoint = 0;
    // Box in the image, pixels, origin top-left, y down. Whitespace has a zero-width box.
    float x = 0, y = 0, w = 0, h = 0;
    int line = 0;
};

struct TextImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width*height*4, straight alpha; empty for metrics only
    std::vector<TextLetter> letters;
    std::vector<std::string> lines;  // the text of each laid-out line
    std::vector<float> lineWidths;
    float lineHeight = 0;
    std::string fontUsed;  // the font file actually opened
};

bool layoutText(const TextRequest& req, TextImage& out, std::string* error = nullptr);

// The system fonts tried when a font file is missing, in order.
const std::vector<std::string>& fallbackFontFiles();

}  // namespace engine
