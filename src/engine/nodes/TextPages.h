// Shared pages for the pictures of TrueType labels.
//
// Each label's text is still rasterised on its own (so it looks exactly as before), but into
// a rectangle of a shared page rather than a texture of its own, so that the labels of a
// screen draw from one texture. A page is 1024 x 1024; rectangles are kept on shelves of
// similar heights, each with one transparent pixel around it so filtering never picks up a
// neighbour. Shelves fill a page from the top, and the page says how many rows are in use, so
// GL holds only those (a screen's text takes 100-300 rows). A rectangle freed (new text, the label gone) is taken again by the next label
// that fits; a page whose last rectangle is freed is let go. Text taller than kLargest or
// wider than a page gets a texture of its own.
//
// A changed rectangle goes to the page with Texture2D::updateRegion: once the page is
// uploaded its CPU copy is released like any texture's (packed; mostly clear, so small), the
// rectangle is queued for the backend and kept beside the packed copy, so an evicted page goes
// up again with every text written since. Each page has a white block for coloured quads.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/Geometry.h"

namespace engine {

class Texture2D;

struct TextSlot {
    Texture2D* page = nullptr;  // null: no slot
    Rect rect;                  // the picture's rectangle on the page (pixels, origin top-left)
    int pageIndex = -1, shelf = -1;
    int x = 0, w = 0;  // the span taken on the shelf, border included
};

class TextPages {
public:
    static TextPages* getInstance();
    static constexpr int kPageSize = 1024;
    static constexpr int kLargest = 512;  // text taller than this (or wider than a page) gets its own texture

    // A rectangle of w x h pixels; false when the text is too large for a page.
    bool allocate(int w, int h, TextSlot& slot);
    void release(TextSlot& slot);  // resets the slot
    // Writes the picture (w x h of the slot, straight alpha) and clears the border.
    void write(const TextSlot& slot, const uint8_t* rgba);

    size_t pageCount() const;  // pages in use
    int liveSlots() const;

private:
    TextPages() = default;
    struct Span {
        int x, w;
    };
    struct Shelf {
        int y = 0, h = 0;
        std::vector<Span> free;  // sorted by x, merged
        int used = 0;            // spans taken
    };
    struct Page {
        Texture2D* texture = nullptr;  // retained
        std::vector<Shelf> shelves;
        int top = 0;   // first row below the last shelf
        int live = 0;  // slots taken
    };
    bool allocateOn(int index, int w, int h, TextSlot& slot);
    int newPage();

    std::vector<Page> _pages;
};

}  // namespace engine
