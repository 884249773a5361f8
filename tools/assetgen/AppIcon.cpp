// The application icon: a tumbling piece of four bevelled cubes on a sky-blue rounded tile, the same
// drawing at every size (it is drawn on a 256-unit grid and scaled, so small sizes stay sharp instead of
// being shrunk from a large bitmap). Written into a hicolor icon theme tree for the desktop and as the
// window icon into the asset tree.
#include "Data.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace assetgen {

namespace {

void drawAppIcon(Canvas& c) {
    cairo_t* cr = c.cr();
    cairo_save(cr);
    cairo_scale(cr, c.w() / 256.0, c.h() / 256.0);
    // The tile: a soft drop shadow under a rounded square, sky gradient, a light rim.
    roundRect(cr, 10, 14, 236, 236, 52);
    cairo_set_source_rgba(cr, 0.1, 0.2, 0.35, 0.30);
    cairo_fill(cr);
    roundRect(cr, 8, 8, 240, 236, 52);
    vGradient(cr, 8, 244, Rgb::hex(0x8fd3ff), Rgb::hex(0x3f8fd8));
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.55);
    cairo_stroke(cr);
    // A cloud behind the piece, so the tile reads as sky.
    drawCloud(cr, 30, 40, 96, 38, Rgb::hex(0xffffff, 0.75));
    // The piece: a T of four cubes, tipped over as if it were still falling.
    const double s = 62;
    struct Cell {
        double x, y;
        int colour;
    };
    const Cell cells[] = {{-1.5, 0, 0}, {-0.5, 0, 4}, {0.5, 0, 3}, {-0.5, -1, 2}};
    cairo_save(cr);
    cairo_translate(cr, 130, 142);
    cairo_rotate(cr, -12 * M_PI / 180);
    for (const Cell& cell : cells) drawCube(cr, cell.x * s, cell.y * s, s, cubeColor(cell.colour), false);
    cairo_restore(cr);
    cairo_restore(cr);
}

bool ensureDirectory(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "assetgen: cannot make %s: %s\n", dir.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

}  // namespace

const std::vector<int>& appIconSizes() {
    static const std::vector<int> sizes = {16, 22, 24, 32, 48, 64, 128, 256, 512};
    return sizes;
}

bool writeAppIcons(const std::string& themeDir, const std::string& iconName) {
    for (int n : appIconSizes()) {
        std::filesystem::path dir =
            std::filesystem::path(themeDir) / "hicolor" / (std::to_string(n) + "x" + std::to_string(n)) / "apps";
        if (!ensureDirectory(dir)) return false;
        Canvas c(n, n);
        drawAppIcon(c);
        if (!c.savePng((dir / (iconName + ".png")).string())) return false;
    }
    return true;
}

bool writeWindowIcon(const std::string& file) {
    std::filesystem::path p(file);
    if (p.has_parent_path() && !ensureDirectory(p.parent_path())) return false;
    Canvas c(128, 128);  // SDL hands it to the window manager, which scales it to what it shows
    drawAppIcon(c);
    return c.savePng(file);
}

}  // namespace assetgen
