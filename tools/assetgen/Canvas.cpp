/*
 * Draws a small set of cartoon-style shapes and captions with cairo and Pango, and writes the
 * result as a PNG. Canvas owns the surface, while the free functions work on whatever context they
 * are given. setColor, vGradient, roundRect and starPath leave their source or path behind for the
 * caller to fill or stroke. The draw functions layer those from back to front inside a cairo_save
 * and cairo_restore pair, so sources, line settings and clips do not leak out. The current path is
 * not part of that saved state, so each layer ends in a fill or stroke that consumes it. Captions
 * go through drawText, which translates, shrinks and centres them.
 */
#include "Canvas.h"
#include "Localize.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace assetgen {

// The members are initialised in declaration order, so surface_ must stay declared before cr_ in
// the class. Cairo returns an object in an error state rather than null when creation fails, so
// such a failure first shows up as the status in savePng.
Canvas::Canvas(int w, int h)
    : w_(w), h_(h), surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr_(cairo_create(surface_)) {
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_BEST);
}

// Pointers handed out by cr() and surface() are borrowed and end with the Canvas, unless the
// holder took its own cairo reference.
Canvas::~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

bool Canvas::savePng(const std::string& path) const {
    // Finishes any pending drawing so that the pixels written are complete.
    cairo_surface_flush(surface_);
    cairo_status_t st = cairo_surface_write_to_png(surface_, path.c_str());
    if (st != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "assetgen: cannot write %s: %s\n", path.c_str(), cairo_status_to_string(st));
        return false;
    }
    return true;
}

// Replaces only the source. The current path survives, so a colour may be set before or after the
// shape is laid down.
void setColor(cairo_t* cr, const Rgb& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Appends a closed outline to the current path without painting it. Only the four corner arcs are
// given, because cairo_arc joins each one to the previous end with a straight line.
void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Corners larger than half the shorter side would overlap. For a 200 by 60 box, a radius of 80
    // becomes 30, which gives a full pill.
    r = std::min(r, std::min(w, h) / 2);
    // Keeps the first arc from being joined to an earlier current point, while the rest of the
    // path stays; drawCloud relies on this.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
    cairo_close_path(cr);
}

// The stops sit at absolute y positions, not relative to the shape. Beyond y0 and y1 cairo extends
// the end colours, so a range that differs slightly from the shape still paints it completely.
void vGradient(cairo_t* cr, double y0, double y1, const Rgb& top, const Rgb& bottom) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    cairo_set_source(cr, p);
    // The context holds its own reference to the pattern, so this drops only the local one.
    cairo_pattern_destroy(p);
}

namespace {

// Shared by measuring and drawing so that both see the same font settings. The caller owns the
// returned layout and must release it with g_object_unref.
PangoLayout* makeLayout(cairo_t* cr, const std::string& text, const TextStyle& st, double size) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* fd = pango_font_description_new();
    pango_font_description_set_family(fd, st.font == Font::Cjk ? "WenQuanYi Micro Hei,DejaVu Sans" : "DejaVu Sans");
    pango_font_description_set_weight(fd, st.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // An absolute size counts device units, so the result does not depend on the font resolution
    // in dots per inch. Pango expects it multiplied by PANGO_SCALE.
    pango_font_description_set_absolute_size(fd, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, fd);
    pango_font_description_free(fd);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    pango_layout_set_text(layout, text.c_str(), -1);
    return layout;
}

}  // namespace

// Measures the string exactly as given: it is not translated, and maxWidth and outlineWidth are
// ignored. drawText therefore passes text that is already localized and adds the outline itself.
double textWidth(cairo_t* cr, const std::string& text, const TextStyle& st) {
    PangoLayout* layout = makeLayout(cr, text, st, st.size);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    g_object_unref(layout);
    return logical.width;
}

