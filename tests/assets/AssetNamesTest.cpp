// Every asset name the game refers to must resolve in the built tree. The names are not listed here:
// they are collected from the sources (C++ and Lua) and the tables at test time, and numbered names
// ("cube_0%d.png") are expanded over the values the game uses. A names list derived from the game's
// design keeps the check meaningful while the code that uses the names is still being written.
#include "AssetTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <cstring>
#include <set>

namespace fs = std::filesystem;
using namespace assettest;

namespace {

struct Found {
    std::string name;   // as written, possibly with one %d conversion
    std::string where;  // file it was found in
};

bool isAssetName(const std::string& n) {
    static const char* kExts[] = {".png",  ".jpg", ".plist", ".ExportJson", ".fnt", ".ttf",
                                  ".json", ".txt", ".mp3",   ".ogg",        ".wav"};
    if (n.empty()) return false;
    for (char c : n)
        if (!(isalnum((unsigned char)c) || c == '_' || c == '%' || c == '/' || c == ' ' || c == '.' || c == '-'))
            return false;
    // formats filled with text at run time, relative climbs and absolute paths (system files) are not
    // names of the asset tree
    if (n.find("%s") != std::string::npos || n.find("..") != std::string::npos || n[0] == '/') return false;
    for (const char* e : kExts) {
        size_t el = std::strlen(e);
        if (n.size() > el && n.compare(n.size() - el, el, e) == 0 && n[n.size() - el - 1] != '/' &&
            n[n.size() - el - 1] != ' ')
            return true;  // a name, not a bare extension
    }
    return false;
}

// String literals on one line that are asset names. C++: double quotes (character literals skipped).
// Lua: double or single quotes, and nothing after "--" (a comment).
enum class Lang { Cpp, Lua };
std::vector<Found> scanText(const std::string& text, const std::string& where, Lang lang) {
    std::vector<Found> out;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        for (size_t i = lineStart; i < lineEnd; ++i) {
            char c = text[i];
            if (lang == Lang::Lua && c == '-' && i + 1 < lineEnd && text[i + 1] == '-') break;
            bool quote = c == '"' || (c == '\'' && lang == Lang::Lua);
            if (!quote && c != '\'') continue;
            size_t j = i + 1;
            while (j < lineEnd && text[j] != c) j += text[j] == '\\' ? 2 : 1;
            if (j >= lineEnd) {
                if (quote) break;  // unterminated on this line: give up on the line
                continue;          // an apostrophe in C++ text
            }
            if (quote) {
                std::string lit = text.substr(i + 1, j - i - 1);
                if (isAssetName(lit)) out.push_back({lit, where});
            }
            i = j;
        }
        lineStart = lineEnd + 1;
    }
    return out;
}

// The values a numbered name takes in the game. Names not listed are level-numbered (1 to 3).
std::vector<int> rangeOf(const std::string& pattern) {
    static const std::map<std::string, std::pair<int, int>> ranges = {
        {"cube_0%d.png", {1, 5}},      {"cube_0%d_m.png", {1, 5}},     {"cube_0%d_mini.png", {1, 5}},
        {"smash0%d.plist", {1, 5}},    {"combo0%d.png", {1, 7}},       {"tip_0%d.png", {0, 6}},
        {"tip_t0%d_game.png", {2, 4}}, {"num_0%d_sign.png", {1, 7}},   {"tip_top%d.png", {1, 3}},
        {"bg_rank_0%d.png", {1, 3}},   {"pic_font_%d_jc.png", {1, 5}}, {"pic_font_6_%d_jc.png", {1, 4}},
    };
    auto it = ranges.find(pattern);
    auto [lo, hi] = it == ranges.end() ? std::pair{1, 3} : it->second;
    std::vector<int> v;
    for (int i = lo; i <= hi; ++i) v.push_back(i);
    return v;
}

