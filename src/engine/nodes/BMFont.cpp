/*
 * Reads the text form of a bitmap font description into BMFontData, and converts between UTF-8 and
 * code points. parseBMFont() works line by line: pairsOf() splits a line into its tag and a map of
 * values, num() reads the numbers, and the tag decides which part of the output is filled. Lines
 * with other tags are ignored. A usable font needs a common line and an image name for page 0.
 */
#include "engine/nodes/BMFont.h"

#include <cstdlib>
#include <sstream>

namespace engine {

float BMFontData::kerningFor(uint32_t first, uint32_t second) const {
    // The first code point fills the high 32 bits, so order matters: (65, 86) and (86, 65) are
    // separate entries. parseBMFont() has to build its keys the same way.
    auto it = kerning.find((static_cast<uint64_t>(first) << 32) | second);
    return it == kerning.end() ? 0.f : it->second;
}

namespace {

// Splits `key=value key="quoted value"` pairs of one line.
std::map<std::string, std::string> pairsOf(const std::string& line, std::string& tag) {
    std::map<std::string, std::string> kv;
    size_t i = 0, n = line.size();
    while (i < n && line[i] == ' ') ++i;
    size_t t = i;
    while (i < n && line[i] != ' ') ++i;
    tag = line.substr(t, i - t);
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        size_t k = i;
        while (i < n && line[i] != '=' && line[i] != ' ') ++i;
        std::string key = line.substr(k, i - k);
        // A word without '=' is dropped, and the scan goes on from where that word ended.
        if (i >= n || line[i] != '=') continue;
        ++i;
        std::string value;
        if (i < n && line[i] == '"') {
            size_t e = line.find('"', i + 1);
            // An unclosed quote takes the rest of the line as its value.
            if (e == std::string::npos) e = n;
            value = line.substr(i + 1, e - i - 1);
            i = e + 1;
        } else {
            size_t v = i;
            while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
            value = line.substr(v, i - v);
        }
        if (!key.empty()) kv[key] = value;
    }
    return kv;
}

float num(const std::map<std::string, std::string>& kv, const char* key) {
    auto it = kv.find(key);
    // strtod gives 0 for text that is not a number, so a missing value and an unreadable one look
    // the same.
    return it == kv.end() ? 0.f : static_cast<float>(std::strtod(it->second.c_str(), nullptr));
}

}  // namespace

bool parseBMFont(const std::string& text, BMFontData& out, std::string* error) {
    out = BMFontData();
    bool haveCommon = false;
    std::istringstream in(text);
    std::string line, tag;
    while (std::getline(in, line)) {
        auto kv = pairsOf(line, tag);
        if (tag == "info") {
            out.face = kv["face"];
            // Only the magnitude is kept: size=-32 is stored as 32.
            out.size = std::abs(num(kv, "size"));
        } else if (tag == "common") {
            haveCommon = true;
            out.lineHeight = num(kv, "lineHeight");
            out.base = num(kv, "base");
            out.scaleW = num(kv, "scaleW");
            out.scaleH = num(kv, "scaleH");
        } else if (tag == "page") {
            int id = static_cast<int>(num(kv, "id"));
            if (id < 0 || id > 255) continue;
            // Pages may come in any order. If id 2 comes first, the list grows to three entries,
            // and 0 and 1 stay empty until their own lines arrive.
            if (static_cast<size_t>(id) >= out.pages.size()) out.pages.resize(id + 1);
            out.pages[id] = kv["file"];
        } else if (tag == "char") {
            BMFontGlyph g;
            double id = std::strtod(kv["id"].c_str(), nullptr);
            // Checked as a double before the cast, since a negative id does not fit uint32_t and
            // code points end at 0x10FFFF.
            if (id < 0 || id > 0x10FFFF) continue;
            g.id = static_cast<uint32_t>(id);
            g.x = num(kv, "x");
            g.y = num(kv, "y");
            g.width = num(kv, "width");
            g.height = num(kv, "height");
            g.xoffset = num(kv, "xoffset");
            g.yoffset = num(kv, "yoffset");
            g.xadvance = num(kv, "xadvance");
            g.page = static_cast<int>(num(kv, "page"));
            out.glyphs[g.id] = g;
        } else if (tag == "kerning") {
            auto a = static_cast<uint32_t>(num(kv, "first"));
            auto b = static_cast<uint32_t>(num(kv, "second"));
            out.kerning[(static_cast<uint64_t>(a) << 32) | b] = num(kv, "amount");
        }
    }
    if (!haveCommon) {
        if (error) *error = "bitmap font has no common line";
        return false;
    }
    if (out.pages.empty() || out.pages[0].empty()) {
        if (error) *error = "bitmap font names no page image";
        return false;
    }
    return true;
}

// Malformed input does not stop the decoding: a byte that cannot start or complete a sequence
// yields U+FFFD, and reading resumes at the next byte.
std::vector<uint32_t> utf8ToCodepoints(const std::string& s) {
    std::vector<uint32_t> out;
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= n || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // Each continuation byte adds six bits: E2 82 AC starts at 0x2, becomes 0x82 and ends
            // as 0x20AC.
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            // Steps over the lead byte alone, so the byte that broke the sequence is read afresh:
            // C3 41 gives U+FFFD and then 'A'.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

// Picks the shortest form for the value: U+00E9 is below 0x800, so it becomes the two bytes C3 A9.
std::string codepointToUtf8(uint32_t cp) {
    std::string o;
    if (cp < 0x80)
        o += static_cast<char>(cp);
    else if (cp < 0x800) {
        o += static_cast<char>(0xC0 | (cp >> 6));
        o += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        o += static_cast<char>(0xE0 | (cp >> 12));
        o += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        o += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        o += static_cast<char>(0xF0 | (cp >> 18));
        o += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        o += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        o += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return o;
}

}  // namespace engine