void drawText(cairo_t* cr, const std::string& source, double cx, double cy, TextStyle st) {
    const std::string text = localizedText(source);
    if (text != source && st.maxWidth <= 0) {
        // A translation was not laid out for: keep it inside the picture, centred where it is.
        double dx = cx, dy = cy;
        // The room to the picture's edges has to be judged in surface pixels, so any transform on
        // the context is applied to the centre first. The target must be an image surface for the
        // width query to work.
        cairo_user_to_device(cr, &dx, &dy);
        const double w = cairo_image_surface_get_width(cairo_get_target(cr));
        // Twice the distance to the nearer side, less 8 pixels of margin. With a 640 pixel picture
        // and a centre at 100, this is 2 * 100 - 8 = 192. The floor of 16 keeps the limit
        // positive, so the shrinking below still runs.
        st.maxWidth = std::max(16.0, 2 * std::min(dx, w - dx) - 8);
    }
    double size = st.size;
    if (st.maxWidth > 0) {
        // Steps down one pixel at a time, counting the outline on both sides; the outline itself
        // does not shrink. The loop ends once the size is 8 or less, so a very long text can still
        // be wider than maxWidth.
        while (size > 8 && textWidth(cr, text, {st.font, size, st.fill, st.outline, 0, st.bold}) + 2 * st.outlineWidth >
                               st.maxWidth)
            size -= 1;
    }
    PangoLayout* layout = makeLayout(cr, text, st, size);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    // Centre on the ink box vertically (CJK fonts carry large ascent/descent), on the logical box horizontally.
    double x = cx - logical.width / 2.0 - logical.x;
    // ink.y is the gap between the layout's top and the first inked row. With cy 50, ink.y 6 and
    // an ink height of 20, y is 34 and the ink covers 40 to 60.
    double y = cy - ink.height / 2.0 - ink.y;
    cairo_save(cr);
    if (st.shadow) {
        cairo_move_to(cr, x + 0, y + std::max(2.0, size / 16));
        pango_cairo_layout_path(cr, layout);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
        // The shadow gets the same stroke width as the outline, otherwise the outlined glyphs
        // would cover most of it.
        if (st.outlineWidth > 0) {
            cairo_set_line_width(cr, st.outlineWidth * 2);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_stroke_preserve(cr);
        }
        cairo_fill(cr);
    }
    cairo_move_to(cr, x, y);
    pango_cairo_layout_path(cr, layout);
    if (st.outlineWidth > 0 && st.outline.a > 0) {
        setColor(cr, st.outline);
        // The stroke is centred on the glyph edge, so half of it falls inside and is covered by
        // the fill painted afterwards. Doubling the width leaves outlineWidth visible outside.
        cairo_set_line_width(cr, st.outlineWidth * 2);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke_preserve(cr);
    }
    setColor(cr, st.fill);
    cairo_fill(cr);
    cairo_restore(cr);
    g_object_unref(layout);
}

