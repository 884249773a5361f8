/*
 * Draws the interface icons as vector shapes around a centre point, in a body colour and an edge
 * colour. Most icons build a cairo path and hand it to one of two helpers, one for closed shapes
 * and one for open lines. Both helpers use up the current path, so an icon is made of parts drawn
 * one after another, with later parts covering earlier ones. Offsets are multiples of half the
 * icon size, so the shapes scale with it.
 */
#include "Icons.h"

#include <cmath>

namespace assetgen {

namespace {

// Strokes the rim first and then fills over its inner half, so about lw / 2 of it shows outside
// the shape: a width of 7 leaves 3.5. The stroke must preserve the path for the fill, and the fill
// then clears it. The round join and cap stay set for later strokes of the same icon.
void finish(cairo_t* cr, const Rgb& c, const Rgb& edge, double lw) {
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    setColor(cr, edge);
    cairo_set_line_width(cr, lw);
    cairo_stroke_preserve(cr);
    setColor(cr, c);
    cairo_fill(cr);
}

// A thick stroked line drawn as outline + body.
void thickStroke(cairo_t* cr, const Rgb& c, const Rgb& edge, double w) {
    // The wider edge stroke goes underneath and sticks out on both sides by half of the extra
    // width. A line of 20 gets 9 more, so 4.5 per side; a thin line of 4 gets the minimum of 3, so
    // 1.5 per side. The path is used up afterwards.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    setColor(cr, edge);
    cairo_set_line_width(cr, w + std::max(3.0, w * 0.45));
    cairo_stroke_preserve(cr);
    setColor(cr, c);
    cairo_set_line_width(cr, w);
    cairo_stroke(cr);
}

}  // namespace

// Draws one icon centred on (cx, cy) in a box of about s x s, with c for the body and edge for the
// rim. A few parts have fixed colours whatever c is. Line widths, colours and caps set here are
// undone at the end, so callers keep their own.
void drawIcon(cairo_t* cr, Icon icon, double cx, double cy, double s, const Rgb& c, const Rgb& edge) {
    cairo_save(cr);
    // save and restore don't cover the path, so one left over from the caller would be drawn into
    // the icon.
    cairo_new_path(cr);
    // The rim is 7% of the size but at least 2, so it stays visible on small icons: size 100 gives
    // 7, and sizes below about 29 give 2.
    const double h = s / 2, lw = std::max(2.0, s * 0.07);
    switch (icon) {
        case Icon::Close:
            // Both strokes are in one path, so the whole edge is laid down before the body. Drawn
            // separately, the second line's edge would cut across the first.
            cairo_move_to(cr, cx - h * 0.55, cy - h * 0.55);
            cairo_line_to(cr, cx + h * 0.55, cy + h * 0.55);
            cairo_move_to(cr, cx + h * 0.55, cy - h * 0.55);
            cairo_line_to(cr, cx - h * 0.55, cy + h * 0.55);
            thickStroke(cr, c, edge, s * 0.2);
            break;
        case Icon::Pause:
            roundRect(cr, cx - h * 0.55, cy - h * 0.6, h * 0.38, h * 1.2, h * 0.1);
            roundRect(cr, cx + h * 0.17, cy - h * 0.6, h * 0.38, h * 1.2, h * 0.1);
            finish(cr, c, edge, lw);
            break;
        case Icon::Play:
            // The triangle reaches farther right than left, because a triangle's weight lies near
            // its flat side. The average of its corners is then about 0.06h from the centre.
            cairo_move_to(cr, cx - h * 0.42, cy - h * 0.62);
            cairo_line_to(cr, cx + h * 0.65, cy);
            cairo_line_to(cr, cx - h * 0.42, cy + h * 0.62);
            cairo_close_path(cr);
            finish(cr, c, edge, lw * 1.4);
            break;
        case Icon::Arrow:  // pointing right
            cairo_move_to(cr, cx - h * 0.7, cy - h * 0.22);
            cairo_line_to(cr, cx + h * 0.05, cy - h * 0.22);
            cairo_line_to(cr, cx + h * 0.05, cy - h * 0.62);
            cairo_line_to(cr, cx + h * 0.75, cy);
            cairo_line_to(cr, cx + h * 0.05, cy + h * 0.62);
            cairo_line_to(cr, cx + h * 0.05, cy + h * 0.22);
            cairo_line_to(cr, cx - h * 0.7, cy + h * 0.22);
            cairo_close_path(cr);
            finish(cr, c, edge, lw * 1.2);
            break;
        case Icon::Undo:
            // The arc runs clockwise on screen from the left, over the top and down to the bottom,
            // leaving the lower left open. The head is drawn second to cover the arc's starting
            // end.
            cairo_arc(cr, cx + h * 0.05, cy + h * 0.08, h * 0.5, -M_PI * 0.95, M_PI * 0.55);
            thickStroke(cr, c, edge, s * 0.15);
            cairo_move_to(cr, cx - h * 0.78, cy - h * 0.28);
            cairo_line_to(cr, cx - h * 0.2, cy - h * 0.42);
            cairo_line_to(cr, cx - h * 0.52, cy + h * 0.22);
            cairo_close_path(cr);
            finish(cr, c, edge, lw);
            break;
        case Icon::Flag:
            cairo_move_to(cr, cx - h * 0.45, cy + h * 0.75);
            cairo_line_to(cr, cx - h * 0.45, cy - h * 0.7);
            thickStroke(cr, c, edge, s * 0.09);
            // The cloth starts slightly inside the pole's width and is drawn after it, so no gap
            // shows between them. Its top and bottom edges bend alike to look like one wave.
            cairo_move_to(cr, cx - h * 0.42, cy - h * 0.7);
            cairo_curve_to(cr, cx, cy - h * 0.9, cx + h * 0.2, cy - h * 0.45, cx + h * 0.65, cy - h * 0.62);
            cairo_line_to(cr, cx + h * 0.65, cy + h * 0.02);
            cairo_curve_to(cr, cx + h * 0.2, cy + h * 0.18, cx, cy - h * 0.22, cx - h * 0.42, cy - h * 0.05);
            cairo_close_path(cr);
            finish(cr, c, edge, lw);
            break;
        case Icon::Trash:
            // Lid, handle and body are finished one by one so that each has a full rim. In a
            // single path their rims would all lie under their fills.
            roundRect(cr, cx - h * 0.62, cy - h * 0.62, h * 1.24, h * 0.22, h * 0.08);
            finish(cr, c, edge, lw);
            roundRect(cr, cx - h * 0.18, cy - h * 0.78, h * 0.36, h * 0.2, h * 0.06);
            finish(cr, c, edge, lw);
            cairo_move_to(cr, cx - h * 0.5, cy - h * 0.34);
            cairo_line_to(cr, cx + h * 0.5, cy - h * 0.34);
            cairo_line_to(cr, cx + h * 0.4, cy + h * 0.78);
            cairo_line_to(cr, cx - h * 0.4, cy + h * 0.78);
            cairo_close_path(cr);
            finish(cr, c, edge, lw);
            for (int i = -1; i <= 1; ++i) {
                // The ribs lean inwards, 0.24h apart at the top and 0.2h at the bottom, to follow
                // the taper of the body. They use the round caps that the last finish call set.
                cairo_move_to(cr, cx + i * h * 0.24, cy - h * 0.14);
                cairo_line_to(cr, cx + i * h * 0.2, cy + h * 0.6);
            }
            setColor(cr, edge);
            cairo_set_line_width(cr, lw);
            cairo_stroke(cr);
            break;
        case Icon::Swap:
            // The second pass is the first turned by half a circle: sy flips the head's offsets,
            // and the arc angles differ by pi.
            for (int d = 0; d < 2; ++d) {
                double sy = d == 0 ? -1 : 1;
                cairo_new_path(cr);
                cairo_arc(cr, cx, cy, h * 0.58, d == 0 ? M_PI * 1.05 : M_PI * 0.05, d == 0 ? M_PI * 1.85 : M_PI * 0.85);
                thickStroke(cr, c, edge, s * 0.13);
                // The head drawn in a pass sits at the end of the other pass's arc. With d = 0 it
                // is near (-0.5h, 0.3h), where the second arc ends at about (-0.52h, 0.26h).
                // Moving an arc's end therefore means moving the head of the opposite pass.
                double ax = cx + sy * h * 0.5, ay = cy - sy * h * 0.3;
                cairo_move_to(cr, ax + sy * h * 0.28, ay - sy * h * 0.1);
                cairo_line_to(cr, ax - sy * h * 0.12, ay - sy * h * 0.42);
                cairo_line_to(cr, ax - sy * h * 0.22, ay + sy * h * 0.1);
                cairo_close_path(cr);
                finish(cr, c, edge, lw);
            }
            break;
        case Icon::Grid:
            // The frame is stroked twice and not filled, so whatever lies behind the icon shows
            // through the cells.
            roundRect(cr, cx - h * 0.7, cy - h * 0.7, h * 1.4, h * 1.4, h * 0.12);
            setColor(cr, edge);
            cairo_set_line_width(cr, lw * 1.6);
            cairo_stroke_preserve(cr);
            setColor(cr, c);
            cairo_set_line_width(cr, lw * 0.8);
            cairo_stroke(cr);
            for (int i = 1; i < 3; ++i) {
                // Splits the 1.4h side into three equal parts: the lines fall at -0.23h and 0.23h.
                // All four are stroked as one path, which keeps the crossings free of edge marks.
                double t = -0.7 + i * 1.4 / 3;
                cairo_move_to(cr, cx + t * h, cy - h * 0.7);
                cairo_line_to(cr, cx + t * h, cy + h * 0.7);
                cairo_move_to(cr, cx - h * 0.7, cy + t * h);
                cairo_line_to(cr, cx + h * 0.7, cy + t * h);
            }
            thickStroke(cr, c, edge, lw * 0.8);
            break;
        case Icon::Trophy:
            // The outline goes down the right side and back up the left with mirrored offsets; a
            // change on one side needs the same change on the other.
            cairo_move_to(cr, cx - h * 0.5, cy - h * 0.7);
            cairo_line_to(cr, cx + h * 0.5, cy - h * 0.7);
            cairo_curve_to(cr, cx + h * 0.5, cy + h * 0.05, cx + h * 0.2, cy + h * 0.2, cx + h * 0.08, cy + h * 0.25);
            cairo_line_to(cr, cx + h * 0.1, cy + h * 0.5);
            cairo_line_to(cr, cx + h * 0.38, cy + h * 0.55);
            cairo_line_to(cr, cx + h * 0.38, cy + h * 0.75);
            cairo_line_to(cr, cx - h * 0.38, cy + h * 0.75);
            cairo_line_to(cr, cx - h * 0.38, cy + h * 0.55);
            cairo_line_to(cr, cx - h * 0.1, cy + h * 0.5);
            cairo_line_to(cr, cx - h * 0.08, cy + h * 0.25);
            cairo_curve_to(cr, cx - h * 0.2, cy + h * 0.2, cx - h * 0.5, cy + h * 0.05, cx - h * 0.5, cy - h * 0.7);
            cairo_close_path(cr);
            finish(cr, c, edge, lw);
            // The handles bulge outwards. The right one runs the negative way from bottom to top
            // through angle 0, and the new sub-path keeps a line from being drawn across the cup
            // between them.
            cairo_arc(cr, cx - h * 0.5, cy - h * 0.35, h * 0.25, M_PI * 0.5, M_PI * 1.5);
            cairo_new_sub_path(cr);
            cairo_arc_negative(cr, cx + h * 0.5, cy - h * 0.35, h * 0.25, M_PI * 0.5, -M_PI * 0.5);
            setColor(cr, edge);
            cairo_set_line_width(cr, lw * 1.2);
            cairo_stroke(cr);
            // Slightly transparent white lets the body colour tint the star.
            starPath(cr, cx, cy - h * 0.28, h * 0.22, h * 0.1, 5);
            cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
            cairo_fill(cr);
            break;
        case Icon::Medal:
            // The two ribbon halves mirror each other and are red whatever c is. The disc comes
            // afterwards and hides their lower ends.
            cairo_move_to(cr, cx - h * 0.42, cy - h * 0.8);
            cairo_line_to(cr, cx - h * 0.1, cy - h * 0.8);
            cairo_line_to(cr, cx + h * 0.1, cy - h * 0.2);
            cairo_line_to(cr, cx - h * 0.15, cy - h * 0.1);
            cairo_close_path(cr);
            cairo_move_to(cr, cx + h * 0.42, cy - h * 0.8);
            cairo_line_to(cr, cx + h * 0.1, cy - h * 0.8);
            cairo_line_to(cr, cx - h * 0.1, cy - h * 0.2);
            cairo_line_to(cr, cx + h * 0.15, cy - h * 0.1);
            cairo_close_path(cr);
            finish(cr, Rgb::hex(0xe8505b), edge, lw);
            cairo_arc(cr, cx, cy + h * 0.28, h * 0.5, 0, 2 * M_PI);
            finish(cr, c, edge, lw);
            starPath(cr, cx, cy + h * 0.3, h * 0.3, h * 0.13, 5);
            cairo_set_source_rgba(cr, 1, 1, 1, 0.75);
            cairo_fill(cr);
            break;
        case Icon::Cart:
            // The handle and frame are one open line. The basket is then drawn over it, and the
            // wheels are finished separately so that each gets its own rim.
            cairo_move_to(cr, cx - h * 0.8, cy - h * 0.55);
            cairo_line_to(cr, cx - h * 0.55, cy - h * 0.55);
            cairo_line_to(cr, cx - h * 0.35, cy + h * 0.3);
            cairo_line_to(cr, cx + h * 0.55, cy + h * 0.3);
            thickStroke(cr, c, edge, s * 0.08);
            cairo_move_to(cr, cx - h * 0.5, cy - h * 0.35);
            cairo_line_to(cr, cx + h * 0.75, cy - h * 0.35);
            cairo_line_to(cr, cx + h * 0.6, cy + h * 0.15);
            cairo_line_to(cr, cx - h * 0.38, cy + h * 0.15);
            cairo_close_path(cr);
            finish(cr, c, edge, lw);
            cairo_arc(cr, cx - h * 0.25, cy + h * 0.58, h * 0.15, 0, 2 * M_PI);
            finish(cr, c, edge, lw);
            cairo_arc(cr, cx + h * 0.45, cy + h * 0.58, h * 0.15, 0, 2 * M_PI);
            finish(cr, c, edge, lw);
            break;
        case Icon::Gear: {
            int teeth = 8;
            cairo_new_sub_path(cr);
            // Four points make a tooth: the first two lie on the outer radius, the next two on the
            // inner one. That gives 32 points, 11.25 degrees apart, joined by straight lines into
            // 8 teeth.
            for (int i = 0; i < teeth * 4; ++i) {
                double a = i * 2 * M_PI / (teeth * 4);
                double r = (i % 4 < 2) ? h * 0.78 : h * 0.6;
                double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
                if (i == 0)
                    cairo_move_to(cr, x, y);
                else
                    cairo_line_to(cr, x, y);
            }
            cairo_close_path(cr);
            finish(cr, c, edge, lw);
            // The hub is painted in the edge colour, not cut out, so the background doesn't show
            // through it.
            cairo_arc(cr, cx, cy, h * 0.26, 0, 2 * M_PI);
            setColor(cr, edge);
            cairo_fill(cr);
            break;
        }
        case Icon::Megaphone:
            // The horn comes first and the grip is drawn over its lower edge. The sound wave is an
            // open arc of 63 degrees to either side of the axis.
            cairo_move_to(cr, cx - h * 0.7, cy - h * 0.2);
            cairo_line_to(cr, cx + h * 0.35, cy - h * 0.7);
            cairo_line_to(cr, cx + h * 0.35, cy + h * 0.6);
            cairo_line_to(cr, cx - h * 0.7, cy + h * 0.2);
            cairo_close_path(cr);
            finish(cr, c, edge, lw);
            roundRect(cr, cx - h * 0.55, cy + h * 0.1, h * 0.3, h * 0.6, h * 0.08);
            finish(cr, c, edge, lw);
            cairo_arc(cr, cx + h * 0.45, cy - h * 0.05, h * 0.35, -M_PI * 0.35, M_PI * 0.35);
            thickStroke(cr, c, edge, s * 0.06);
            break;
        case Icon::Note:
            cairo_arc(cr, cx - h * 0.38, cy + h * 0.5, h * 0.24, 0, 2 * M_PI);
            // Without a new sub-path, cairo would join the two note heads with a line.
            cairo_new_sub_path(cr);
            cairo_arc(cr, cx + h * 0.42, cy + h * 0.36, h * 0.24, 0, 2 * M_PI);
            finish(cr, c, edge, lw);
            // Both stems and the beam are a single line, up, across and down, so the corners are
            // rounded joins. Each stem runs just inside the right edge of its head, which closes
            // the gap between them.
            cairo_move_to(cr, cx - h * 0.16, cy + h * 0.5);
            cairo_line_to(cr, cx - h * 0.16, cy - h * 0.55);
            cairo_line_to(cr, cx + h * 0.64, cy - h * 0.72);
            cairo_line_to(cr, cx + h * 0.64, cy + h * 0.36);
            thickStroke(cr, c, edge, s * 0.08);
            break;
        case Icon::Speaker:
            cairo_move_to(cr, cx - h * 0.7, cy - h * 0.25);
            cairo_line_to(cr, cx - h * 0.35, cy - h * 0.25);
            cairo_line_to(cr, cx + h * 0.1, cy - h * 0.65);
            cairo_line_to(cr, cx + h * 0.1, cy + h * 0.65);
            cairo_line_to(cr, cx - h * 0.35, cy + h * 0.25);
            cairo_line_to(cr, cx - h * 0.7, cy + h * 0.25);
            cairo_close_path(cr);
            finish(cr, c, edge, lw);
            // Both waves share a centre on the cone's front edge and the same 54 degree spread, so
            // they stay parallel.
            cairo_arc(cr, cx + h * 0.1, cy, h * 0.35, -M_PI * 0.3, M_PI * 0.3);
            thickStroke(cr, c, edge, s * 0.06);
            cairo_arc(cr, cx + h * 0.1, cy, h * 0.62, -M_PI * 0.3, M_PI * 0.3);
            thickStroke(cr, c, edge, s * 0.06);
            break;
        case Icon::Bell:
            // The two curves mirror each other and meet at the crown; closing the path draws the
            // flat rim. The clapper is a separate shape just below it.
            cairo_move_to(cr, cx - h * 0.62, cy + h * 0.45);
            cairo_curve_to(cr, cx - h * 0.4, cy + h * 0.2, cx - h * 0.55, cy - h * 0.62, cx, cy - h * 0.62);
            cairo_curve_to(cr, cx + h * 0.55, cy - h * 0.62, cx + h * 0.4, cy + h * 0.2, cx + h * 0.62, cy + h * 0.45);
            cairo_close_path(cr);
            finish(cr, c, edge, lw);
            cairo_arc(cr, cx, cy + h * 0.6, h * 0.16, 0, 2 * M_PI);
            finish(cr, c, edge, lw);
            break;
        case Icon::Refresh:
            // The arc covers 288 degrees and leaves a gap of 72 at the upper right. The head sits
            // on the arc's start and is drawn later to cover its round cap.
            cairo_arc(cr, cx, cy, h * 0.55, -M_PI * 0.2, M_PI * 1.4);
            thickStroke(cr, c, edge, s * 0.13);
            cairo_move_to(cr, cx + h * 0.7, cy - h * 0.65);
            cairo_line_to(cr, cx + h * 0.72, cy - h * 0.05);
            cairo_line_to(cr, cx + h * 0.15, cy - h * 0.25);
            cairo_close_path(cr);
            finish(cr, c, edge, lw);
            break;
        case Icon::Question: {
            // This mark is a text glyph, so its shape depends on the font, while the body, edge
            // and rim width match the drawn icons.
            TextStyle st;
            st.font = Font::Digits;
            st.size = s * 0.85;
            st.fill = c;
            st.outline = edge;
            st.outlineWidth = lw;
            drawText(cr, "?", cx, cy, st);
            break;
        }
        case Icon::Share:
            // The list's element type comes from the first entry, so that one has to spell out
            // std::pair. The first pass draws a line of no length at the hub, which the hub's disc
            // covers later.
            for (auto [x, y] : {std::pair{-0.45, 0.0}, {0.45, -0.5}, {0.45, 0.5}}) {
                cairo_move_to(cr, cx - h * 0.45, cy);
                cairo_line_to(cr, cx + x * h, cy + y * h);
            }
            thickStroke(cr, c, edge, s * 0.07);
            // The discs come after the links to hide their ends, and each is finished alone so
            // that its rim is complete. The positions repeat those of the loop above and must stay
            // equal to them.
            for (auto [x, y] : {std::pair{-0.45, 0.0}, {0.45, -0.5}, {0.45, 0.5}}) {
                cairo_new_path(cr);
                cairo_arc(cr, cx + x * h, cy + y * h, h * 0.24, 0, 2 * M_PI);
                finish(cr, c, edge, lw);
            }
            break;
        case Icon::Home:
            // The door is a notch in the outline, not a painted shape, so the background shows
            // through it and the rim follows its sides.
            cairo_move_to(cr, cx, cy - h * 0.75);
            cairo_line_to(cr, cx + h * 0.78, cy - h * 0.05);
            cairo_line_to(cr, cx + h * 0.55, cy - h * 0.05);
            cairo_line_to(cr, cx + h * 0.55, cy + h * 0.7);
            cairo_line_to(cr, cx + h * 0.15, cy + h * 0.7);
            cairo_line_to(cr, cx + h * 0.15, cy + h * 0.25);
            cairo_line_to(cr, cx - h * 0.15, cy + h * 0.25);
            cairo_line_to(cr, cx - h * 0.15, cy + h * 0.7);
            cairo_line_to(cr, cx - h * 0.55, cy + h * 0.7);
            cairo_line_to(cr, cx - h * 0.55, cy - h * 0.05);
            cairo_line_to(cr, cx - h * 0.78, cy - h * 0.05);
            cairo_close_path(cr);
            finish(cr, c, edge, lw);
            break;
        case Icon::Lock:
            // The shackle is the upper half of a circle whose ends lie level with the top of the
            // body. Drawing the body second covers those ends.
            cairo_arc(cr, cx, cy - h * 0.2, h * 0.36, M_PI, 2 * M_PI);
            thickStroke(cr, c, edge, s * 0.12);
            roundRect(cr, cx - h * 0.58, cy - h * 0.2, h * 1.16, h * 0.95, h * 0.16);
            finish(cr, c, edge, lw);
            cairo_arc(cr, cx, cy + h * 0.2, h * 0.12, 0, 2 * M_PI);
            setColor(cr, edge);
            cairo_fill(cr);
            // The keyhole's slot starts at the centre of the round part, so the two merge into one
            // shape in the edge colour.
            cairo_move_to(cr, cx, cy + h * 0.2);
            cairo_line_to(cr, cx, cy + h * 0.45);
            cairo_set_line_width(cr, h * 0.1);
            cairo_stroke(cr);
            break;
        case Icon::Check:
            cairo_move_to(cr, cx - h * 0.6, cy + h * 0.02);
            cairo_line_to(cr, cx - h * 0.15, cy + h * 0.48);
            cairo_line_to(cr, cx + h * 0.65, cy - h * 0.45);
            thickStroke(cr, c, edge, s * 0.17);
            break;
        case Icon::Gift:
            roundRect(cr, cx - h * 0.62, cy - h * 0.15, h * 1.24, h * 0.85, h * 0.08);
            finish(cr, c, edge, lw);
            roundRect(cr, cx - h * 0.72, cy - h * 0.42, h * 1.44, h * 0.3, h * 0.08);
            finish(cr, c, edge, lw);
            // The ribbon runs from the top of the lid to the bottom of the box, -0.42h to 0.7h, so
            // it must follow both. It is red without a rim, and the bow is drawn last, over the
            // lid's edge.
            cairo_rectangle(cr, cx - h * 0.12, cy - h * 0.42, h * 0.24, h * 1.12);
            setColor(cr, Rgb::hex(0xe8505b));
            cairo_fill(cr);
            cairo_arc(cr, cx - h * 0.25, cy - h * 0.55, h * 0.2, 0, 2 * M_PI);
            cairo_new_sub_path(cr);
            cairo_arc(cr, cx + h * 0.25, cy - h * 0.55, h * 0.2, 0, 2 * M_PI);
            finish(cr, Rgb::hex(0xe8505b), edge, lw);
            break;
        // The shared star routine does its own filling and edging, so neither helper is needed
        // here.
        case Icon::Star: drawStar(cr, cx, cy, h * 0.8, c, edge); break;
        case Icon::Calendar:
            roundRect(cr, cx - h * 0.7, cy - h * 0.55, h * 1.4, h * 1.3, h * 0.15);
            finish(cr, c, edge, lw);
            // The red header is a plain rectangle laid over the page's upper part, covering the
            // inner half of its rim there. The rings and the check mark must come after it.
            cairo_rectangle(cr, cx - h * 0.7, cy - h * 0.55, h * 1.4, h * 0.35);
            setColor(cr, Rgb::hex(0xe8505b));
            cairo_fill(cr);
            for (int i = 0; i < 2; ++i) {
                cairo_move_to(cr, cx + (i ? 0.35 : -0.35) * h, cy - h * 0.75);
                cairo_line_to(cr, cx + (i ? 0.35 : -0.35) * h, cy - h * 0.4);
            }
            thickStroke(cr, c, edge, s * 0.07);
            // Calls itself for a check mark at half size: with s = 100 it is drawn at 50, with a
            // line of 8.5. The inner call saves and restores its own state, and the stroke above
            // has already used up the path.
            drawIcon(cr, Icon::Check, cx, cy + h * 0.25, s * 0.5, Rgb::hex(0x5cc65a), edge);
            break;
        case Icon::Scroll:
            roundRect(cr, cx - h * 0.55, cy - h * 0.7, h * 1.1, h * 1.4, h * 0.12);
            finish(cr, c, edge, lw);
            for (int i = 0; i < 4; ++i) {
                // Lines of text 0.27h apart, from -0.38h down to 0.43h. The last one stops short,
                // like the end of a paragraph.
                cairo_move_to(cr, cx - h * 0.32, cy - h * 0.38 + i * h * 0.27);
                cairo_line_to(cr, cx + h * (i == 3 ? 0.05 : 0.32), cy - h * 0.38 + i * h * 0.27);
            }
            setColor(cr, edge);
            cairo_set_line_width(cr, lw);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_stroke(cr);
            break;
        case Icon::Hand:  // pointing right, index finger out
            // The outstretched finger comes first so that the palm covers its root.
            roundRect(cr, cx - h * 0.2, cy - h * 0.18, h * 0.95, h * 0.28, h * 0.14);
            finish(cr, c, edge, lw);
            roundRect(cr, cx - h * 0.75, cy - h * 0.3, h * 0.75, h * 0.95, h * 0.3);
            finish(cr, c, edge, lw);
            for (int i = 0; i < 3; ++i) {
                // The three curled fingers are stacked without gaps, each 0.2h high. Each is
                // finished on its own, so its rim separates it from the one above, and the rim is
                // thinner to suit the small shapes.
                roundRect(cr, cx - h * 0.18, cy + h * 0.1 + i * h * 0.2, h * 0.42, h * 0.2, h * 0.1);
                finish(cr, c, edge, lw * 0.8);
            }
            break;
    }
    cairo_restore(cr);
}

}  // namespace assetgen
