// The contact sheet: every PNG of an asset tree on one picture, each with its path under it, on a
// checkerboard so transparent parts show.
#include "Data.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace assetgen {

namespace fs = std::filesystem;

bool writeContactSheet(const std::string& treeDir, const std::string& outPng) {
    std::vector<std::string> files;
    std::error_code ec;
    // The error_code overloads report a failed read through ec instead of throwing. An error ends
    // the loop early, so ec is tested again below before the list is used.
    for (auto it = fs::recursive_directory_iterator(treeDir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".png") {
            std::string rel = fs::relative(it->path(), treeDir).string();
            // A match at position 0 is a prefix test: atlas/p.png is left out, while
            // game/atlas/p.png would stay.
            if (rel.rfind("atlas/", 0) != 0) files.push_back(rel);  // the pages repeat the pictures
        }
    if (ec) {
        std::fprintf(stderr, "plonko-assetgen: cannot read %s: %s\n", treeDir.c_str(), ec.message().c_str());
        return false;
    }
    // Directory order is unspecified, so sorting gives the same tree the same layout on each run.
    std::sort(files.begin(), files.end());
    const int cell = 200, label = 34, cols = 12, pad = 8;
    // Rounds up: 25 files give (25 + 11) / 12 = 3 rows. No files give 0 rows, and the max below
    // then keeps one row's height so the canvas isn't empty.
    int rows = (int(files.size()) + cols - 1) / cols;
    Canvas sheet(cols * cell, std::max(1, rows) * (cell + label));
    cairo_t* cr = sheet.cr();
    cairo_set_source_rgb(cr, 0.2, 0.22, 0.26);
    cairo_paint(cr);
    for (size_t i = 0; i < files.size(); ++i) {
        int cx = int(i % cols) * cell, cy = int(i / cols) * (cell + label);
        // checkerboard cell
        for (int y = 0; y < cell; y += 10)
            for (int x = 0; x < cell; x += 10) {
                bool dark = ((x + y) / 10) % 2;
                cairo_rectangle(cr, cx + x, cy + y, 10, 10);
                cairo_set_source_rgb(cr, dark ? 0.78 : 0.9, dark ? 0.78 : 0.9, dark ? 0.8 : 0.92);
                cairo_fill(cr);
            }
        cairo_surface_t* img = cairo_image_surface_create_from_png((fs::path(treeDir) / files[i]).c_str());
        // A file cairo can't load still keeps its checkerboard and path; the picture and its size
        // are left out.
        if (cairo_surface_status(img) == CAIRO_STATUS_SUCCESS) {
            int w = cairo_image_surface_get_width(img), h = cairo_image_surface_get_height(img);
            // Fits the picture into the 184 x 184 pixels inside the padding and never enlarges it:
            // 368 x 100 gives 0.5, 40 x 40 stays at 1.
            double s = std::min(1.0, std::min(double(cell - 2 * pad) / w, double(cell - 2 * pad) / h));
            cairo_save(cr);
            cairo_translate(cr, cx + (cell - w * s) / 2, cy + (cell - h * s) / 2);
            cairo_scale(cr, s, s);
            cairo_set_source_surface(cr, img, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
            char size[32];
            std::snprintf(size, sizeof size, "%dx%d", w, h);
            TextStyle st;
            st.font = Font::Digits;
            st.size = 11;
            st.bold = false;
            st.fill = Rgb::hex(0xb0b8c4);
            drawText(cr, size, cx + cell / 2.0, cy + cell + 26, st);
        }
        cairo_surface_destroy(img);
        TextStyle st;
        st.font = Font::Digits;
        st.size = 12;
        st.fill = Rgb::hex(0xffffff);
        st.maxWidth = cell - 6;
        drawText(cr, files[i], cx + cell / 2.0, cy + cell + 11, st);
    }
    return sheet.savePng(outPng);
}

}  // namespace assetgen