// Position and length of the first printf integer conversion ("%d", "%02d") in `s` from `from`.
std::pair<size_t, size_t> findConversion(const std::string& s, size_t from = 0) {
    for (size_t i = s.find('%', from); i != std::string::npos; i = s.find('%', i + 1)) {
        size_t j = i + 1;
        while (j < s.size() && isdigit((unsigned char)s[j])) ++j;
        if (j < s.size() && s[j] == 'd') return {i, j - i + 1};
    }
    return {std::string::npos, 0};
}

// "x_0%d.png" -> x_01.png ...; a name with no conversion is itself; two conversions are not expanded.
std::vector<std::string> expand(const std::string& name) {
    auto [at, len] = findConversion(name);
    if (at == std::string::npos) return {name};
    if (findConversion(name, at + len).first != std::string::npos) return {};
    std::vector<std::string> out;
    for (int v : rangeOf(name)) {
        char buf[256];
        std::snprintf(buf, sizeof buf, name.substr(at, len).c_str(), v);
        out.push_back(name.substr(0, at) + buf + name.substr(at + len));
    }
    return out;
}

// A table file named without its folder is read from "jsonconfig/" by the configuration code.
bool resolvesScanned(const std::string& name) {
    if (resolvesAsAsset(name)) return true;
    return name.find('/') == std::string::npos && name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0 &&
           resolvesAsAsset("jsonconfig/" + name);
}

std::vector<Found> scanTree() {
    std::vector<Found> all;
    const std::string src = sourceDir();
    for (const auto& rel : filesBelow(src + "/src", {".h", ".cpp"}))
        for (auto& f : scanText(readFile(src + "/src/" + rel), "src/" + rel, Lang::Cpp)) all.push_back(f);
    for (const auto& rel : filesBelow(src + "/assets", {".lua"}))
        for (auto& f : scanText(readFile(src + "/assets/" + rel), "assets/" + rel, Lang::Lua)) all.push_back(f);
    for (const auto& rel : filesBelow(src + "/assets", {".json"}))  // JSON strings are double-quoted, like C++
        for (auto& f : scanText(readFile(src + "/assets/" + rel), "assets/" + rel, Lang::Cpp)) all.push_back(f);
    return all;
}

std::string listOf(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += "\n  " + x;
    return s;
}

}  // namespace

TEST(AssetScanner, FindsQuotedNamesAndExpandsNumberedOnes) {
    const std::string cpp = R"(
    auto s = Sprite::create("bg_top.png");            // plain
    sprintf(buf, "cube_0%d_m.png", colorIndex + 1);    // numbered by colour
    // "<name>.mp3" in a comment is not a name, nor are "%s.png", ".png" or "/usr/share/x.ttf"
    std::string both = "a_%d_%d.png";                  // two conversions: not expanded
    char q = '"'; auto t = "a, b" "then.png";          // a quote character, text between two literals
    // the player's piece "coin.png" (an apostrophe in a comment)
  )";
    const std::string lua = R"(
    local icon = 'btn_tonotice_sign.png'   -- single quotes; "commented.png" is skipped
    local s = "it's" .. "pic_get.png"
  )";
    std::vector<std::string> names;
    auto collect = [&](const std::vector<Found>& found) {
        for (const auto& f : found)
            for (const auto& n : expand(f.name)) names.push_back(n);
    };
    collect(scanText(cpp, "fixture.cpp", Lang::Cpp));
    collect(scanText(lua, "fixture.lua", Lang::Lua));
    std::vector<std::string> want = {
        "bg_top.png",    "cube_01_m.png", "cube_02_m.png", "cube_03_m.png",         "cube_04_m.png",
        "cube_05_m.png", "then.png",      "coin.png",      "btn_tonotice_sign.png", "pic_get.png"};
    EXPECT_EQ(names, want);
}

TEST(AssetScanner, ExpandsOverTheValuesTheGameUses) {
    struct Case {
        std::string pattern, first, last;
        size_t count;
    };
    const Case cases[] = {
        {"tip_0%d.png", "tip_00.png", "tip_06.png", 7},               // piece previews, type - 1
        {"combo0%d.png", "combo01.png", "combo07.png", 7},            // combo - 1, at most 7
        {"ground_0%d.png", "ground_01.png", "ground_03.png", 3},      // levels
        {"pic_sea_%02d.png", "pic_sea_01.png", "pic_sea_03.png", 3},  // zero-padded conversion
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        auto v = expand(c.pattern);
        ASSERT_EQ(v.size(), c.count);
        EXPECT_EQ(v.front(), c.first);
        EXPECT_EQ(v.back(), c.last);
    }
}