// Leaves a closed path for the caller to paint. Vertices alternate between rOut and rIn, starting
// with an outer tip.
void starPath(cairo_t* cr, double cx, double cy, double rOut, double rIn, int points, double rotation) {
    cairo_new_sub_path(cr);
    for (int i = 0; i < points * 2; ++i) {
        double r = (i % 2 == 0) ? rOut : rIn;
        // Subtracting a quarter turn points the first tip straight up, as y grows downwards. Five
        // points give ten vertices, 36 degrees apart.
        double a = rotation - M_PI / 2 + i * M_PI / points;
        double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
}

void drawStar(cairo_t* cr, double cx, double cy, double r, const Rgb& fill, const Rgb& edge) {
    cairo_save(cr);
    starPath(cr, cx, cy, r, r * 0.48, 5);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setColor(cr, edge);
    cairo_set_line_width(cr, std::max(1.5, r * 0.12));
    // Stroked before the fill, so only the outer half of the edge remains: with r 50 the line is 6
    // wide and 3 shows.
    cairo_stroke_preserve(cr);
    setColor(cr, fill);
    cairo_fill(cr);
    // a soft highlight on the upper-left arms
    starPath(cr, cx - r * 0.06, cy - r * 0.08, r * 0.62, r * 0.3, 5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
    cairo_fill(cr);
    cairo_restore(cr);
}

void drawCoin(cairo_t* cr, double cx, double cy, double r) {
    cairo_save(cr);
    // The darker disc sits 8% of the radius lower and shows as a crescent under the face, so the
    // coin reaches down to cy + 1.08 * r.
    cairo_arc(cr, cx, cy + r * 0.08, r, 0, 2 * M_PI);
    setColor(cr, Rgb::hex(0xc7811a));
    cairo_fill(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    vGradient(cr, cy - r, cy + r, Rgb::hex(0xffe36b), Rgb::hex(0xf5a623));
    cairo_fill(cr);
    cairo_arc(cr, cx, cy, r * 0.74, 0, 2 * M_PI);
    setColor(cr, Rgb::hex(0xe89a1c));
    cairo_set_line_width(cr, std::max(1.0, r * 0.1));
    cairo_stroke(cr);
    // the coin's mark: a small star
    starPath(cr, cx, cy + r * 0.02, r * 0.46, r * 0.2, 5);
    setColor(cr, Rgb::hex(0xfff6c8));
    // Here the fill comes first, unlike in drawStar, so the full line width stays visible on the
    // small mark.
    cairo_fill_preserve(cr);
    setColor(cr, Rgb::hex(0xd98a10));
    cairo_set_line_width(cr, std::max(0.8, r * 0.05));
    cairo_stroke(cr);
    // shine
    cairo_arc(cr, cx - r * 0.38, cy - r * 0.42, r * 0.16, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.7);
    cairo_fill(cr);
    cairo_restore(cr);
}

void drawCloud(cairo_t* cr, double x, double y, double w, double h, const Rgb& c) {
    cairo_save(cr);
    // Collects three circles and a rounded base into one path. A single fill then paints overlaps
    // once, so a translucent colour shows no seams. The radii depend on h but the centres on w, so
    // a cloud nearly as tall as it is wide spills past its left edge.
    auto blob = [&](double dy) {
        cairo_new_path(cr);
        cairo_arc(cr, x + w * 0.28, y + h * 0.62 + dy, h * 0.30, 0, 2 * M_PI);
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + w * 0.48, y + h * 0.44 + dy, h * 0.38, 0, 2 * M_PI);
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + w * 0.70, y + h * 0.56 + dy, h * 0.30, 0, 2 * M_PI);
        cairo_new_sub_path(cr);
        roundRect(cr, x + w * 0.12, y + h * 0.55 + dy, w * 0.76, h * 0.38, h * 0.19);
    };
    // The shade copy goes first, 5% lower; its base ends at 0.98 * h, still within the box.
    blob(h * 0.05);
    setColor(cr, c.darker(0.12).alpha(c.a * 0.6));
    cairo_fill(cr);
    blob(0);
    setColor(cr, c);
    cairo_fill(cr);
    cairo_restore(cr);
}

void drawCube(cairo_t* cr, double x, double y, double s, const Rgb& base, bool coin) {
    cairo_save(cr);
    // With s 100, b is 10: the light square is 94 wide and the face runs from 5.5 to 92. That
    // leaves a light rim of 5.5 at the top and left, and 6 of the dark body at the bottom and
    // right.
    double r = s * 0.14, b = std::max(2.0, s * 0.1);
    // dark body = bottom/right rim
    roundRect(cr, x, y, s, s, r);
    setColor(cr, base.darker(0.32));
    cairo_fill(cr);
    // light rim, offset up-left
    roundRect(cr, x, y, s - b * 0.6, s - b * 0.6, r);
    setColor(cr, base.lighter(0.35));
    cairo_fill(cr);
    // face
    roundRect(cr, x + b * 0.55, y + b * 0.55, s - b * 1.35, s - b * 1.35, r * 0.7);
    vGradient(cr, y, y + s, base.lighter(0.12), base.darker(0.05));
    cairo_fill(cr);
    // gloss in the upper-left corner
    cairo_move_to(cr, x + b * 0.9, y + b * 0.9 + s * 0.28);
    cairo_line_to(cr, x + b * 0.9, y + b * 0.9 + r * 0.5);
    // Both control points lie on the corner itself, which rounds it. Closing the path later adds
    // the diagonal that makes the gloss a triangle.
    cairo_curve_to(cr, x + b * 0.9, y + b * 0.9, x + b * 0.9, y + b * 0.9, x + b * 0.9 + r * 0.5, y + b * 0.9);
    cairo_line_to(cr, x + b * 0.9 + s * 0.28, y + b * 0.9);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.45);
    cairo_fill(cr);
    if (coin) drawCoin(cr, x + s * 0.47, y + s * 0.47, s * 0.27);
    cairo_restore(cr);
}

