/*
 * Lets tests look names up in the asset tree and read the file formats kept there.
 * `resolvesAsAsset` first tries `resolve` on the disk, then falls back to the frame names, which
 * `sheetFrames` gathers once by walking the plist files with `filesBelow` and taking them apart
 * with `plistDict`. `pngSize` and `readList` get their bytes from `readFile`, which gives an empty
 * string for a file it can't open, so to them a missing file looks the same as an empty one.
 */
#include "AssetTree.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace assettest {

std::string assetsDir() { return PLONKO_ASSETS_DIR; }
std::string sourceDir() { return PLONKO_SOURCE_DIR; }
std::string dataDir() { return std::string(PLONKO_TEST_DATA) + "/assets"; }

std::string resolve(const std::string& name) {
    static const char* kSearch[] = {"fonts/", "particles/", "audios/", "src/", "game/", "level/", "animations/", ""};
    // The last search prefix is empty, and joining a path with an absolute one drops the left
    // side, so "/x/y" would be looked up outside the tree.
    if (name.empty() || name[0] == '/') return {};
    for (const char* dir : kSearch) {
        fs::path p = fs::path(assetsDir()) / (std::string(dir) + name);
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) return p.string();
    }
    return {};
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::optional<Json::Value> parseJson(const std::string& text, std::string* err) {
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    Json::Value v;
    std::string e;
    if (!r->parse(text.data(), text.data() + text.size(), &v, &e)) {
        if (err) *err = e;
        return std::nullopt;
    }
    return v;
}

std::optional<std::pair<int, int>> pngSize(const std::string& path) {
    std::string d = readFile(path);
    // The 24 bytes are the 8-byte signature, the chunk's length and type, then width and height,
    // so the last read, `be32(20)`, ends at `d[23]`.
    if (d.size() < 24 || d.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || d.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    // Big-endian: bytes 00 00 01 02 give 258. Without the casts, a byte from 0x80 up could be
    // sign-extended and spoil the higher bits.
    auto be32 = [&](size_t o) {
        return int((unsigned char)d[o] << 24 | (unsigned char)d[o + 1] << 16 | (unsigned char)d[o + 2] << 8 |
                   (unsigned char)d[o + 3]);
    };
    return std::make_pair(be32(16), be32(20));
}

std::map<std::string, pugi::xml_node> plistDict(const pugi::xml_node& dict) {
    std::map<std::string, pugi::xml_node> m;
    // A null `dict` gives an empty map, and a repeated key keeps its last value. The nodes are
    // handles into the parsed document, so that must outlive the map.
    for (pugi::xml_node k = dict.child("key"); k; k = k.next_sibling("key")) {
        pugi::xml_node v = k.next_sibling();
        m[k.text().get()] = v;
    }
    return m;
}

std::vector<double> plistNumbers(const std::string& text) {
    std::vector<double> out;
    std::string cur;
    for (char c : text) {
        if (c == '{' || c == '}' || c == ',') {
            if (!cur.empty()) {
                try {
                    out.push_back(std::stod(cur));
                } catch (...) {
                    return {};
                }
                cur.clear();
            }
        } else if (c != ' ') {
            cur += c;
        }
    }
    // Text left after the last brace or comma means the list was never closed: "{1,2" gives an
    // empty result, not just the 1.
    return cur.empty() ? out : std::vector<double>{};
}

std::vector<std::string> filesBelow(const std::string& dir, const std::vector<std::string>& exts) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return out;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string n = it->path().string();
        for (const auto& e : exts)
            if (n.size() >= e.size() && n.compare(n.size() - e.size(), e.size(), e) == 0) {
                out.push_back(fs::relative(it->path(), dir).string());
                break;
            }
    }
    return out;
}

const std::set<std::string>& sheetFrames() {
    // Built on the first call and kept for the run, so sheets added later are not seen.
    static const std::set<std::string> frames = [] {
        std::set<std::string> s;
        for (const auto& rel : filesBelow(assetsDir(), {".plist"})) {
            pugi::xml_document doc;
            if (!doc.load_file((fs::path(assetsDir()) / rel).c_str())) continue;
            auto top = plistDict(doc.child("plist").child("dict"));
            if (!top.count("frames")) continue;
            for (const auto& [name, node] : plistDict(top["frames"])) s.insert(name);
        }
        return s;
    }();
    return frames;
}

bool resolvesAsAsset(const std::string& name) { return !resolve(name).empty() || sheetFrames().count(name) > 0; }

std::vector<std::string> readList(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(readFile(path));
    std::string line;
    // Line ends are trimmed first, so a line holding just "\r" counts as blank. A '#' starts a
    // comment in the first column alone.
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        out.push_back(line);
    }
    return out;
}

}  // namespace assettest
