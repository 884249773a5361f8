/*
 * Answers whether a picture file, or a rectangle in it, lies on a packed atlas page, and where.
 * Lookups go through ensureIndex, which finds the index by the current search paths and parses it
 * into pages and pieces when its path has changed. The full path is then cut down to a key below
 * the tree root, the key picks the picture's pieces, and the language in the search paths narrows
 * them. The root comes from the index, so keyOf and languageOfPaths give useful answers only after
 * ensureIndex has run.
 */
#include "engine/nodes/PictureAtlas.h"

#include <filesystem>
#include <sstream>

#include "engine/base/Log.h"
#include "engine/nodes/TextureCache.h"
#include "engine/platform/FileUtils.h"

namespace engine {

namespace {

constexpr const char* kIndexName = "atlas/atlas.tsv";

// Purely textual: "a/./b/../c" becomes "a/c" without touching the disk. The prefix comparisons
// below rely on both sides having this one spelling.
std::string normal(const std::string& path) { return std::filesystem::path(path).lexically_normal().generic_string(); }

// Empty fields are kept, so n tabs give n + 1 fields and the field count can be checked. Dropping
// '\r' lets files with CRLF line ends parse the same.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == '\t') {
            out.push_back(cur);
            cur.clear();
        } else if (c != '\r') {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// Accepts whole decimal numbers from 0 to 1048576 and refuses empty text or trailing characters
// such as "12px". v is left alone on failure.
bool toInt(const std::string& s, int& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    long n = std::strtol(s.c_str(), &end, 10);
    if (!end || *end != '\0' || n < 0 || n > 1 << 20) return false;
    v = static_cast<int>(n);
    return true;
}

}  // namespace

PictureAtlas* PictureAtlas::getInstance() {
    static PictureAtlas* atlas = new PictureAtlas();
    return atlas;
}

// With _indexPath empty, the path comparison in ensureIndex cannot match, which forces the next
// read. Page textures already loaded are not touched here.
void PictureAtlas::reset() {
    _indexPath.clear();
    _root.clear();
    _pages.clear();
    _pieces.clear();
    _searched = false;
}

// The path is resolved on every call, so a change of search paths that leads to another index
// drops the old pages and pieces. The same path returns early without reading the file.
bool PictureAtlas::ensureIndex() {
    auto* fu = FileUtils::getInstance();
    std::string found = fu->fullPathForFilename(kIndexName);
    if (found.empty()) {
        if (!_indexPath.empty()) reset();
        return false;
    }
    found = normal(found);
    if (found == _indexPath) return true;
    reset();
    bool ok = false;
    std::string text = fu->getStringFromFile(found, &ok);
    if (!ok) return false;
    // The tree is the folder above atlas/.
    std::filesystem::path root = std::filesystem::path(found).parent_path().parent_path();
    // Set only once the text has been read, so after a failed read the path stays empty and the
    // next call tries again. For "/data/atlas/atlas.tsv" the root becomes "/data/".
    _indexPath = found;
    _root = root.generic_string() + "/";
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = splitTabs(line);
        int v[6] = {0, 0, 0, 0, 0, 0};
        // A page line may end with the language it is for.
        bool good = f.size() == 8 || (f.size() == 9 && f[0] == "page" && !f[8].empty());
        // Fields 2 to 7 are the six numbers. Testing good first keeps f[2 + i] within bounds when
        // the line is too short.
        for (int i = 0; good && i < 6; ++i) good = toInt(f[2 + i], v[i]);
        if (good && f[0] == "page") {
            Page p;
            p.file = f[1];
            p.w = v[0];
            p.h = v[1];
            p.white = Rect(v[2], v[3], v[4], v[5]);
            if (f.size() == 9) p.language = f[8];
            _pages.push_back(p);
        } else if (good && f[0] == "piece" && !_pages.empty()) {
            Piece p;
            p.source = Rect(v[0], v[1], v[2], v[3]);
            // A piece belongs to the latest accepted page line above it, so line order in the
            // index matters. An index is stored, not a pointer, because _pages may move its
            // elements as it grows.
            p.page = static_cast<int>(_pages.size()) - 1;
            p.px = static_cast<float>(v[4]);
            p.py = static_cast<float>(v[5]);
            _pieces[f[1]].push_back(p);
        } else {
            log("atlas: %s:%d: not a page or piece line, skipped", found.c_str(), lineNo);
        }
    }
    return true;
}

