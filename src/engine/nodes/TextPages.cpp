#include "engine/nodes/TextPages.h"

#include <algorithm>
#include <vector>

#include "engine/render/Texture2D.h"

namespace engine {

namespace {
constexpr int kBorder = 1;  // transparent pixels around each picture
constexpr int kWhite = 4;   // the white block, top-left, in a shelf of its own
}  // namespace

TextPages* TextPages::getInstance() {
    static TextPages* pages = new TextPages();
    return pages;
}

size_t TextPages::pageCount() const {
    return static_cast<size_t>(std::count_if(_pages.begin(), _pages.end(), [](const Page& p) { return p.texture; }));
}

int TextPages::liveSlots() const {
    int n = 0;
    for (const Page& p : _pages) n += p.live;
    return n;
}

int TextPages::newPage() {
    // A page given back earlier leaves a hole to fill first.
    size_t index = 0;
    while (index < _pages.size() && _pages[index].texture) ++index;
    Page p;
    p.texture = Texture2D::create("text-page-" + std::to_string(index), kPageSize, kPageSize);
    if (!p.texture) return -1;
    p.texture->retain();
    std::vector<uint8_t> white(static_cast<size_t>(kWhite) * kWhite * 4, 255);
    p.texture->updateRegion(kBorder, kBorder, kWhite, kWhite, white.data());
    p.texture->setWhiteRect(Rect(kBorder, kBorder, kWhite, kWhite));
    p.top = kWhite + 2 * kBorder;
    p.texture->setRowsInUse(p.top);
    if (index == _pages.size())
        _pages.push_back(p);
    else
        _pages[index] = p;
    return static_cast<int>(index);
}

bool TextPages::allocateOn(int index, int w, int h, TextSlot& slot) {
    Page& page = _pages[static_cast<size_t>(index)];
    if (!page.texture) return false;
    const int fw = w + 2 * kBorder, fh = h + 2 * kBorder;
    auto take = [&](int shelfIndex) {
        Shelf& s = page.shelves[static_cast<size_t>(shelfIndex)];
        for (size_t i = 0; i < s.free.size(); ++i) {
            Span& span = s.free[i];
            if (span.w < fw) continue;
            slot.page = page.texture;
            slot.pageIndex = index;
            slot.shelf = shelfIndex;
            slot.x = span.x;
            slot.w = fw;
            slot.rect = Rect(static_cast<float>(span.x + kBorder), static_cast<float>(s.y + kBorder),
                             static_cast<float>(w), static_cast<float>(h));
            span.x += fw;
            span.w -= fw;
            if (span.w == 0) s.free.erase(s.free.begin() + static_cast<long>(i));
            ++s.used;
            ++page.live;
            return true;
        }
        return false;
    };
    // A shelf of about this height first, so tall shelves are not filled with short text.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < page.shelves.size(); ++i) {
            const Shelf& s = page.shelves[i];
            bool fits = s.h >= fh && (pass == 1 || s.h <= fh + fh / 4 + 4);
            if (fits && take(static_cast<int>(i))) return true;
        }
    if (page.top + fh > kPageSize || fw > kPageSize) return false;
    Shelf s;
    s.y = page.top;
    s.h = fh;
    s.free.push_back({0, kPageSize});
    page.top += fh;
    page.texture->setRowsInUse(page.top);  // the shelves fill the page from the top
    page.shelves.push_back(s);
    return take(static_cast<int>(page.shelves.size()) - 1);
}

bool TextPages::allocate(int w, int h, TextSlot& slot) {
    slot = TextSlot();
    // A long line of text goes on a shelf of its own; only text taller than kLargest, or wider
    // than a page, gets a texture of its own (and a batch of its own where it is drawn).
    if (w <= 0 || h <= 0 || w > kPageSize - 2 * kBorder || h > kLargest) return false;
    for (size_t i = 0; i < _pages.size(); ++i)
        if (allocateOn(static_cast<int>(i), w, h, slot)) return true;
    int n = newPage();
    return n >= 0 && allocateOn(n, w, h, slot);
}

void TextPages::release(TextSlot& slot) {
    if (!slot.page || slot.pageIndex < 0 || slot.pageIndex >= static_cast<int>(_pages.size())) {
        slot = TextSlot();
        return;
    }
    Page& page = _pages[static_cast<size_t>(slot.pageIndex)];
    if (slot.shelf >= 0 && slot.shelf < static_cast<int>(page.shelves.size())) {
        Shelf& s = page.shelves[static_cast<size_t>(slot.shelf)];
        auto at = std::lower_bound(s.free.begin(), s.free.end(), slot.x, [](const Span& a, int x) { return a.x < x; });
        at = s.free.insert(at, {slot.x, slot.w});
        // Merge with the neighbours.
        if (at + 1 != s.free.end() && at->x + at->w == (at + 1)->x) {
            at->w += (at + 1)->w;
            s.free.erase(at + 1);
        }
        if (at != s.free.begin() && (at - 1)->x + (at - 1)->w == at->x) {
            (at - 1)->w += at->w;
            s.free.erase(at);
        }
        --s.used;
        --page.live;
        // Empty shelves at the bottom give their rows back.
        while (!page.shelves.empty() && page.shelves.back().used == 0) {
            page.top = page.shelves.back().y;
            page.shelves.pop_back();
        }
        if (page.texture) page.texture->setRowsInUse(page.top);
        if (page.live == 0) {
            // Nothing shows text from this page any more: it goes, and a new one is made
            // when text needs it.
            page.texture->release();
            page = Page();
        }
    }
    slot = TextSlot();
}

void TextPages::write(const TextSlot& slot, const uint8_t* rgba) {
    if (!slot.page || !rgba) return;
    const int w = static_cast<int>(slot.rect.size.width), h = static_cast<int>(slot.rect.size.height);
    const int bw = w + 2 * kBorder, bh = h + 2 * kBorder;
    // The picture inside a clear border, in one rectangle.
    std::vector<uint8_t> px(static_cast<size_t>(bw) * bh * 4, 0);
    for (int y = 0; y < h; ++y)
        std::copy_n(rgba + static_cast<size_t>(y) * w * 4, static_cast<size_t>(w) * 4,
                    &px[(static_cast<size_t>(y + kBorder) * bw + kBorder) * 4]);
    slot.page->updateRegion(static_cast<int>(slot.rect.origin.x) - kBorder,
                            static_cast<int>(slot.rect.origin.y) - kBorder, bw, bh, px.data());
}

}  // namespace engine