void drawButton(cairo_t* cr, double x, double y, double w, double h, const Rgb& base, const std::string& caption,
                double textSize, double radius) {
    cairo_save(cr);
    // The pill radius comes from the full height, and roundRect trims it to the slightly lower
    // face.
    double r = radius < 0 ? h / 2 : radius;
    // Body and face are the same size, offset by depth. With h 100, the face is 91 tall and a 9
    // pixel lip shows beneath it, so the total stays h.
    double depth = std::max(3.0, h * 0.09);
    roundRect(cr, x, y + depth, w, h - depth, r);
    setColor(cr, base.darker(0.35));
    cairo_fill(cr);
    roundRect(cr, x, y, w, h - depth, r);
    vGradient(cr, y, y + h - depth, base.lighter(0.18), base);
    cairo_fill(cr);
    // top gloss band
    roundRect(cr, x + r * 0.35 + 4, y + 4, w - 2 * (r * 0.35 + 4), (h - depth) * 0.36, std::max(2.0, r * 0.6));
    cairo_set_source_rgba(cr, 1, 1, 1, 0.28);
    cairo_fill(cr);
    if (!caption.empty()) {
        TextStyle st;
        st.size = textSize;
        st.fill = Rgb::hex(0xffffff);
        st.outline = base.darker(0.45);
        st.outlineWidth = std::max(2.0, textSize * 0.09);
        // Keeps the caption off the rounded ends: a pill 300 by 100 has r 50, which leaves 260.
        st.maxWidth = w - std::max(16.0, r * 0.8);
        drawText(cr, caption, x + w / 2, y + (h - depth) / 2, st);
    }
    cairo_restore(cr);
}

