/*
 * Packs drawn frames into one texture, writes the plist that says where each one landed, and
 * supplies the folder and text-file helpers this needs. Packing runs on sizes alone: the frames
 * are sorted, laid on shelves and the sheet size settled before anything is drawn. Each frame is
 * then drawn and copied to its place while its plist entry is added, so picture and plist share
 * the same coordinates. Failures are passed up as false.
 */
#include "Sheets.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace assetgen {

namespace fs = std::filesystem;

// Works in a single pass over the input, so the ampersands it inserts are not escaped again.
std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

bool makeDirs(const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The error code is tested, not the return value, because create_directories also returns
    // false when the folder already exists.
    if (ec) {
        std::fprintf(stderr, "assetgen: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

bool writeText(const std::string& path, const std::string& text) {
    if (!makeDirs(fs::path(path).parent_path().string())) return false;
    // Binary mode keeps the line ends as given on every platform.
    std::ofstream f(path, std::ios::binary);
    f << text;
    // Closed before the test because buffered data may reach the disk only now, and a full disk
    // would otherwise go unnoticed.
    f.close();
    if (!f) {
        std::fprintf(stderr, "assetgen: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

namespace {
// x and y are the picture's own top-left corner, inside its padding. f points into the caller's
// vector, which must stay unchanged while these are in use.
struct Placed {
    const Frame* f;
    int x, y;
};
// Smallest power of two that holds v, but at least 64: 64 stays 64, 65 gives 128.
int nextPow2(int v) {
    int p = 64;
    while (p < v) p *= 2;
    return p;
}
}  // namespace

bool writeSheet(const std::string& dir, const std::string& stem, const std::vector<Frame>& frames) {
    const int pad = 2;
    std::vector<const Frame*> order;
    for (const auto& f : frames) order.push_back(&f);
    // Tallest first wastes little shelf height. The stable sort keeps frames of equal height in
    // the caller's order, so the same input gives the same layout.
    std::stable_sort(order.begin(), order.end(), [](const Frame* a, const Frame* b) { return a->h > b->h; });
    // Try power-of-two widths until the shelves fit in a roughly square texture.
    int width = 64;
    // Total padded area gives the starting width. Four 60 by 60 frames take 64 by 64 each, 16384
    // in all, so the width starts at 128 and they fill two shelves of two.
    long area = 0;
    int widest = 0;
    for (auto* f : order) {
        area += long(f->w + 2 * pad) * (f->h + 2 * pad);
        widest = std::max(widest, f->w + 2 * pad);
    }
    while (long(width) * width < area || width < widest) width *= 2;
    std::vector<Placed> placed;
    int height = 0;
    // Lays everything out afresh at each width, since a wider sheet changes every shelf break.
    // Accepts the first layout no taller than twice its width.
    for (;;) {
        placed.clear();
        int x = 0, y = 0, shelf = 0;
        for (auto* f : order) {
            int fw = f->w + 2 * pad, fh = f->h + 2 * pad;
            // A new shelf starts below the tallest frame of the last one. The frame then fits,
            // because the width is at least that of the widest padded frame.
            if (x + fw > width) {
                x = 0;
                y += shelf;
                shelf = 0;
            }
            placed.push_back({f, x + pad, y + pad});
            x += fw;
            shelf = std::max(shelf, fh);
        }
        height = y + shelf;
        if (height <= width * 2) break;
        width *= 2;
    }
    // The width is already a power of two, so rounding up cannot push the height past twice the
    // width. With no frames this gives an empty 64 by 64 sheet.
    height = nextPow2(height);
    Canvas sheet(width, height);
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n  <key>frames</key>\n  <dict>\n";
    // Frames are listed in the caller's order so that the file reads naturally.
    for (const auto& f : frames) {
        // Matched by address, not by name, so frames that share a name still find their own
        // places.
        auto it = std::find_if(placed.begin(), placed.end(), [&](const Placed& p) { return p.f == &f; });
        // A canvas of the frame's exact size cuts off whatever is drawn beyond its edges, which
        // keeps the padding clear.
        Canvas c(f.w, f.h);
        f.draw(c);
        cairo_surface_flush(c.surface());
        cairo_set_source_surface(sheet.cr(), c.surface(), it->x, it->y);
        cairo_paint(sheet.cr());
        char buf[512];
        // Nothing is trimmed or rotated, so the offset is zero and the source size equals the
        // frame size.
        std::snprintf(buf, sizeof buf,
                      "    <key>%s</key>\n    <dict>\n"
                      "      <key>frame</key><string>{{%d,%d},{%d,%d}}</string>\n"
                      "      <key>offset</key><string>{0,0}</string>\n"
                      "      <key>rotated</key><false/>\n"
                      "      <key>sourceColorRect</key><string>{{0,0},{%d,%d}}</string>\n"
                      "      <key>sourceSize</key><string>{%d,%d}</string>\n    </dict>\n",
                      xmlEscape(f.name).c_str(), it->x, it->y, f.w, f.h, f.w, f.h, f.w, f.h);
        plist += buf;
    }
    char meta[512];
    std::snprintf(meta, sizeof meta,
                  "  </dict>\n  <key>metadata</key>\n  <dict>\n"
                  "    <key>format</key><integer>2</integer>\n"
                  "    <key>realTextureFileName</key><string>%s.png</string>\n"
                  "    <key>size</key><string>{%d,%d}</string>\n"
                  "    <key>textureFileName</key><string>%s.png</string>\n"
                  "  </dict>\n</dict>\n</plist>\n",
                  stem.c_str(), width, height, stem.c_str());
    plist += meta;
    if (!makeDirs(dir)) return false;
    // The plist is written only after the picture has been saved.
    return sheet.savePng(dir + "/" + stem + ".png") && writeText(dir + "/" + stem + ".plist", plist);
}

}  // namespace assetgen