TEST(AssetNames, EveryNameInTheCodeAndTablesResolves) {
    auto found = scanTree();
    ASSERT_FALSE(found.empty()) << "no asset names found under " << sourceDir();
    auto skip = readList(dataDir() + "/not-shipped.txt");
    auto skipped = [&](const std::string& name) {
        for (const auto& s : skip)
            if (s == name || (!s.empty() && s.back() == '*' && name.compare(0, s.size() - 1, s, 0, s.size() - 1) == 0))
                return true;
        return false;
    };
    std::vector<std::string> missing;
    std::set<std::string> seen;
    for (const auto& f : found) {
        if (skipped(f.name)) continue;
        auto names = expand(f.name);
        if (names.empty()) missing.push_back(f.name + " (cannot expand, in " + f.where + ")");
        for (const auto& n : names)
            if (seen.insert(n + f.where).second && !resolvesScanned(n)) missing.push_back(n + "  (" + f.where + ")");
    }
    EXPECT_TRUE(missing.empty()) << "names the code or the tables use that the asset tree lacks:" << listOf(missing);
}

TEST(AssetNames, EveryNameOfTheDesignResolves) {
    auto names = readList(dataDir() + "/expected-names.txt");
    ASSERT_GT(names.size(), 200u);
    std::vector<std::string> missing;
    for (const auto& n : names)
        if (!resolvesAsAsset(n)) missing.push_back(n);
    EXPECT_TRUE(missing.empty()) << "missing from the asset tree:" << listOf(missing);
}

TEST(AssetNames, CubePicturesAreFramesOfTheCubeSheet) {
    // The pieces take every cube picture from the sheet loaded at start-up, not from loose files.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(resolve("cubes.plist").c_str()));
    auto frames = plistDict(plistDict(doc.child("plist").child("dict"))["frames"]);
    for (int c = 1; c <= 5; ++c)
        for (const char* suffix : {".png", "_m.png", "_mini.png"}) {
            std::string n = "cube_0" + std::to_string(c) + suffix;
            EXPECT_TRUE(frames.count(n)) << n;
        }
}

TEST(AssetNames, TextKeysTheGameLooksUpAreTranslated) {
    auto table = parseJson(readFile(resolve("jsonconfig/translate.json")));
    ASSERT_TRUE(table && table->isObject());
    std::vector<std::string> keys = readList(dataDir() + "/expected-text-keys.txt");
    // Keys passed literally to the text lookup in the sources: getTranslation("key"). A literal that is
    // the start of a built key, getTranslation("day" + ...), is a prefix: some text must start with it.
    std::vector<std::string> prefixes;
    const std::string src = sourceDir(), call = "getTranslation(\"";
    for (const auto& rel : filesBelow(src + "/src", {".h", ".cpp"})) {
        std::string text = readFile(src + "/src/" + rel);
        for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
            size_t b = at + call.size(), e = text.find('"', b);
            if (e == std::string::npos) continue;
            size_t next = text.find_first_not_of(" \t", e + 1);
            bool built = next != std::string::npos && text[next] == '+';
            (built ? prefixes : keys).push_back(text.substr(b, e - b));
        }
    }
    std::vector<std::string> missing;
    for (const auto& k : keys)
        if (!table->isMember(k) || (*table)[k]["zh_CN"].asString().empty()) missing.push_back(k);
    for (const auto& p : prefixes) {
        bool found = false;
        for (const auto& name : table->getMemberNames())
            found |= name.rfind(p, 0) == 0 && !(*table)[name]["zh_CN"].asString().empty();
        if (!found) missing.push_back(p + "...");
    }
    EXPECT_TRUE(missing.empty()) << "text keys without a zh_CN text:" << listOf(missing);
}