bool PictureAtlas::keyOf(const std::string& fullPath, std::string& key) const {
    std::string p = normal(fullPath);
    // The trailing '/' of _root keeps a sibling such as "/data2/x.png" from matching the tree
    // "/data/". An empty root would be a prefix of every path, hence the separate test.
    if (_root.empty() || p.compare(0, _root.size(), _root) != 0) return false;
    key = p.substr(_root.size());
    return true;
}

std::string PictureAtlas::runningLanguage() {
    // Called for its effect on _root, which languageOfPaths needs; the result does not matter.
    ensureIndex();
    return languageOfPaths();
}

std::string PictureAtlas::languageOfPaths() const {
    const std::string folder = _root + "lang/";
    for (const std::string& path : FileUtils::getInstance()->getSearchPaths()) {
        std::string p = normal(path);
        // With root "/data/", the search path "/data/lang/de/ui" leaves "de/ui" and gives "de".
        // The first path that names a locale wins, so search order decides.
        if (p.compare(0, folder.size(), folder) != 0) continue;
        std::string locale = p.substr(folder.size());
        locale = locale.substr(0, locale.find('/'));
        if (!locale.empty()) return locale;
    }
    return "base";
}

bool PictureAtlas::hasPicture(const std::string& fullPath) {
    std::string key;
    // ensureIndex must come before keyOf, which needs the root. Pieces of any language count, and
    // a true answer does not promise that find succeeds: a whole sheet or a rect across pieces
    // still fails there.
    return !fullPath.empty() && ensureIndex() && keyOf(fullPath, key) && _pieces.count(key) != 0;
}

bool PictureAtlas::find(const std::string& fullPath, const Rect& rect, AtlasPlace& out) {
    std::string key;
    if (fullPath.empty() || !ensureIndex() || !keyOf(fullPath, key)) return false;
    auto it = _pieces.find(key);
    if (it == _pieces.end()) return false;
    // The pieces on pages for every language or for the running one; failing that, on the
    // pages of the pictures as they are (a locale without pages of its own shows those); failing
    // that, wherever they are.
    std::vector<const Piece*> pieces;
    // Collects the pieces whose page language passes the test and tells whether there are any. The
    // next, looser test runs only when the list is still empty, so no piece is added twice.
    auto take = [&](auto pageFits) {
        for (const Piece& piece : it->second)
            if (pageFits(_pages[static_cast<size_t>(piece.page)].language)) pieces.push_back(&piece);
        return !pieces.empty();
    };
    const std::string language = languageOfPaths();
    if (!take([&](const std::string& of) { return of.empty() || of == language; }) &&
        !take([](const std::string& of) { return of.empty() || of == "base"; }))
        take([](const std::string&) { return true; });
    const bool whole = rect.size.width <= 0 || rect.size.height <= 0;
    for (const Piece* candidate : pieces) {
        const Piece& piece = *candidate;
        Rect want = whole ? piece.source : rect;
        const Rect& s = piece.source;
        if (whole && pieces.size() != 1) return false;  // a sheet is not one picture
        // The wanted rect must lie entirely within one piece, shared edges included; otherwise the
        // next piece is tried.
        if (want.getMinX() < s.getMinX() || want.getMinY() < s.getMinY() || want.getMaxX() > s.getMaxX() ||
            want.getMaxY() > s.getMaxY())
            continue;
        const Page& page = _pages[static_cast<size_t>(piece.page)];
        Texture2D* tex = TextureCache::getInstance()->addImage(_root + page.file);
        // A page that cannot be loaded ends the lookup. out is written only after this point, so a
        // failed find leaves it unchanged.
        if (!tex) return false;
        tex->setWhiteRect(page.white);
        out.page = tex;
        out.oneLanguage = !page.language.empty();
        // Moves the rect from picture to page pixels. A piece with source (64, 0, 32, 32) placed
        // at (200, 100) turns the wanted (70, 4, 10, 10) into (206, 104, 10, 10).
        out.rect = Rect(piece.px + (want.getMinX() - s.getMinX()), piece.py + (want.getMinY() - s.getMinY()),
                        want.size.width, want.size.height);
        return true;
    }
    return false;
}

}  // namespace engine