void drawRoundButton(cairo_t* cr, double cx, double cy, double r, const Rgb& base) {
    cairo_save(cr);
    double depth = std::max(3.0, r * 0.1);
    // Both discs are reduced by half the depth and shifted by the same amount, so together they
    // span cy - r to cy + r.
    cairo_arc(cr, cx, cy + depth / 2, r - depth / 2, 0, 2 * M_PI);
    setColor(cr, base.darker(0.35));
    cairo_fill(cr);
    cairo_arc(cr, cx, cy - depth / 2, r - depth / 2, 0, 2 * M_PI);
    vGradient(cr, cy - r, cy + r, base.lighter(0.2), base);
    cairo_fill(cr);
    cairo_arc(cr, cx, cy - depth / 2, r - depth / 2, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
    cairo_set_line_width(cr, std::max(2.0, r * 0.07));
    cairo_stroke(cr);
    // A clip can only be narrowed, so this inner save is what lets it be removed again. It holds
    // the highlight circle, which reaches above the button, inside the white ring.
    cairo_save(cr);
    cairo_arc(cr, cx, cy - depth / 2, r - depth / 2 - r * 0.1, 0, 2 * M_PI);
    cairo_clip(cr);
    cairo_arc(cr, cx, cy - r * 0.95, r * 0.75, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.22);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_restore(cr);
}

void drawPanel(cairo_t* cr, double x, double y, double w, double h, const Rgb& frame, const Rgb& face, double radius,
               double frameWidth) {
    cairo_save(cr);
    // The last 6 units of h are reserved for the shadow; the frame stops at y + h - 6.
    roundRect(cr, x + 2, y + 6, w - 4, h - 6, radius);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
    cairo_fill(cr);
    roundRect(cr, x, y, w, h - 6, radius);
    vGradient(cr, y, y + h, frame.lighter(0.15), frame.darker(0.08));
    cairo_fill(cr);
    roundRect(cr, x + frameWidth, y + frameWidth, w - 2 * frameWidth, h - 6 - 2 * frameWidth,
              std::max(4.0, radius - frameWidth * 0.6));
    setColor(cr, face);
    cairo_fill(cr);
    // The fill consumed the path, so the same outline is built again for the edge line.
    roundRect(cr, x + frameWidth, y + frameWidth, w - 2 * frameWidth, h - 6 - 2 * frameWidth,
              std::max(4.0, radius - frameWidth * 0.6));
    setColor(cr, frame.darker(0.2).alpha(0.5));
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void drawRibbon(cairo_t* cr, double x, double y, double w, double h, const Rgb& base, const std::string& caption,
                double textSize) {
    cairo_save(cr);
    // With h 100, the band covers the top 78 units and the tails the bottom 78, so the tails hang
    // 22 lower.
    double tail = h * 0.45, bandH = h * 0.78, bandY = y;
    // folded tails, lower and darker
    for (int side = 0; side < 2; ++side) {
        double tx = side == 0 ? x : x + w - tail * 1.6;
        double ty = y + h - bandH;
        cairo_new_path(cr);
        if (side == 0) {
            cairo_move_to(cr, tx, ty);
            cairo_line_to(cr, tx + tail * 1.6, ty);
            cairo_line_to(cr, tx + tail * 1.6, ty + bandH);
            cairo_line_to(cr, tx, ty + bandH);
            cairo_line_to(cr, tx + tail * 0.6, ty + bandH / 2);
        } else {
            cairo_move_to(cr, tx, ty);
            cairo_line_to(cr, tx + tail * 1.6, ty);
            cairo_line_to(cr, tx + tail * 1.0, ty + bandH / 2);
            cairo_line_to(cr, tx + tail * 1.6, ty + bandH);
            cairo_line_to(cr, tx, ty + bandH);
        }
        cairo_close_path(cr);
        setColor(cr, base.darker(0.3));
        cairo_fill(cr);
    }
    // The band starts 0.9 * tail in while each tail is 1.6 * tail wide, so it hides their inner
    // ends and must be drawn after them.
    double bx = x + tail * 0.9, bw = w - tail * 1.8;
    roundRect(cr, bx, bandY, bw, bandH, 10);
    vGradient(cr, bandY, bandY + bandH, base.lighter(0.2), base.darker(0.05));
    cairo_fill(cr);
    roundRect(cr, bx + 6, bandY + 6, bw - 12, bandH - 12, 7);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.55);
    cairo_set_line_width(cr, 2);
    cairo_set_dash(cr, (const double[]){6, 5}, 2, 0);
    cairo_stroke(cr);
    // The dash would otherwise still apply to the caption's outline stroke in drawText.
    cairo_set_dash(cr, nullptr, 0, 0);
    TextStyle st;
    st.size = textSize;
    st.outline = base.darker(0.5);
    st.outlineWidth = std::max(2.0, textSize * 0.08);
    st.shadow = true;
    st.maxWidth = bw - 30;
    drawText(cr, caption, bx + bw / 2, bandY + bandH / 2, st);
    cairo_restore(cr);
}

}  // namespace assetgen
