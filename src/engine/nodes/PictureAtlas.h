// Where a picture sits on the asset tree's atlas pages.
//
// The asset build packs the tree's pictures (whole files, and the frames of sprite sheets)
// onto a few large pages and lists them in atlas/atlas.tsv (docs/atlas-format.md). The
// pictures stay in the tree under their own names; content nodes ask here first and draw
// from the page when the picture is on one, so that a screen's pictures share few textures.
// A tree without atlas/atlas.tsv (test fixtures) simply has no pages: every lookup misses.
//
// The index is found through the search paths and read once per index file; pages are
// loaded through the texture cache when first asked for (so they go when the cache is
// emptied, like any texture). A page may be for one language only: a group with translated
// pictures has a set of pages per language, and pictures without a text are on each set. A
// lookup then takes the piece on a page of the language whose folder ("lang/<locale>/" of
// the tree) the search paths name, or of the pictures as they are when they name none, so a
// screen draws from the pages of one language. Main thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"

namespace engine {

class Texture2D;

struct AtlasPlace {
    Texture2D* page = nullptr;  // owned by the texture cache
    Rect rect;                  // page pixels, origin top-left: where the asked-for rect is
    bool oneLanguage = false;   // the page is one language's (another language may show another)
};

class PictureAtlas {
public:
    static PictureAtlas* getInstance();

    // The place of `rect` (pixels of the picture, origin top-left; an empty rect means the
    // whole picture) of the picture file `fullPath` (as FileUtils resolves it). False when the
    // picture is on no page, or the rect is not inside one packed piece of it.
    bool find(const std::string& fullPath, const Rect& rect, AtlasPlace& out);
    // True when some piece of the picture is on a page (then its file need not be loaded).
    bool hasPicture(const std::string& fullPath);

    // Forgets the index read (the next lookup reads it again).
    void reset();

    // The language the search paths show pictures in: the locale of the first "lang/<locale>/"
    // folder of the tree among them, else "base".
    std::string runningLanguage();

private:
    PictureAtlas() = default;
    struct Page {
        std::string file;  // path below the tree
        int w = 0, h = 0;
        Rect white;
        std::string language;  // empty: every language; "base": the pictures as they are; else a locale
    };
    struct Piece {
        Rect source;  // in the picture
        int page = 0;
        float px = 0, py = 0;
    };
    bool ensureIndex();
    bool keyOf(const std::string& fullPath, std::string& key) const;
    std::string languageOfPaths() const;

    std::string _indexPath;  // the index read, empty when none was found
    std::string _root;       // the tree it describes, with a trailing '/'
    bool _searched = false;
    std::string _searchedWith;
    std::vector<Page> _pages;
    std::map<std::string, std::vector<Piece>> _pieces;  // by path below the tree
};

}  // namespace engine
