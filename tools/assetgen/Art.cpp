// Every picture of the game, drawn in one flat style: bright sky, cream panels with coloured frames,
// raised pill buttons with white captions, bevelled cubes. Sizes follow the layouts the game places them
// in (720-wide design, points = pixels).
#include "TutorialTexts.h"
#include "Data.h"
#include "Icons.h"
#include "Layout.h"
#include "Localize.h"
#include "Sheets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace assetgen {

// Maps an index to one of five cube colours and wraps round, so 7 gives entry 2, the purple one.
// The index must not be negative, because i % 5 could then be negative too and read in front of
// the table. The cube sheet, the application icon, the logo, the confetti and the flowers share
// this order, so moving an entry recolours them all.
Rgb cubeColor(int i) {
    static const uint32_t c[5] = {0xe8505b, 0x3fa7f0, 0x9b6be0, 0x5cc65a, 0xf7c531};
    return Rgb::hex(c[i % 5]);
}

namespace {

// Palette of the interface.
const Rgb kCream = Rgb::hex(0xfff8e7);
const Rgb kFrame = Rgb::hex(0x6fb7ea);      // panel frames: sky blue
const Rgb kFrameWarm = Rgb::hex(0xf5a44a);  // warm frames (results, shop)
const Rgb kGreen = Rgb::hex(0x5cc65a);
const Rgb kOrange = Rgb::hex(0xff9f3a);
const Rgb kBlue = Rgb::hex(0x4aa8f0);
const Rgb kRed = Rgb::hex(0xf06262);
const Rgb kPurple = Rgb::hex(0x9b6be0);
const Rgb kGrey = Rgb::hex(0xa9b4c2);
const Rgb kInk = Rgb::hex(0x3b4a5d);  // the interface's text colour (59, 74, 93)
const Rgb kWhite = Rgb::hex(0xffffff);

// Points at the list that pictures() fills, and is set there before the build functions run. add()
// dereferences it unchecked, so a build function called from anywhere else needs this pointer set
// first.
std::vector<Picture>* gPics = nullptr;
// Records a picture without drawing it. The function is kept and run later by writePictures(),
// twice for each picture and after the build functions have returned. Whatever a drawing lambda
// needs from a loop or a local must therefore be captured by value; a reference would dangle by
// then.
void add(const std::string& name, const std::string& folder, int w, int h, std::function<void(Canvas&)> fn) {
    gPics->push_back({name, folder, w, h, std::move(fn)});
}

// Gathers the text settings that nearly every label here starts from. Callers that need more, such
// as a shadow, another font or a width limit, change the returned style before they hand it to
// drawText.
TextStyle caption(double size, Rgb fill = kWhite, Rgb outline = kInk, double ow = 3) {
    TextStyle st;
    st.size = size;
    st.fill = fill;
    st.outline = outline;
    st.outlineWidth = ow;
    return st;
}

// ---------------------------------------------------------------- buttons and badges

void pill(Canvas& c, Rgb col, const std::string& text, double size = 0) {
    // A size of 0 means that the caption follows the button: 0.46 of the height without its two
    // 2-point margins. A 68-point button gets 64 * 0.46 = 29.4, an 84-point one 36.8. Long
    // captions pass a smaller size of their own so that they fit the width.
    drawButton(c.cr(), 2, 2, c.w() - 4, c.h() - 4, col, text, size > 0 ? size : (c.h() - 4) * 0.46);
}

// The disc takes the shorter side less a 2-point margin, and the icon is scaled by its diameter
// and lifted by a twentieth of the radius. On 84 x 84 the radius is 40, the icon is 80 * 0.55 = 44
// in size and its centre sits at y 40 instead of 42.
void roundIcon(Canvas& c, Rgb col, Icon icon, double iconScale = 0.55) {
    double r = std::min(c.w(), c.h()) / 2.0 - 2;
    drawRoundButton(c.cr(), c.w() / 2.0, c.h() / 2.0, r, col);
    drawIcon(c.cr(), icon, c.w() / 2.0, c.h() / 2.0 - r * 0.05, r * 2 * iconScale, kWhite, col.darker(0.45));
}

// A round icon button with its caption on a small pill across the bottom.
void menuButton(Canvas& c, Rgb col, Icon icon, const std::string& text) {
    // The disc is sized by the width alone and hangs from the top edge, while the caption pill is
    // tied to the bottom edge, so the height decides how far they overlap. On 120 x 136 the radius
    // is 56 and the disc ends at y 116, and the pill starts at 136 - 38 - 2 = 96, covering its
    // lowest 20 points. A much taller canvas would pull them apart.
    double r = c.w() / 2.0 - 4;
    drawRoundButton(c.cr(), c.w() / 2.0, r + 4, r, col);
    drawIcon(c.cr(), icon, c.w() / 2.0, r + 4 - r * 0.12, r * 1.05, kWhite, col.darker(0.45));
    double bw = c.w() * 0.86, bh = 38;
    drawButton(c.cr(), (c.w() - bw) / 2, c.h() - bh - 2, bw, bh, col.darker(0.15), text, 24, 12);
}

// Two discs on the same centre, the upper one 3 points smaller in radius, leave a white ring
// around the coloured face. On 44 x 44 the radii are 20 and 17.
void badge(Canvas& c, Rgb col, const std::string& text, double size) {
    double r = std::min(c.w(), c.h()) / 2.0 - 2;
    cairo_t* cr = c.cr();
    cairo_arc(cr, c.w() / 2.0, c.h() / 2.0, r, 0, 2 * M_PI);
    setColor(cr, kWhite);
    cairo_fill(cr);
    cairo_arc(cr, c.w() / 2.0, c.h() / 2.0, r - 3, 0, 2 * M_PI);
    vGradient(cr, 0, c.h(), col.lighter(0.2), col.darker(0.1));
    cairo_fill(cr);
    drawText(cr, text, c.w() / 2.0, c.h() / 2.0, caption(size, kWhite, col.darker(0.4), 2));
}

// The coin scales with the shorter side and sits 3 percent of the height above the middle, so one
// function serves the 64, 40 and 30 point pictures.
void coinIcon(Canvas& c) { drawCoin(c.cr(), c.w() / 2.0, c.h() / 2.0 - c.h() * 0.03, std::min(c.w(), c.h()) * 0.44); }

// The ribbon fills the whole canvas and its text takes 0.42 of the height, which is 50.4 on the
// 120-point title pictures.
void title(Canvas& c, Rgb col, const std::string& text) {
    drawRibbon(c.cr(), 0, 0, c.w(), c.h(), col, text, c.h() * 0.42);
}

void panel(Canvas& c, Rgb frame = kFrame, Rgb face = kCream) {
    drawPanel(c.cr(), 0, 0, c.w(), c.h(), frame, face, 30, 12);
}

// A recessed area inside a panel (list wells, cards).
void well(cairo_t* cr, double x, double y, double w, double h, Rgb col, double r = 16) {
    // The outline path is inset by 1 and stroked 2 wide, so the stroke covers the outermost 2
    // points of the fill and nothing spills outside the given rectangle. It is black at 8 percent,
    // so it darkens any fill colour without a second colour argument.
    roundRect(cr, x, y, w, h, r);
    setColor(cr, col);
    cairo_fill(cr);
    roundRect(cr, x + 1, y + 1, w - 2, h - 2, r);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.08);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
}

// The edge colour is drawn first and the face over it, ending higher, so that a lip stays visible
// below. On a height of 84 the edge shape ends at 82 and the face at 78, which leaves 4 points of
// lip.
void card(Canvas& c, Rgb face, Rgb edge) {
    cairo_t* cr = c.cr();
    roundRect(cr, 2, 5, c.w() - 4, c.h() - 7, 16);
    setColor(cr, edge);
    cairo_fill(cr);
    roundRect(cr, 2, 2, c.w() - 4, c.h() - 8, 16);
    setColor(cr, face);
    cairo_fill(cr);
}

// Large shadowed lettering centred on an otherwise empty canvas. The width limit leaves 4 points
// at each side, so the canvas width given to add() is also what bounds the text.
void textPicture(Canvas& c, const std::string& text, double size, Rgb fill, Rgb outline, double ow) {
    TextStyle st = caption(size, fill, outline, ow);
    st.shadow = true;
    st.maxWidth = c.w() - 8;
    drawText(c.cr(), text, c.w() / 2.0, c.h() / 2.0, st);
}

// Text on two lines for the tutorial pictures, dark ink on transparent.
void tutorialText(Canvas& c, const std::string& line1, const std::string& line2) {
    // An empty second line moves the first to the middle. With two lines they sit at 0.3 and 0.72
    // of the height, which is 45 and 108 on the 150-point tutorial pictures.
    TextStyle st = caption(34, kInk, kWhite, 0);
    st.maxWidth = c.w() - 10;
    drawText(c.cr(), line1, c.w() / 2.0, line2.empty() ? c.h() / 2.0 : c.h() * 0.3, st);
    if (!line2.empty()) drawText(c.cr(), line2, c.w() / 2.0, c.h() * 0.72, st);
}

// ---------------------------------------------------------------- scenery

void sky(Canvas& c) {
    // Paints back to front: the gradient over the whole canvas, the halo, the sun disc and then
    // the clouds. The gradient stops are fractions of the height, while the sun and clouds use
    // fixed points laid out for the 720 x 1600 background, so a new canvas size would need their
    // positions changed as well.
    cairo_t* cr = c.cr();
    cairo_rectangle(cr, 0, 0, c.w(), c.h());
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, c.h());
    cairo_pattern_add_color_stop_rgb(p, 0, 0x2f / 255.0, 0x9c / 255.0, 0xea / 255.0);
    cairo_pattern_add_color_stop_rgb(p, 0.55, 0x7c / 255.0, 0xcc / 255.0, 0xf7 / 255.0);
    cairo_pattern_add_color_stop_rgb(p, 1, 0xd8 / 255.0, 0xf3 / 255.0, 0xff / 255.0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    // soft sun in the upper left with a halo
    cairo_pattern_t* halo = cairo_pattern_create_radial(130, 170, 30, 130, 170, 260);
    // The halo fades from 0.8 to fully transparent at radius 260. A cairo gradient carries its
    // last colour on beyond the outer circle, so with alpha 0 there the paint below can cover the
    // whole canvas without tinting the rest of the sky.
    cairo_pattern_add_color_stop_rgba(halo, 0, 1, 0.98, 0.8, 0.8);
    cairo_pattern_add_color_stop_rgba(halo, 1, 1, 0.98, 0.8, 0);
    cairo_set_source(cr, halo);
    cairo_paint(cr);
    cairo_pattern_destroy(halo);
    cairo_arc(cr, 130, 170, 62, 0, 2 * M_PI);
    setColor(cr, Rgb::hex(0xfff4b0));
    cairo_fill(cr);
    // faint far clouds
    drawCloud(cr, 420, 120, 260, 110, Rgb::hex(0xffffff, 0.55));
    drawCloud(cr, -60, 520, 300, 120, Rgb::hex(0xffffff, 0.45));
    drawCloud(cr, 470, 760, 280, 110, Rgb::hex(0xffffff, 0.4));
    drawCloud(cr, 60, 1040, 240, 90, Rgb::hex(0xffffff, 0.35));
}

// The colour set of one level. look() fills it by position, so the order of these fields is part
// of the contract: inserting or moving one shifts colours without a compile error. The area colour
// carries its own alpha, and snow doubles as the green of the moss and hill caps on level 3.
struct LevelLook {
    Rgb wall, wallDark, floorTop, floor, rim, area, mountain, mountainFar, snow;
};
// Levels 2 and 3 have their own colours and any other number gets the wood set. The drawing
// functions branch separately and take whatever is not 1 or 2 as stone, so a new level needs a
// case here and a pattern in each of them.
LevelLook look(int level) {
    switch (level) {
        case 2:  // ice
            return {Rgb::hex(0xa9def7), Rgb::hex(0x6cb8e0), Rgb::hex(0xe9f8ff),
                    Rgb::hex(0x8fd0f0), Rgb::hex(0x7cc3e8), Rgb::hex(0xeaf8ff, 0.32),
                    Rgb::hex(0x8fb9dc), Rgb::hex(0xbcd8ee), Rgb::hex(0xffffff)};
        case 3:  // stone well
            return {Rgb::hex(0x9aa6a0), Rgb::hex(0x6d7a74), Rgb::hex(0x8fc46a),
                    Rgb::hex(0x7c8a82), Rgb::hex(0x7f8c86), Rgb::hex(0x23352e, 0.35),
                    Rgb::hex(0x5d7466), Rgb::hex(0x8aa596), Rgb::hex(0x9fd27a)};
        default:  // seaside wood
            return {Rgb::hex(0xd39a5c), Rgb::hex(0xa86e37), Rgb::hex(0xf3d9a0),
                    Rgb::hex(0xe9c27f), Rgb::hex(0xb77b40), Rgb::hex(0xffffff, 0.28),
                    Rgb::hex(0x5fb56a), Rgb::hex(0x9fd6a0), Rgb::hex(0xffffff)};
    }
}

// Draws the base gradient, then the surface band in rows 0 to 16 with a 4-point shadow line under
// it, and last the pattern of the level. The patterns start at row 20 or lower except for the ice
// shine and the moss, which lie on the band on purpose and so have to come after it.
void floorPicture(Canvas& c, int level) {
    cairo_t* cr = c.cr();
    LevelLook L = look(level);
    cairo_rectangle(cr, 0, 0, c.w(), c.h());
    vGradient(cr, 0, c.h(), L.floor, L.floor.darker(0.25));
    cairo_fill(cr);
    // top surface band, exactly at the floor line (the picture's top edge)
    cairo_rectangle(cr, 0, 0, c.w(), 16);
    setColor(cr, L.floorTop);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 16, c.w(), 4);
    setColor(cr, L.floor.darker(0.2));
    cairo_fill(cr);
    // The generator has a fixed seed per level, so drawing the picture a second time for the other
    // language gives the same knots, cracks and stones. Adding or removing a call to rng() changes
    // everything drawn after it.
    std::mt19937 rng(level * 17);
    if (level == 1) {  // planks
        for (int x = 0; x < c.w(); x += 90) {
            // The seams are as high as the canvas but start at row 20, so they run past the
            // bottom, where the surface cuts them off.
            cairo_rectangle(cr, x, 20, 2, c.h());
            setColor(cr, L.wallDark.alpha(0.35));
            cairo_fill(cr);
        }
        for (int i = 0; i < 40; ++i) {
            // Knots keep clear of the surface band and the bottom: y runs from 30 to h - 5 and the
            // radius from 1.5 to 3.5. The height has to stay above 34 for the modulus to be
            // usable.
            cairo_arc(cr, rng() % c.w(), 30 + rng() % (c.h() - 34), 1.5 + rng() % 3, 0, 2 * M_PI);
            setColor(cr, L.wallDark.alpha(0.3));
            cairo_fill(cr);
        }
    } else if (level == 2) {  // ice cracks and shine
        for (int i = 0; i < 9; ++i) {
            double x = 30 + i * 80 + rng() % 40, y = 28 + rng() % 20;
            cairo_move_to(cr, x, y);
            for (int k = 0; k < 3; ++k) {
                x += 10 + rng() % 18;
                // The cast comes before the subtraction because rng() is unsigned, and a small
                // value less 6 would wrap to a huge one. As written the step runs from -6 to 14,
                // so cracks tend downwards.
                y += int(rng() % 21) - 6;
                // The clamp is applied to the drawn point and not to y itself. A crack that starts
                // at 28 and climbs 6 three times has y 10, yet is drawn at 24, clear of the
                // surface band.
                cairo_line_to(cr, x, std::clamp(y, 24.0, 112.0));
            }
            cairo_set_source_rgba(cr, 1, 1, 1, 0.55);
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
        }
        for (int i = 0; i < 6; ++i) {  // glints
            double x = 60 + i * 120 + rng() % 40, y = 40 + rng() % 60;
            starPath(cr, x, y, 6, 1.5, 4);
            cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
            cairo_fill(cr);
        }
        // A bright strip in rows 2 to 7, inside the 16-point surface band, drawn last so that
        // neither cracks nor glints cross it.
        cairo_rectangle(cr, 0, 2, c.w(), 5);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
        cairo_fill(cr);
    } else {  // stone blocks with moss on top
        // Even rows start at -45 and odd rows at 0, which shifts the joints by half a 90-point
        // cell. Stones are 84 x 28 in cells of 90 x 32, leaving joints of 6 and 4 points; the
        // third row starts at 24 + 2 * 32 = 88 and ends at 116.
        for (int row = 0; row < 3; ++row)
            for (int x = (row % 2) * 45 - 45; x < c.w(); x += 90) {
                roundRect(cr, x + 3, 24 + row * 32, 84, 28, 6);
                setColor(cr, L.floor.lighter(0.08 + 0.04 * (rng() % 3)));
                cairo_fill(cr);
            }
        for (int x = 0; x < c.w(); x += 14) {
            // The discs are 18 wide at a step of 14, so neighbours overlap and no gap opens in the
            // moss. Their centres lie between y 10 and 15, so they reach down to 24 at most, just
            // where the first row of stones begins.
            cairo_arc(cr, x, 10 + rng() % 6, 9, 0, 2 * M_PI);
            setColor(cr, L.floorTop.darker(0.1 * (rng() % 3)));
            cairo_fill(cr);
        }
    }
}

// Paints one side wall: a gradient across its width, the pattern of the level, and then the dark
// line and the cap, which come last so that they stay unbroken over the pattern. Left and right
// differ in the gradient direction, the side of the dark line and the random seed.
void wallPicture(Canvas& c, int level, bool left) {
    cairo_t* cr = c.cr();
    LevelLook L = look(level);
    double w = c.w(), h = c.h();
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, 0);
    // The outer side is the darker one in both walls. The left wall goes from dark to light and
    // the right wall from light to dark, so both brighten towards the container between them.
    Rgb a = left ? L.wall.darker(0.08) : L.wall, b = left ? L.wall : L.wall.darker(0.08);
    cairo_pattern_add_color_stop_rgb(p, 0, a.r, a.g, a.b);
    cairo_pattern_add_color_stop_rgb(p, 1, b.r, b.g, b.b);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    // Adding the flag gives the two walls of a level different seeds, 94 and 93 for level 3, so
    // their stones do not mirror or repeat each other.
    std::mt19937 rng(level * 31 + left);
    if (level == 1) {  // vertical planks with nails
        for (int x = 0; x < w; x += 35) {
            cairo_rectangle(cr, x, 0, 2, h);
            setColor(cr, L.wallDark.alpha(0.5));
            cairo_fill(cr);
        }
        // Nails stand at x 17, 52 and so on, the middle of each 35-point plank, in rows 180 apart
        // that begin at y 60, below the cap.
        for (int y = 60; y < h; y += 180)
            for (int x = 17; x < w; x += 35) {
                cairo_arc(cr, x, y, 3, 0, 2 * M_PI);
                setColor(cr, L.wallDark);
                cairo_fill(cr);
            }
    } else if (level == 2) {  // stacked ice blocks
        // Each block fills 54 x 64 of a 60 x 70 cell. Odd rows begin at -30, half a cell outside
        // the canvas, so the joints alternate and the cut block at the left edge is still drawn.
        for (int y = 0, row = 0; y < h; y += 70, ++row)
            for (int x = (row % 2) ? -30 : 0; x < w; x += 60) {
                roundRect(cr, x + 3, y + 3, 54, 64, 8);
                setColor(cr, L.wall.lighter(0.15 + 0.05 * (rng() % 3)));
                cairo_fill(cr);
                cairo_move_to(cr, x + 12, y + 12);
                cairo_line_to(cr, x + 26, y + 12);
                cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
                cairo_set_line_width(cr, 3);
                cairo_stroke(cr);
            }
    } else {  // stone bricks
        // The same offset scheme with smaller cells: bricks of 64 x 40 in cells of 70 x 46, odd
        // rows starting at -35. The shade has four steps, from 0 to 0.15 lighter.
        for (int y = 0, row = 0; y < h; y += 46, ++row)
            for (int x = (row % 2) ? -35 : 0; x < w; x += 70) {
                roundRect(cr, x + 3, y + 3, 64, 40, 6);
                setColor(cr, L.wall.lighter(0.05 * (rng() % 4)));
                cairo_fill(cr);
            }
        for (int i = 0; i < 10; ++i) {  // moss tufts
            // The width and height are doubles here, and the modulus needs whole numbers, hence
            // the casts. The colour is the level's snow entry, which is green for the stone well.
            cairo_arc(cr, rng() % int(w), rng() % int(h), 6 + rng() % 8, 0, 2 * M_PI);
            setColor(cr, L.snow.alpha(0.7));
            cairo_fill(cr);
        }
    }
    // a shadow line on the side facing the container
    double ex = left ? w - 6 : 0;
    cairo_rectangle(cr, ex, 0, 6, h);
    setColor(cr, L.wallDark);
    cairo_fill(cr);
    // cap at the top
    cairo_rectangle(cr, 0, 0, w, 14);
    setColor(cr, L.wallDark.darker(0.1));
    cairo_fill(cr);
}

// Fills the space between the two rims with the translucent area colour, rules the column guides
// and then draws the rims at full height. Widths come from kRim and kCube, so the guides stay on
// the cube columns when those constants change, as long as the area remains eight cubes wide.
void playArea(Canvas& c, int level) {
    cairo_t* cr = c.cr();
    LevelLook L = look(level);
    cairo_rectangle(cr, kRim, 0, c.w() - 2 * kRim, c.h());
    setColor(cr, L.area);
    cairo_fill(cr);
    // faint column guides every cube
    for (int i = 1; i < 8; ++i) {
        // Each guide is 2 points wide and starts 1 before the column boundary, so it is centred on
        // it. The loop runs from 1 to 7, since the outer boundaries of the eight columns are the
        // rims themselves.
        cairo_rectangle(cr, kRim + i * kCube - 1, 0, 2, c.h());
        cairo_set_source_rgba(cr, 1, 1, 1, level == 3 ? 0.06 : 0.12);
        cairo_fill(cr);
    }
    // the walls' inner faces: stone on the well, elsewhere a light frame that suits both wood and ice
    Rgb rim = level == 3 ? L.rim : Rgb::hex(0xf4f8fb), edge = level == 3 ? L.wallDark.darker(0.2) : Rgb::hex(0x8aa4ba);
    for (int side = 0; side < 2; ++side) {
        double x = side == 0 ? 0 : c.w() - kRim;
        cairo_rectangle(cr, x, 0, kRim, c.h());
        setColor(cr, rim);
        cairo_fill(cr);
        // The strong inner edge lies inside the rim on both sides, from kRim - 3 to kRim on the
        // left and from w - kRim to w - kRim + 3 on the right, so it takes no room from the play
        // area.
        cairo_rectangle(cr, side == 0 ? kRim - 3 : c.w() - kRim, 0, 3, c.h());
        setColor(cr, edge);
        cairo_fill(cr);
        cairo_rectangle(cr, side == 0 ? 0 : c.w() - 3, 0, 3, c.h());
        setColor(cr, edge.alpha(0.6));
        cairo_fill(cr);
    }
}

// Two ridges from back to front, with the near one drawn second so that it covers the feet of the
// far one. Caps on the far ridge appear for level 2, and on the near ridge for every level but 1.
void mountains(Canvas& c, int level) {
    cairo_t* cr = c.cr();
    LevelLook L = look(level);
    double h = c.h(), w = c.w();
    // Takes the ridge line as fractions of the canvas from left to right, with y growing
    // downwards, so a smaller y is a higher point. The first and last entries need x 0 and 1 for
    // the polygon to close along the canvas sides.
    auto ridge = [&](const std::vector<std::pair<double, double>>& peaks, Rgb col, bool caps) {
        cairo_move_to(cr, 0, h);
        for (auto [x, y] : peaks) cairo_line_to(cr, x * w, y * h);
        cairo_line_to(cr, w, h);
        cairo_close_path(cr);
        setColor(cr, col);
        cairo_fill(cr);
        if (!caps) return;
        // The first and last points have one neighbour and are left out, which also keeps the
        // index arithmetic valid for short lists.
        for (size_t i = 1; i + 1 < peaks.size(); ++i) {
            auto [x, y] = peaks[i];
            // A point lower than either neighbour is a valley or a slope and gets no cap. Equal
            // heights pass this test, so the division below can meet a zero drop.
            if (y > peaks[i - 1].second || y > peaks[i + 1].second) continue;
            double px = x * w, py = y * h, d = 0.14 * h;
            // Follows the slope towards the neighbour until it is d below the peak; the small
            // constant keeps a level neighbour from dividing by zero. On 720 x 340 the peak at
            // (0.12, 0.2) is at x 86.4, y 68 with d 47.6, which gives a left end near 38 and a
            // right end near 147. Neighbours should lie more than 0.14 below a peak, or the cap
            // runs past them; the smallest drop in the lists below is 0.22.
            double lx = px + (peaks[i - 1].first * w - px) * d / (peaks[i - 1].second * h - py + 1e-3);
            double rx = px + (peaks[i + 1].first * w - px) * d / (peaks[i + 1].second * h - py + 1e-3);
            cairo_move_to(cr, px, py);
            cairo_line_to(cr, rx, py + d);
            cairo_line_to(cr, (px + rx) / 2, py + d * 0.75);
            cairo_line_to(cr, (px + lx) / 2, py + d);
            cairo_line_to(cr, lx, py + d * 0.8);
            cairo_close_path(cr);
            setColor(cr, L.snow.alpha(0.9));
            cairo_fill(cr);
        }
    };
    ridge({{0, 0.45}, {0.12, 0.2}, {0.3, 0.5}, {0.5, 0.12}, {0.7, 0.42}, {0.86, 0.18}, {1, 0.4}}, L.mountainFar,
          level == 2);
    ridge({{0, 0.7}, {0.2, 0.38}, {0.38, 0.66}, {0.62, 0.32}, {0.82, 0.62}, {1, 0.46}}, L.mountain, level != 1);
}

// The layer number counts from 1 to 3, picks the colour and shifts the wave by 1.3 radians per
// layer, so stacked layers do not rise and fall together. The body is a polygon under a sampled
// sine, and the foam is the same curve stroked in white.
void seaLayer(Canvas& c, int i) {
    cairo_t* cr = c.cr();
    const Rgb cols[3] = {Rgb::hex(0x7fd3f2, 0.75), Rgb::hex(0x45b3e6, 0.8), Rgb::hex(0x2b8fd0, 0.85)};
    // With this amplitude and top the wave runs between y 14 and 30, because the extra amp keeps
    // the sine term from going above top. That leaves room over the crest for half of the 3-point
    // foam line.
    double amp = 8, top = 14;
    cairo_move_to(cr, 0, c.h());
    for (int x = 0; x <= c.w(); x += 4)
        cairo_line_to(cr, x, top + amp * std::sin(x / 720.0 * 2 * M_PI * 5 + i * 1.3) + amp);
    cairo_line_to(cr, c.w(), c.h());
    cairo_close_path(cr);
    setColor(cr, cols[i - 1]);
    cairo_fill(cr);
    // foam crests
    for (int x = 0; x <= c.w(); x += 4) {
        // The formula is the one used for the body above, and both must change together or the
        // foam leaves the water's edge. It makes five whole waves in 720 points, one each 144, so
        // the left and right ends of the picture meet at the same height.
        double y = top + amp * std::sin(x / 720.0 * 2 * M_PI * 5 + i * 1.3) + amp;
        if (x == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_set_source_rgba(cr, 1, 1, 1, 0.7);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
}

// Things that stand at the sides of the play area, measured up from the bottom edge of the canvas,
// which is the line they rest on. Levels 1 and 2 fit in 90 points; the third places its frog 150
// above the bottom and so needs the 190 that build() gives it.
void decoration(Canvas& c, int level) {
    cairo_t* cr = c.cr();
    double h = c.h();
    if (level == 1) {  // shells and a starfish on the side columns, sitting on the floor line
        drawStar(cr, 50, h - 22, 22, Rgb::hex(0xff8a5b), Rgb::hex(0xc45a30));
        for (int i = 0; i < 2; ++i) {
            double x = i ? 668 : 640, y = h - 14;
            // With y growing downwards, the angles from pi to 2 pi trace the upper half of the
            // circle, so the shell is a dome with its flat side down. Closing the path gives the
            // outline its base line.
            cairo_arc(cr, x, y, 13, M_PI, 2 * M_PI);
            cairo_close_path(cr);
            setColor(cr, Rgb::hex(i ? 0xffd1dc : 0xfff0c8));
            cairo_fill_preserve(cr);
            setColor(cr, Rgb::hex(0xd08a8a));
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
        }
        // a little palm sprout
        for (int k = 0; k < 3; ++k) {
            cairo_move_to(cr, 92, h);
            // Three leaves leave the same point and fan out to x 60, 88 and 116. The comparison
            // adds 14 to the height of the middle one, so it ends at h - 54 and the outer two at h
            // - 40.
            cairo_curve_to(cr, 92, h - 30, 70 + k * 20, h - 50, 60 + k * 28, h - 40 - (k == 1) * 14);
            setColor(cr, Rgb::hex(0x3f9e4a));
            cairo_set_line_width(cr, 6);
            cairo_stroke(cr);
        }
    } else if (level == 2) {  // snow drifts and a snowman on the columns
        for (int side = 0; side < 2; ++side) {
            // The drifts span 0 to 106 and 614 to 720, mirror images in a 720-point width, and
            // leave the middle of the picture free.
            double x0 = side ? 614 : 0, x1 = side ? 720 : 106;
            cairo_move_to(cr, x0, h);
            cairo_curve_to(cr, x0 + 10, h - 30, x1 - 20, h - 26, x1, h);
            cairo_close_path(cr);
            setColor(cr, kWhite);
            cairo_fill(cr);
        }
        cairo_arc(cr, 664, h - 40, 16, 0, 2 * M_PI);
        // Starts the head as a separate part of the path. Without it cairo would join the end of
        // the body circle to the start of the head with a line, and the outline stroke would show
        // it.
        cairo_new_sub_path(cr);
        cairo_arc(cr, 664, h - 66, 11, 0, 2 * M_PI);
        setColor(cr, kWhite);
        cairo_fill_preserve(cr);
        setColor(cr, Rgb::hex(0x9cc8e4));
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        cairo_move_to(cr, 664, h - 66);
        cairo_line_to(cr, 680, h - 63);
        setColor(cr, kOrange);
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
    } else {  // the well's mossy foot and its frog
        for (int x = 0; x < c.w(); x += 24) {
            cairo_arc(cr, x + 12, h - 6, 14, M_PI, 2 * M_PI);
            setColor(cr, Rgb::hex(0x6fae4f, 0.9));
            cairo_fill(cr);
        }
        // At the height of 190 the frog's centre is at y 40, and its eyes reach up to 40 - 22 - 10
        // = 8, just inside the canvas.
        double fx = 55, fy = h - 150;
        cairo_save(cr);
        cairo_translate(cr, fx, fy);
        cairo_scale(cr, 1, 0.8);
        cairo_arc(cr, 0, 0, 30, 0, 2 * M_PI);
        // The restore undoes the flattening scale but keeps the path, which is not part of the
        // state cairo saves. The ellipse is therefore filled with the scale already gone.
        cairo_restore(cr);
        setColor(cr, Rgb::hex(0x5cc65a));
        cairo_fill(cr);
        for (int e = -1; e <= 1; e += 2) {
            cairo_arc(cr, fx + e * 14, fy - 22, 10, 0, 2 * M_PI);
            setColor(cr, Rgb::hex(0x5cc65a));
            cairo_fill(cr);
            cairo_arc(cr, fx + e * 14, fy - 22, 6, 0, 2 * M_PI);
            setColor(cr, kWhite);
            cairo_fill(cr);
            cairo_arc(cr, fx + e * 14, fy - 21, 3, 0, 2 * M_PI);
            setColor(cr, Rgb::hex(0x222222));
            cairo_fill(cr);
        }
        cairo_arc(cr, fx, fy + 2, 14, 0.15 * M_PI, 0.85 * M_PI);
        setColor(cr, Rgb::hex(0x2f6d2a));
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
    }
}

// A cute round character: body colour, big eyes, a smile; `dir` -1 looks left, 1 right, 0 ahead.
void character(Canvas& c, Rgb body, int dir) {
    cairo_t* cr = c.cr();
    // All features are multiples of r, so the figure scales as a whole. On 150 x 190 r is min(54,
    // 72.2) = 54, and an arm reaches 1.25 * 54 = 67.5 from the middle plus 4.5 for its round end,
    // which is 72 of the 75 points available.
    double w = c.w(), h = c.h(), cx = w / 2, cy = h * 0.55, r = std::min(w * 0.36, h * 0.38);  // arms fit
    // feet
    for (int f = -1; f <= 1; f += 2) {
        cairo_save(cr);
        cairo_translate(cr, cx + f * r * 0.45, h - 12);
        cairo_scale(cr, 1.5, 1);
        cairo_arc(cr, 0, 0, 10, 0, 2 * M_PI);
        cairo_restore(cr);
        setColor(cr, body.darker(0.3));
        cairo_fill(cr);
    }
    // body: a soft cube, in keeping with the game
    roundRect(cr, cx - r, cy - r, 2 * r, 2 * r, r * 0.45);
    setColor(cr, body.darker(0.3));
    cairo_fill(cr);
    roundRect(cr, cx - r, cy - r - 4, 2 * r, 2 * r, r * 0.45);
    vGradient(cr, cy - r, cy + r, body.lighter(0.2), body);
    cairo_fill(cr);
    // arms
    for (int a = -1; a <= 1; a += 2) {
        cairo_move_to(cr, cx + a * r * 0.95, cy + r * 0.1);
        // The arm on the side the figure looks to is raised to half of r above the centre, while
        // the other hangs a quarter of r below it. With dir 0 neither side matches and both hang.
        cairo_line_to(cr, cx + a * r * 1.25, cy - r * (a == dir ? 0.5 : -0.25));
        setColor(cr, body.darker(0.25));
        cairo_set_line_width(cr, 9);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
    }
    // eyes
    for (int e = -1; e <= 1; e += 2) {
        double ex = cx + e * r * 0.38, ey = cy - r * 0.2;
        cairo_arc(cr, ex, ey, r * 0.24, 0, 2 * M_PI);
        setColor(cr, kWhite);
        cairo_fill(cr);
        // The pupil moves sideways by 0.08 r and has a radius of 0.12 r, so it reaches 0.2 r at
        // most and stays inside the white of 0.24 r. A larger shift would need a larger eye.
        cairo_arc(cr, ex + dir * r * 0.08, ey + r * 0.02, r * 0.12, 0, 2 * M_PI);
        setColor(cr, Rgb::hex(0x2a2a35));
        cairo_fill(cr);
        cairo_arc(cr, ex + dir * r * 0.08 - r * 0.04, ey - r * 0.03, r * 0.04, 0, 2 * M_PI);
        setColor(cr, kWhite);
        cairo_fill(cr);
    }
    // cheeks and smile
    for (int e = -1; e <= 1; e += 2) {
        cairo_arc(cr, cx + e * r * 0.62, cy + r * 0.2, r * 0.12, 0, 2 * M_PI);
        cairo_set_source_rgba(cr, 1, 0.45, 0.5, 0.45);
        cairo_fill(cr);
    }
    cairo_arc(cr, cx + dir * r * 0.05, cy + r * 0.12, r * 0.26, 0.15 * M_PI, 0.85 * M_PI);
    setColor(cr, Rgb::hex(0x2a2a35));
    cairo_set_line_width(cr, 4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
}

// Draws one of seven four-cube pieces, with type from 0 to 6 as the row of the table. Each entry
// is the centre of a cube in cube widths with y pointing up, and is turned into canvas points at
// the end.
void previewPiece(Canvas& c, int type) {
    static const double lay[7][4][2] = {
        {{-0.5, -0.5}, {0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}}, {{0, -1.5}, {0, -0.5}, {0, 0.5}, {0, 1.5}},
        {{0, -0.5}, {-1, -0.5}, {0, 0.5}, {1, 0.5}},          {{0, -0.5}, {1, -0.5}, {-1, 0.5}, {0, 0.5}},
        {{0, -0.5}, {-1, -0.5}, {1, -0.5}, {0, 0.5}},         {{-0.5, 0}, {-0.5, -1}, {0.5, -1}, {-0.5, 1}},
        {{0.5, 0}, {-0.5, -1}, {0.5, -1}, {0.5, 1}}};
    // The bar is four cubes high, so 20-point cubes make it 80 and it covers y 5 to 85 of its
    // 90-point canvas. The other pieces are at most three cubes long, 72 points at 24 each.
    const double s = type == 1 ? 20 : 24;  // the bar stays clear of the caption under it
    // The start values lie outside any coordinate in the table, so the first cube replaces all
    // four of them.
    double minx = 9, maxx = -9, miny = 9, maxy = -9;
    for (auto& p : lay[type]) {
        minx = std::min(minx, p[0]), maxx = std::max(maxx, p[0]);
        miny = std::min(miny, p[1]), maxy = std::max(maxy, p[1]);
    }
    // Puts the middle of the piece's bounding box on the middle of the canvas. The rows of the
    // table are already centred on zero, so the correction is zero for them and matters when a row
    // is entered off centre. The vertical term has the opposite sign because the y axis is
    // flipped.
    double ox = c.w() / 2.0 - (minx + maxx) / 2 * s, oy = c.h() / 2.0 + (miny + maxy) / 2 * s;
    for (auto& p : lay[type])  // y up in the layout, y down on the canvas
        drawCube(c.cr(), ox + p[0] * s - s / 2, oy - p[1] * s - s / 2, s, Rgb::hex(0xfff1c2), false);
}

void build() {
    // ---------------------------------------------------------------- play scene
    add("bg_game_01.png", "game", 720, 1600, sky);
    // The drawing function is empty, so the file holds the canvas just as it was created.
    add("transparent.png", "game", 60, 60, [](Canvas&) {});
    add("pic_cloud_03.png", "game", 260, 120, [](Canvas& c) { drawCloud(c.cr(), 4, 4, 252, 112, kWhite); });
    for (int l = 1; l <= 3; ++l) {
        // File names carry the level number, and the lambdas below capture l by value because they
        // run long after this loop has ended.
        std::string n = std::to_string(l);
        add("ground_0" + n + ".png", "level", kDesignW, kFloorH, [l](Canvas& c) { floorPicture(c, l); });
        add("map_0" + n + "_top_left.png", "level", kLeftWallPicW, kWallH, [l](Canvas& c) { wallPicture(c, l, true); });
        add("map_0" + n + "_top_right.png", "level", kRightWallPicW, kWallH,
            [l](Canvas& c) { wallPicture(c, l, false); });
        add("pic_mountion_0" + n + ".png", "level", 720, 340, [l](Canvas& c) { mountains(c, l); });
        add("pic_decoration_0" + n + ".png", "level", 720, l == 3 ? 190 : 90, [l](Canvas& c) { decoration(c, l); });
        // The layers get lower from back to front number, 110, 90 and 70 points, while the wave
        // itself keeps its height, so it is the water under it that shrinks.
        add("pic_sea_0" + n + ".png", "level", 720, 110 - 20 * (l - 1), [l](Canvas& c) { seaLayer(c, l); });
    }
    add("pic_gamearea_01.png", "level", kAreaW, kAreaH, [](Canvas& c) { playArea(c, 1); });
    add("pic_gamearea_03.png", "level", kAreaW, kAreaH, [](Canvas& c) { playArea(c, 3); });
    add("bg_top.png", "game", 720, 150, [](Canvas& c) {
        cairo_t* cr = c.cr();
        // Both shapes start outside the canvas, at -30 and -40, so the top corners are cut off and
        // only the ends of the lower corners show. The first ends at y 146 and the second at 140,
        // which leaves a 6-point darker lip along the bottom.
        roundRect(cr, -30, -40, 780, 186, 36);
        setColor(cr, kFrame.darker(0.2));
        cairo_fill(cr);
        roundRect(cr, -30, -40, 780, 180, 36);
        vGradient(cr, 0, 150, kCream, Rgb::hex(0xfdebc8));
        cairo_fill(cr);
        // the preview window in the middle, around (w/2, h - 70); its caption sits under the piece
        roundRect(cr, 296, 6, 128, 140, 20);
        setColor(cr, Rgb::hex(0x2f5f8a, 0.85));
        cairo_fill(cr);
        drawText(cr, "下一个", 360, 131, caption(17, Rgb::hex(0xd8e8f6), kInk, 0));
        // separators under the captions
        for (double x : {20.0, 466.0}) {
            // Each separator is 234 wide, so they cover 20 to 254 and 466 to 700, at equal
            // distances from the two sides of the 720-point bar.
            cairo_rectangle(cr, x, 75, 234, 2);
            setColor(cr, kFrame.alpha(0.5));
            cairo_fill(cr);
        }
    });
    add("pic_deadline.png", "game", 500, 14, [](Canvas& c) {
        cairo_t* cr = c.cr();
        cairo_move_to(cr, 6, 7);
        cairo_line_to(cr, 494, 7);
        // Round caps add half the line width at both ends of a dash. With a width of 6 the 18 and
        // 10 of the pattern show as dashes of 24 with gaps of 4, so a wider line would close the
        // gaps unless the pattern grows too.
        cairo_set_dash(cr, (const double[]){18, 10}, 2, 0);
        cairo_set_line_width(cr, 6);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        setColor(cr, Rgb::hex(0xff5a5a, 0.85));
        cairo_stroke(cr);
    });
    add("bg_grid.png", "game", 480, 1228, [](Canvas& c) {
        cairo_t* cr = c.cr();
        // cube cells: columns every 60 from x 0, rows every 60 from the floor line (228 above the bottom)
        for (int x = 0; x <= 480; x += kCube) cairo_rectangle(cr, std::clamp(x - 1, 0, 478), 0, 2, c.h() - 228);
        // On a height of 1228 the rows start at y 1000 and go up in cube steps to 40, the last one
        // that is not negative. The column lines above are clamped to 0 and 478, so the outermost
        // two keep their full 2 points instead of losing half at the edge.
        for (int y = c.h() - 228; y >= 0; y -= kCube) cairo_rectangle(cr, 0, y - 1, 480, 2);
        // The rectangles form a single path and are filled once, so the crossings get the same
        // alpha as the rest. Filling each line by itself would make every crossing brighter.
        cairo_set_source_rgba(cr, 1, 1, 1, 0.55);
        cairo_fill(cr);
    });
    add("pic_helpline.png", "game", 16, 16, [](Canvas& c) {
        roundRect(c.cr(), 0, 0, 16, 16, 4);
        cairo_set_source_rgba(c.cr(), 1, 1, 1, 0.22);
        cairo_fill(c.cr());
    });
    add("coin.png", "game", 64, 64, coinIcon);
    add("tip_money_select.png", "game", 30, 30, coinIcon);
    add("tip_gold_game.png", "game", 40, 40, coinIcon);
    add("btn_delete.png", "game", 84, 84, [](Canvas& c) { roundIcon(c, kRed, Icon::Trash); });
    add("btn_item.png", "game", 84, 84, [](Canvas& c) { roundIcon(c, kPurple, Icon::Swap); });
    for (const char* n : {"btn_delete_0.png", "btn_item_0.png"})
        add(n, "game", 84, 84, [](Canvas& c) {
            // A plain dark translucent disc without an icon, on the same 84 x 84 canvas as the two
            // coloured buttons above.
            cairo_arc(c.cr(), 42, 40.5, 38.5, 0, 2 * M_PI);
            cairo_set_source_rgba(c.cr(), 0.12, 0.16, 0.22, 0.55);
            cairo_fill(c.cr());
        });
    add("btn_paused.png", "game", 76, 76, [](Canvas& c) { roundIcon(c, kBlue, Icon::Pause); });
    add("btn_toright.png", "game", 80, 80,
        [](Canvas& c) { drawIcon(c.cr(), Icon::Arrow, 40, 40, 70, kWhite.alpha(0.9), kFrame.darker(0.3)); });
    add("btn_sghs_game.png", "game", 92, 100, [](Canvas& c) { menuButton(c, kOrange, Icon::Undo, "悔棋"); });
    add("btn_todead_game.png", "game", 92, 100, [](Canvas& c) { menuButton(c, kGrey, Icon::Flag, "结束"); });
    // The canvas of type 1 is narrower, 34 instead of 90, to go with the single column of smaller
    // cubes that previewPiece() draws for it.
    for (int t = 0; t < 7; ++t)
        add("tip_0" + std::to_string(t) + ".png", "game", t == 1 ? 34 : 90, t == 1 ? 90 : 90,
            [t](Canvas& c) { previewPiece(c, t); });
    for (int k = 1; k <= 7; ++k)
        add("combo0" + std::to_string(k) + ".png", "game", 380, 130, [k](Canvas& c) {
            // The number in the file name is one less than the number shown: combo01 reads ×2 and
            // combo07 reads ×8.
            textPicture(c, "连击 ×" + std::to_string(k + 1), 72, Rgb::hex(0xffe14d), Rgb::hex(0xd2452e), 6);
        });
    // The lambda below copies this array of pointers. They refer to string literals, which live as
    // long as the program, so they remain valid when the picture is drawn later.
    const char* praise[4] = {"不错!", "真棒!", "太厉害了!", "完美!"};
    for (int k = 1; k <= 4; ++k)
        add("tip_t0" + std::to_string(k) + "_game.png", "game", 420, 150,
            [k, praise](Canvas& c) { textPicture(c, praise[k - 1], 84, kWhite, Rgb::hex(0xf08a24), 7); });
    add("pa_star_big.png", "game", 150, 150, [](Canvas& c) {
        // The glow ends at radius 75 with alpha 0, exactly half of the 150-point canvas, so it has
        // faded out before it meets the edges and shows no square border.
        cairo_pattern_t* g = cairo_pattern_create_radial(75, 75, 10, 75, 75, 75);
        cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 0.8, 0.9);
        cairo_pattern_add_color_stop_rgba(g, 1, 1, 0.9, 0.4, 0);
        cairo_set_source(c.cr(), g);
        cairo_paint(c.cr());
        cairo_pattern_destroy(g);
        drawStar(c.cr(), 75, 78, 56, Rgb::hex(0xffe14d), Rgb::hex(0xf5a623));
    });
    add("pa_star_small.png", "game", 40, 40,
        [](Canvas& c) { drawStar(c.cr(), 20, 21, 17, Rgb::hex(0xfff3a0), Rgb::hex(0xf5a623)); });
    add("pa_fnt.png", "game", 240, 90,
        [](Canvas& c) { textPicture(c, "漂亮!", 60, Rgb::hex(0xfff3a0), Rgb::hex(0xe0582a), 5); });
    add("pic_jc_01_2.png", "game", 520, 90, [](Canvas& c) {
        cairo_t* cr = c.cr();
        roundRect(cr, 2, 2, 516, 86, 43);
        setColor(cr, Rgb::hex(0x2f4a66, 0.85));
        cairo_fill(cr);
        drawText(cr, "点击要删除的方块", 260, 45, caption(36, kWhite, kInk, 0));
    });
    add("bg_acheve_game.png", "game", 480, 110, [](Canvas& c) {
        cairo_t* cr = c.cr();
        roundRect(cr, 4, 6, 472, 100, 24);
        setColor(cr, Rgb::hex(0xd9871f));
        cairo_fill(cr);
        roundRect(cr, 4, 2, 472, 98, 24);
        vGradient(cr, 0, 100, Rgb::hex(0xffc24d), Rgb::hex(0xf59a2a));
        cairo_fill(cr);
        drawIcon(cr, Icon::Trophy, 50, 52, 56, Rgb::hex(0xfff1a8), Rgb::hex(0xb86a10));
        drawIcon(cr, Icon::Trophy, 430, 52, 56, Rgb::hex(0xfff1a8), Rgb::hex(0xb86a10));
        drawText(cr, "达成成就", 240, 22, caption(18, Rgb::hex(0xfff6d8), Rgb::hex(0xb86a10), 0));
    });
}

// ---------------------------------------------------------------- main menu, tutorial, level selection

void buildMenus() {
    add("logo.png", "game", 580, 260, [](Canvas& c) {
        cairo_t* cr = c.cr();
        // a little stack of cubes behind the title
        const int stack[6][3] = {{2, 150, 0}, {2, 94, 1}, {58, 150, 4}, {522, 150, 3}, {522, 94, 2}, {466, 150, 0}};
        // Each entry is x, y and colour index. With 56-point cubes, 94 + 56 = 150 puts one cube
        // right on top of another and 2 + 56 = 58 puts one right beside it, so a new cube size
        // needs new positions. The cube with colour 4 is drawn in the second variant, the one the
        // sheet stores under names ending in _m.
        for (auto& s : stack) drawCube(cr, s[0], s[1], 56, cubeColor(s[2]), s[2] == 4);
        TextStyle st = caption(104, Rgb::hex(0xffe14d), Rgb::hex(0xd2452e), 9);
        st.shadow = true;
        // The title is laid over the cubes already drawn and limited to 380 points around x 290,
        // that is from 100 to 480.
        st.maxWidth = 380;
        drawText(cr, "叠叠方块", 290, 112, st);
        TextStyle en = caption(34, kWhite, Rgb::hex(0x2f7fc0), 4);
        en.font = Font::Digits;
        drawText(cr, "P L O N K O", 290, 214, en);
    });
    add("btn_play.png", "game", 210, 210, [](Canvas& c) {
        drawRoundButton(c.cr(), 105, 105, 100, kGreen);
        drawIcon(c.cr(), Icon::Play, 112, 86, 96, kWhite, kGreen.darker(0.45));
        drawText(c.cr(), "开始", 105, 160, caption(38, kWhite, kGreen.darker(0.45), 3));
    });
    add("btn_top.png", "game", 120, 136, [](Canvas& c) { menuButton(c, kOrange, Icon::Trophy, "排行榜"); });
    add("btn_achievement.png", "game", 120, 136, [](Canvas& c) { menuButton(c, kPurple, Icon::Medal, "成就"); });
    add("btn_shop.png", "game", 120, 136, [](Canvas& c) { menuButton(c, kRed, Icon::Cart, "商店"); });
    add("btn_setting.png", "game", 120, 136, [](Canvas& c) { menuButton(c, kGrey.darker(0.1), Icon::Gear, "设置"); });
    add("btn_active.png", "game", 120, 136, [](Canvas& c) { menuButton(c, kBlue, Icon::Megaphone, "活动"); });
    add("tip_new_main.png", "game", 44, 44, [](Canvas& c) { badge(c, Rgb::hex(0xff4d4d), "!", 28); });
    add("tip_new.png", "game", 44, 44, [](Canvas& c) { badge(c, Rgb::hex(0xff4d4d), "新", 22); });
    add("pic_ground_main.png", "game", kDesignW, kMenuGroundH, [](Canvas& c) {
        cairo_t* cr = c.cr();
        // The constants measure from the bottom of the picture while cairo counts from the top,
        // hence the subtraction. Everything above this line stays transparent apart from the
        // grass.
        double top = kMenuGroundH - kMenuGroundTop;  // canvas y of the walking surface
        cairo_rectangle(cr, 0, top, c.w(), kMenuGroundTop);
        vGradient(cr, top, c.h(), Rgb::hex(0x8b5a2b), Rgb::hex(0x6b4220));
        cairo_fill(cr);
        cairo_rectangle(cr, 0, top - 2, c.w(), 12);
        setColor(cr, Rgb::hex(0x6fc24f));
        cairo_fill(cr);
        for (int x = 0; x < c.w(); x += 12) {
            cairo_move_to(cr, x, top + 2);
            // The tips cycle through three heights, 7, 9 and 11 points above the surface, so the
            // grass does not look ruled. The picture needs at least 11 free points above the
            // surface for them.
            cairo_line_to(cr, x + 6, top - 7 - (x / 12 % 3) * 2);
            cairo_line_to(cr, x + 12, top + 2);
            setColor(cr, Rgb::hex(0x5cb043));
            cairo_fill(cr);
        }
        // the stone lips at both ends (the outline's end blocks)
        for (int side = 0; side < 2; ++side) {
            cairo_new_path(cr);
            // The right lip mirrors the left one: 34 wide at the surface and 20 wide at the
            // bottom, which lies 58 above the lower edge. Changing one side means changing the
            // same numbers in the other branch.
            double x0 = side ? c.w() - 34 : 0;
            cairo_move_to(cr, side ? x0 : 0, top);
            if (side == 0) {
                cairo_line_to(cr, 34, top);
                cairo_line_to(cr, 20, c.h() - 58);
                cairo_line_to(cr, 0, c.h() - 58);
            } else {
                cairo_line_to(cr, c.w(), top);
                cairo_line_to(cr, c.w(), c.h() - 58);
                cairo_line_to(cr, c.w() - 20, c.h() - 58);
            }
            cairo_close_path(cr);
            setColor(cr, Rgb::hex(0x9aa6a0));
            cairo_fill(cr);
        }
    });
    add("pic_decoration_main.png", "game", 720, 90, [](Canvas& c) {
        cairo_t* cr = c.cr();
        std::mt19937 rng(7);
        for (int i = 0; i < 14; ++i) {
            double x = 40 + i * 50 + rng() % 20;
            // A skipped flower leaves the loop before it draws its height and petal colour from
            // the generator. Changing the gap therefore changes the look of the flowers to its
            // right as well, not just how many there are.
            if (std::abs(x - 360) < 60) continue;  // the tree stands in the middle
            // Stems are 24 to 63 high and the petals reach 8 + 6 = 14 beyond the end, so the
            // tallest flower takes 77 of the 90 points.
            double hgt = 24 + rng() % 40;
            cairo_move_to(cr, x, c.h());
            cairo_line_to(cr, x, c.h() - hgt);
            setColor(cr, Rgb::hex(0x3f9e4a));
            cairo_set_line_width(cr, 4);
            cairo_stroke(cr);
            Rgb petal = cubeColor(rng() % 5).lighter(0.2);
            for (int k = 0; k < 5; ++k) {
                double a = k * 2 * M_PI / 5;
                cairo_arc(cr, x + 8 * std::cos(a), c.h() - hgt + 8 * std::sin(a), 6, 0, 2 * M_PI);
                setColor(cr, petal);
                cairo_fill(cr);
            }
            cairo_arc(cr, x, c.h() - hgt, 5, 0, 2 * M_PI);
            setColor(cr, Rgb::hex(0xffe14d));
            cairo_fill(cr);
        }
    });
    // The trunk grows from the ground (its bottom) and carries the crown; the branches sit at 200-220.
    add("pic_wood01_main.png", "game", 200, 380, [](Canvas& c) {
        cairo_t* cr = c.cr();
        cairo_move_to(cr, 66, 380);
        cairo_curve_to(cr, 86, 280, 90, 160, 92, 80);
        cairo_line_to(cr, 108, 80);
        cairo_curve_to(cr, 110, 160, 114, 280, 134, 380);
        cairo_close_path(cr);
        vGradient(cr, 80, 380, Rgb::hex(0xa86e37), Rgb::hex(0x7a4a22));
        cairo_fill(cr);
        for (int y = 130; y < 370; y += 60) {
            cairo_move_to(cr, 96, y);
            cairo_line_to(cr, 104, y + 16);
            setColor(cr, Rgb::hex(0x6b3f1c));
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
        }
        const double blobs[7][3] = {{100, 70, 62}, {48, 92, 42},   {152, 92, 42}, {70, 40, 40},
                                    {130, 40, 40}, {100, 112, 40}, {100, 22, 20}};
        // All dark discs are drawn first, 5 points lower, and all light ones afterwards, 3 points
        // smaller in radius. The light discs merge into one crown and a dark rim shows mainly
        // along its lower outline; drawing dark and light pairs in one loop would put rims inside
        // the foliage.
        for (auto& b : blobs) {
            cairo_arc(cr, b[0], b[1] + 5, b[2], 0, 2 * M_PI);
            setColor(cr, Rgb::hex(0x3f9e4a));
            cairo_fill(cr);
        }
        for (auto& b : blobs) {
            cairo_arc(cr, b[0], b[1], b[2] - 3, 0, 2 * M_PI);
            setColor(cr, Rgb::hex(0x6fcf5a));
            cairo_fill(cr);
        }
        for (auto [x, y] : {std::pair{70.0, 40.0}, {140.0, 78.0}, {92.0, 96.0}}) {
            cairo_arc(cr, x, y, 8, 0, 2 * M_PI);
            setColor(cr, Rgb::hex(0xe8505b));
            cairo_fill(cr);
        }
    });
    for (int side = 0; side < 2; ++side)
        add(side ? "pic_wood03_main.png" : "pic_wood02_main.png", "game", side ? 180 : 160, 44, [side](Canvas& c) {
            cairo_t* cr = c.cr();
            double w = c.w();
            // thick at the trunk end (right for the left branch, left for the right one), rising to the tip
            double t0 = side ? 0 : w, t1 = side ? w : 0, mid = (t0 + t1) / 2;
            // Measured from the top, the branch is 38 - 6 = 32 thick at the trunk end and 12 - 2 =
            // 10 at the tip. Swapping t0 and t1 mirrors it, so the two branches share one shape
            // and differ in length, 160 and 180.
            cairo_move_to(cr, t0, 6);
            cairo_curve_to(cr, mid, 10, mid, 4, t1, 2);
            cairo_line_to(cr, t1, 12);
            cairo_curve_to(cr, mid, 20, mid, 30, t0, 38);
            cairo_close_path(cr);
            vGradient(cr, 0, 44, Rgb::hex(0xa86e37), Rgb::hex(0x7a4a22));
            cairo_fill(cr);
        });
    add("pic_leaf_main.png", "game", 120, 100, [](Canvas& c) {
        cairo_t* cr = c.cr();
        const double blobs[5][3] = {{60, 56, 36}, {34, 60, 26}, {86, 60, 26}, {48, 34, 24}, {74, 34, 24}};
        // The same two passes as for the tree crown, with the dark discs 4 points lower and the
        // light ones 2 points smaller, so the small clump matches the big one.
        for (auto& b : blobs) {
            cairo_arc(cr, b[0], b[1] + 4, b[2], 0, 2 * M_PI);
            setColor(cr, Rgb::hex(0x3f9e4a));
            cairo_fill(cr);
        }
        for (auto& b : blobs) {
            cairo_arc(cr, b[0], b[1], b[2] - 2, 0, 2 * M_PI);
            setColor(cr, Rgb::hex(0x6fcf5a));
            cairo_fill(cr);
        }
        cairo_arc(cr, 50, 36, 8, 0, 2 * M_PI);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
        cairo_fill(cr);
    });

    // Tutorial.
    add("greenman_left.png", "game", 150, 190, [](Canvas& c) { character(c, kGreen, -1); });
    add("greenman_right.png", "game", 150, 190, [](Canvas& c) { character(c, kGreen, 1); });
    add("perpman.png", "game", 150, 190, [](Canvas& c) { character(c, kPurple, 1); });
    add("yellowman.png", "game", 150, 190, [](Canvas& c) { character(c, Rgb::hex(0xf7c531), -1); });
    add("blueman_toleft.png", "game", 120, 110, [](Canvas& c) {
        cairo_save(c.cr());
        // The shift followed by the negative scale maps x to 120 - x, which mirrors the hand about
        // x 60, its own centre, and so leaves it in place. Without the shift it would land left of
        // the canvas.
        cairo_translate(c.cr(), 120, 0);
        cairo_scale(c.cr(), -1, 1);
        drawIcon(c.cr(), Icon::Hand, 60, 55, 100, Rgb::hex(0x8fd0ff), Rgb::hex(0x2f6fa8));
        cairo_restore(c.cr());
    });
    add("blueman_todown.png", "game", 110, 120, [](Canvas& c) {
        cairo_save(c.cr());
        cairo_translate(c.cr(), 55, 60);
        // Moving the origin to the middle of the canvas first makes the quarter turn happen around
        // the hand itself, which is then drawn at (0, 0).
        cairo_rotate(c.cr(), M_PI / 2);
        drawIcon(c.cr(), Icon::Hand, 0, 0, 100, Rgb::hex(0x8fd0ff), Rgb::hex(0x2f6fa8));
        cairo_restore(c.cr());
    });
    add("pic_ground_jc.png", "game", 260, 44, [](Canvas& c) {
        cairo_t* cr = c.cr();
        cairo_save(cr);
        // An ellipse is a circle drawn under a flattened vertical scale around its own centre. The
        // lighter one on top is smaller and 6 points higher, so the darker one shows as a rim
        // below.
        cairo_translate(cr, 130, 24);
        cairo_scale(cr, 1, 0.22);
        cairo_arc(cr, 0, 0, 124, 0, 2 * M_PI);
        cairo_restore(cr);
        setColor(cr, Rgb::hex(0x6fc24f));
        cairo_fill(cr);
        cairo_save(cr);
        cairo_translate(cr, 130, 18);
        cairo_scale(cr, 1, 0.18);
        cairo_arc(cr, 0, 0, 116, 0, 2 * M_PI);
        cairo_restore(cr);
        setColor(cr, Rgb::hex(0x94dc6e));
        cairo_fill(cr);
    });
    // The body holds a 390 x 150 text picture; the whole bubble stays 200 high so that the
    // first hint's bubble ends under the window over the play button.
    add("pop_jc.png", "game", 440, 200, [](Canvas& c) {
        cairo_t* cr = c.cr();
        // The tail starts at y 160 while the bubble goes down to 166, and this overlap joins the
        // two. It is a lambda because the same path is needed once for the outline and once for
        // the fill.
        auto tail = [&] {
            cairo_move_to(cr, 70, 160);
            cairo_line_to(cr, 40, 196);
            cairo_line_to(cr, 132, 160);
            cairo_close_path(cr);
        };
        // outline both parts first, then fill both, so no seam shows where the tail meets the bubble
        cairo_set_line_width(cr, 8);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        // The stroke is 8 wide and centred on the path, and the white fill later covers its inner
        // half, so 4 points of frame remain. At the tip of the tail, y 196, those 4 points end at
        // the canvas height of 200.
        setColor(cr, kFrame.darker(0.15));
        tail();
        cairo_stroke(cr);
        roundRect(cr, 6, 6, 428, 160, 40);
        cairo_stroke(cr);
        setColor(cr, kWhite);
        tail();
        cairo_fill(cr);
        roundRect(cr, 6, 6, 428, 160, 40);
        cairo_fill(cr);
    });
    const char* names[] = {"pic_font_1_jc.png",   "pic_font_2_jc.png",   "pic_font_3_jc.png",
                           "pic_font_4_jc.png",   "pic_font_5_jc.png",   "pic_font_6_1_jc.png",
                           "pic_font_6_2_jc.png", "pic_font_6_3_jc.png", "pic_font_6_4_jc.png"};
    for (int i = 0; i < 9; ++i) {
        // Row i of the text table belongs to entry i of the name list, and the 9 in the loop is
        // the length of both, so a new hint means a change in all three places. The two strings
        // are copied for the lambda.
        std::string a = kTutorialTexts[i][0], b = kTutorialTexts[i][1];
        add(names[i], "game", 390, 150, [a, b](Canvas& c) { tutorialText(c, a, b); });
    }
    add("tip_clicktogo_jc.png", "game", 320, 56, [](Canvas& c) {
        roundRect(c.cr(), 2, 2, 316, 52, 26);
        cairo_set_source_rgba(c.cr(), 0, 0, 0, 0.45);
        cairo_fill(c.cr());
        drawText(c.cr(), "点击屏幕继续", 160, 28, caption(28, kWhite, kInk, 0));
    });
    // Window pictures: only their opaque shape matters (they are stencils that cut a hole in the dimmer).
    add("pic_write_01.png", "game", 240, 240, [](Canvas& c) {
        cairo_arc(c.cr(), 120, 120, 116, 0, 2 * M_PI);
        setColor(c.cr(), kWhite);
        cairo_fill(c.cr());
    });
    add("pic_write_03.png", "game", 520, 460, [](Canvas& c) {
        roundRect(c.cr(), 4, 4, 512, 452, 40);
        setColor(c.cr(), kWhite);
        cairo_fill(c.cr());
    });
    add("tip_makename.png", "game", 440, 60,
        [](Canvas& c) { drawText(c.cr(), "给自己取个响亮的名字吧", 220, 30, caption(34, kInk, kWhite, 0)); });
    add("btn_renamelater.png", "game", 170, 64, [](Canvas& c) { pill(c, kGrey, "以后再说", 26); });
    add("btn_makename.png", "game", 150, 68, [](Canvas& c) { pill(c, kGreen, "确定"); });

    // Level selection: a full-screen page.
    add("bg_select.png", "game", 720, 1280, [](Canvas& c) {
        // Positions here are screen fractions counted from the bottom, turned into canvas rows
        // counted from the top. The card centres at 0.73 and 0.63 become y 345.6 and 473.6, and
        // the task area reaches 56 beyond each, from 289.6 to 529.6. The cards are 84 high, so 14
        // points stay free above and below.
        cairo_t* cr = c.cr();
        drawPanel(cr, 16, 150, 688, 1020, kFrame, kCream, 40, 14);
        // best-score and best-rows plates (labels at 0.48 and 0.35 of the height, x from 126)
        for (double fy : {0.48, 0.35}) {
            // A fraction of 0.48 gives y 665.6 and 0.35 gives 832. The icons below use 0.52 and
            // 0.65 of the height, which are the same two rows written from the top.
            double y = 1280 * (1 - fy);
            well(cr, 60, y - 52, 600, 104, Rgb::hex(0xf4e6c6), 26);
        }
        drawIcon(cr, Icon::Trophy, 88, 1280 * 0.52, 56, Rgb::hex(0xffd34d), Rgb::hex(0xb8860b));
        drawIcon(cr, Icon::Grid, 88, 1280 * 0.65, 52, Rgb::hex(0x8fd0ff), Rgb::hex(0x2f6fa8));
        // the task area: two cards centred at 0.73 and 0.63 of the height
        well(cr, 44, 1280 * 0.27 - 56, 632, 1280 * 0.1 + 112, Rgb::hex(0xf4e6c6), 26);
    });
    add("btn_close.png", "game", 80, 80, [](Canvas& c) { roundIcon(c, kRed, Icon::Close); });
    add("btn_close_setting.png", "game", 80, 80, [](Canvas& c) { roundIcon(c, kRed, Icon::Close); });
    add("btn_close_shop.png", "game", 80, 80, [](Canvas& c) { roundIcon(c, kRed, Icon::Close); });
    add("btn_startgame.png", "game", 300, 110, [](Canvas& c) { pill(c, kGreen, "开始游戏", 46); });
    add("btn_unlcok_levelselect.png", "game", 300, 110, [](Canvas& c) { pill(c, kOrange, "解锁关卡", 46); });
    for (int side = 0; side < 2; ++side)
        add(side ? "btn_right_select.png" : "btn_left_select.png", "game", 64, 110, [side](Canvas& c) {
            cairo_save(c.cr());
            // The arrow is used as it is for the right button and mirrored about the middle of the
            // 64-point canvas for the left one. The save before this branch is matched by the
            // restore for both sides.
            if (!side) {
                cairo_translate(c.cr(), 64, 0);
                cairo_scale(c.cr(), -1, 1);
            }
            drawIcon(c.cr(), Icon::Arrow, 32, 55, 76, kOrange, kOrange.darker(0.45));
            cairo_restore(c.cr());
        });
    add("btn_rank_select.png", "game", 110, 110, [](Canvas& c) { roundIcon(c, kOrange, Icon::Trophy, 0.6); });
    for (int on = 0; on < 2; ++on)
        add(on ? "tip_net_select.png" : "tip_unnet_select.png", "game", 36, 36, [on](Canvas& c) {
            roundRect(c.cr(), 2, 2, 32, 32, 8);
            setColor(c.cr(), kWhite);
            cairo_fill_preserve(c.cr());
            setColor(c.cr(), kFrame.darker(0.2));
            cairo_set_line_width(c.cr(), 3);
            cairo_stroke(c.cr());
            if (on) drawIcon(c.cr(), Icon::Check, 18, 18, 30, kGreen, kGreen.darker(0.4));
        });
    const char* badgeIcon[3] = {"海", "冰", "井"};
    for (int l = 1; l <= 3; ++l) {
        std::string n = std::to_string(l);
        // The mark is copied into a string of its own, so the lambda does not depend on the local
        // array above, which is gone when the picture is drawn.
        std::string mark = badgeIcon[l - 1];
        add("pic_zs_0" + n + ".png", "game", 300, 120, [l, mark](Canvas& c) {
            cairo_t* cr = c.cr();
            Rgb col = l == 1 ? kBlue : l == 2 ? Rgb::hex(0x6cc4ea) : Rgb::hex(0x5f9a6a);
            // a crest that peeks over the panel's top edge
            cairo_move_to(cr, 30, 120);
            cairo_curve_to(cr, 30, 40, 90, 8, 150, 8);
            cairo_curve_to(cr, 210, 8, 270, 40, 270, 120);
            cairo_close_path(cr);
            setColor(cr, col.darker(0.3));
            cairo_fill(cr);
            cairo_move_to(cr, 40, 120);
            cairo_curve_to(cr, 40, 48, 96, 18, 150, 18);
            cairo_curve_to(cr, 204, 18, 260, 48, 260, 120);
            cairo_close_path(cr);
            vGradient(cr, 0, 120, col.lighter(0.25), col);
            cairo_fill(cr);
            for (int k = -1; k <= 1; ++k)
                drawStar(cr, 150 + k * 56, 52 - (k == 0) * 8, k == 0 ? 20 : 14, Rgb::hex(0xffe14d), Rgb::hex(0xd99a10));
            drawText(cr, mark, 150, 94, caption(30, kWhite, col.darker(0.5), 3));
        });
        // level title ribbon: the game writes the level name on it
        // kept low so it clears the first task card under it
        add("pic_tittle_0" + n + "_select.png", "game", 440, 72, [l](Canvas& c) {
            // The ribbon is drawn without a text, so its colour is the only thing that differs
            // between the three levels.
            Rgb col = l == 1 ? kOrange : l == 2 ? kBlue : kGreen.darker(0.1);
            drawRibbon(c.cr(), 0, 0, 440, 72, col, "", 10);
        });
    }
    add("bg_task_select.png", "game", 600, 84, [](Canvas& c) { card(c, kWhite, Rgb::hex(0xe6d3aa)); });
    add("tip_get_select.png", "game", 44, 44, [](Canvas& c) {
        cairo_arc(c.cr(), 22, 22, 19, 0, 2 * M_PI);
        setColor(c.cr(), kGreen);
        cairo_fill(c.cr());
        drawIcon(c.cr(), Icon::Check, 22, 22, 30, kWhite, kGreen.darker(0.4));
    });
    add("tip_unget_select.png", "game", 44, 44, [](Canvas& c) {
        cairo_arc(c.cr(), 22, 22, 17, 0, 2 * M_PI);
        setColor(c.cr(), kGrey.lighter(0.4));
        cairo_fill_preserve(c.cr());
        setColor(c.cr(), kGrey);
        cairo_set_line_width(c.cr(), 3);
        cairo_stroke(c.cr());
    });
    add("btn_getgift_select.png", "game", 150, 64, [](Canvas& c) { pill(c, kOrange, ""); });
    add("pic_lock_select.png", "game", 560, 150, [](Canvas& c) {
        cairo_t* cr = c.cr();
        well(cr, 4, 4, 552, 142, Rgb::hex(0xe9eef4), 24);
        drawIcon(cr, Icon::Lock, 90, 72, 90, Rgb::hex(0xffc24d), Rgb::hex(0xa86e10));
        drawText(cr, "关卡未解锁", 330, 72, caption(40, kInk, kWhite, 0));
    });
}

// ---------------------------------------------------------------- panels

// A panel with a list well filling most of it.
void listPanel(Canvas& c, Rgb frame, double top, double bottom, double left = 24, double right = 24) {
    // The four numbers are margins from the panel's edges, not a position and a size. The
    // leaderboard's 680 x 980 with 40, 150, 100 and 24 gets a well at (100, 40) that is 556 wide
    // and 790 high. A larger bottom margin leaves room for buttons under the list.
    panel(c, frame);
    well(c.cr(), left, top, c.w() - left - right, c.h() - top - bottom, Rgb::hex(0xf4e6c6), 20);
}

// The empty track and the full bar use the same outline, so on canvases of equal size they cover
// each other exactly. The colour argument has no effect on the empty track, which is grey with a
// stroked border; the full bar has a gradient and a light strip near its top.
void progressBar(Canvas& c, Rgb fill, bool full) {
    cairo_t* cr = c.cr();
    roundRect(cr, 1, 1, c.w() - 2, c.h() - 2, (c.h() - 2) / 2.0);
    if (full) {
        vGradient(cr, 0, c.h(), fill.lighter(0.25), fill.darker(0.1));
        cairo_fill(cr);
        roundRect(cr, 6, 3, c.w() - 12, (c.h() - 2) * 0.32, 4);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.4);
        cairo_fill(cr);
    } else {
        setColor(cr, Rgb::hex(0xd9dee6));
        cairo_fill_preserve(cr);
        setColor(cr, Rgb::hex(0xb3bcc8));
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
    }
}

// The place must be 1, 2 or 3, since it indexes the three metal colours directly. All sizes follow
// the width: 56 points give a radius of 23.5 and a number of about 25.9.
void medal(Canvas& c, int place) {
    const Rgb cols[3] = {Rgb::hex(0xffc933), Rgb::hex(0xc7d3de), Rgb::hex(0xe0945a)};
    Rgb col = cols[place - 1];
    cairo_t* cr = c.cr();
    double cx = c.w() / 2.0, cy = c.h() / 2.0, r = c.w() * 0.42;
    cairo_arc(cr, cx, cy + 2, r, 0, 2 * M_PI);
    setColor(cr, col.darker(0.35));
    cairo_fill(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    vGradient(cr, cy - r, cy + r, col.lighter(0.3), col);
    cairo_fill(cr);
    cairo_arc(cr, cx, cy, r * 0.75, 0, 2 * M_PI);
    setColor(cr, col.darker(0.2));
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    TextStyle st = caption(r * 1.1, kWhite, col.darker(0.5), 2);
    st.font = Font::Digits;
    drawText(cr, std::to_string(place), cx, cy, st);
}

// Like card(), but with fully rounded ends, as each radius is half the height of its own shape. On
// a height of 60 the edge ends at 59 and the face at 56, a 3-point lip.
void rowBar(Canvas& c, Rgb face, Rgb edge) {
    cairo_t* cr = c.cr();
    roundRect(cr, 1, 3, c.w() - 2, c.h() - 4, (c.h() - 4) / 2.0);
    setColor(cr, edge);
    cairo_fill(cr);
    roundRect(cr, 1, 1, c.w() - 2, c.h() - 5, (c.h() - 5) / 2.0);
    setColor(cr, face);
    cairo_fill(cr);
}

// A rounded tile with a 4-point lip: the dark shape ends at h - 1 and the face at h - 5. The icon
// centre is raised by 2 so that it sits in the face and not in the whole picture; at 80 points it
// is 49.6 in size.
void itemIcon(Canvas& c, Rgb col, Icon icon) {
    cairo_t* cr = c.cr();
    double r = c.w() / 2.0 - 3;
    roundRect(cr, 3, 5, c.w() - 6, c.h() - 6, r * 0.5);
    setColor(cr, col.darker(0.35));
    cairo_fill(cr);
    roundRect(cr, 3, 3, c.w() - 6, c.h() - 8, r * 0.5);
    vGradient(cr, 0, c.h(), col.lighter(0.25), col);
    cairo_fill(cr);
    drawIcon(cr, icon, c.w() / 2.0, c.h() / 2.0 - 2, c.w() * 0.62, kWhite, col.darker(0.45));
}

void buildPanels() {
    // Reward pop-up and the one-message pop-up. Nine-slice: rows 240..260 repeat when it is stretched, so
    // that band is plain.
    add("bg_pop.png", "game", 704, 350, [](Canvas& c) {
        cairo_t* cr = c.cr();
        // The panel is 680 wide in a 704-point picture, so 12 points stay empty at each side.
        drawPanel(cr, 12, 0, 680, 350, kFrameWarm, kCream, 34, 12);
        // confetti in the top part only (above the repeated band)
        std::mt19937 rng(3);
        for (int i = 0; i < 26; ++i) {
            // The pieces start between y 22 and 81 and are 6 high, so they end by 87, far above
            // row 240. Anything placed in the repeated rows would be smeared or doubled when the
            // pop-up is stretched.
            double x = 40 + rng() % 620, y = 22 + rng() % 60;
            roundRect(cr, x, y, 10, 6, 2);
            setColor(cr, cubeColor(rng() % 5).alpha(0.55));
            cairo_fill(cr);
        }
    });
    add("pic_block_libao.png", "game", 110, 110, [](Canvas& c) {
        cairo_t* cr = c.cr();
        roundRect(cr, 3, 5, 104, 102, 20);
        setColor(cr, Rgb::hex(0xe3c68f));
        cairo_fill(cr);
        roundRect(cr, 3, 3, 104, 100, 20);
        setColor(cr, Rgb::hex(0xfff1d0));
        cairo_fill(cr);
        roundRect(cr, 9, 9, 92, 88, 16);
        setColor(cr, Rgb::hex(0xf5dca8));
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
    });
    add("pic_ugetbouns.png", "game", 420, 90,
        [](Canvas& c) { textPicture(c, "恭喜获得", 60, Rgb::hex(0xffe14d), Rgb::hex(0xd2452e), 6); });
    add("btn_getjl_ok.png", "game", 220, 84, [](Canvas& c) { pill(c, kGreen, "确定"); });

    // Pause.
    // centred on the screen; its three buttons sit 134 below the centre, inside the bottom edge
    add("bg_paused.png", "game", 640, 470, [](Canvas& c) {
        // The canvas is 470 high with its centre at 235. The buttons, 170 high and centred 134
        // lower at 369, cover 284 to 454, which leaves 16 points above the bottom edge. The well
        // drawn last is 4 high and serves as a dividing line.
        panel(c, kFrame);
        drawText(c.cr(), "游戏暂停", 320, 90, caption(60, kInk, kWhite, 0));
        well(c.cr(), 36, 170, 568, 4, kFrame.alpha(0.4), 2);
    });
    add("btn_retry_paused.png", "game", 150, 170, [](Canvas& c) { menuButton(c, kOrange, Icon::Refresh, "重来"); });
    add("btn_back_paused.png", "game", 150, 170, [](Canvas& c) { menuButton(c, kGreen, Icon::Play, "继续"); });
    add("btn_bmenu_paused.png", "game", 150, 170, [](Canvas& c) { menuButton(c, kBlue, Icon::Home, "菜单"); });

    // Results: texture 591 x 816, stretched to 1000 by repeating rows 700..760, so the ranking well's sides
    // run straight through that band.
    add("bg_result.png", "game", 591, 816, [](Canvas& c) {
        cairo_t* cr = c.cr();
        // The panel is made 24 points taller than the canvas, so its own rounded bottom lies below
        // row 760. Rows 700 to 760 then hold nothing but straight sides and can be repeated
        // without a visible step.
        drawPanel(cr, 0, 0, 591, 840, kFrameWarm, kCream, 34, 12);  // bottom edge redrawn below
        cairo_rectangle(cr, 0, 760, 591, 56);
        setColor(cr, Rgb::hex(0, 0));
        // Painting with alpha 0 in the normal mode would change nothing. The SOURCE operator
        // replaces what is there, which really empties the last 56 rows, and OVER has to be set
        // again before anything else is drawn.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_fill(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        // bottom cap: the frame's rounded bottom
        cairo_save(cr);
        cairo_rectangle(cr, 0, 760, 591, 56);
        cairo_clip(cr);
        // A second panel with the same x, width and frame ends exactly at 816. The clip lets just
        // its last 56 rows through, so its sides continue those of the first panel and its top
        // never shows.
        drawPanel(cr, 0, 816 - 300, 591, 300, kFrameWarm, kCream, 34, 12);
        cairo_restore(cr);
        // score plate and coins line
        well(cr, 40, 26, 511, 182, Rgb::hex(0xfdf0d2), 26);  // score (112) and best score (180)
        well(cr, 110, 250, 371, 56, Rgb::hex(0xf4e6c6), 28);
        // ranking well: starts at 590 and runs into the repeated band and the bottom cap
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, 591, 760);
        cairo_clip(cr);
        // The well is far taller than the clip allows, 590 + 400 = 990, so its lower corners fall
        // outside and its sides run straight to row 760.
        well(cr, 28, 590, 535, 400, Rgb::hex(0xf4e6c6), 22);
        cairo_restore(cr);
        cairo_save(cr);
        cairo_rectangle(cr, 0, 760, 591, 56);
        cairo_clip(cr);
        // The lower part of the same well: it starts at 500, hidden by the clip, and ends at 790
        // with rounded corners. Its x, width, colour and corner radius must equal those of the
        // upper part, or a step appears at row 760.
        well(cr, 28, 500, 535, 790 - 500, Rgb::hex(0xf4e6c6), 22);
        cairo_restore(cr);
        drawText(cr, "排行", 80, 570, caption(24, kInk.lighter(0.3), kWhite, 0));
    });
    add("pic_tittle_result.png", "game", 440, 120, [](Canvas& c) { title(c, kOrange, "游戏结束"); });
    add("btn_menu_result.png", "game", 170, 86, [](Canvas& c) { pill(c, kBlue, "菜单"); });
    add("btn_retry_result.png", "game", 170, 86, [](Canvas& c) { pill(c, kGreen, "再来一局", 32); });
    add("btn_share_result.png", "game", 170, 86, [](Canvas& c) { pill(c, kOrange, "分享"); });
    add("btn_refreshdata.png", "game", 200, 70, [](Canvas& c) { pill(c, kBlue, "刷新"); });
    add("pic_nodata.png", "game", 320, 110, [](Canvas& c) {
        drawIcon(c.cr(), Icon::Scroll, 50, 55, 70, kWhite, kGrey.darker(0.2));
        drawText(c.cr(), "暂无数据", 195, 55, caption(40, kGrey.darker(0.3), kWhite, 0));
    });
    for (int i = 1; i <= 3; ++i) {
        // The rows carry white names and scores, so the bars are deep enough for white text to read.
        const Rgb cols[3] = {Rgb::hex(0xe8a317), Rgb::hex(0x8c9db3), Rgb::hex(0xc97a43)};
        // The colour is taken out of the array here so that the lambda copies one value. The array
        // belongs to this pass of the loop and would be gone by the time the row is drawn.
        Rgb col = cols[i - 1];
        // rows of the results list start 6 points into a table that sits 32 points right of centre
        add("bg_rank_0" + std::to_string(i) + ".png", "game", 540, 60,
            [col](Canvas& c) { rowBar(c, col, col.darker(0.15)); });
        add("tip_top" + std::to_string(i) + ".png", "game", 56, 56, [i](Canvas& c) { medal(c, i); });
    }
    add("bg_rank_more.png", "game", 540, 60, [](Canvas& c) { rowBar(c, Rgb::hex(0x7fa3c6), Rgb::hex(0x6a8db0)); });
    add("bg_rank_me.png", "game", 560, 72, [](Canvas& c) { rowBar(c, kBlue, kBlue.darker(0.3)); });

    // Leaderboard.
    // the list sits right of the tab column (tabs at x 74-79 stick out over the well's left edge)
    add("bg_rank.png", "game", 680, 980, [](Canvas& c) { listPanel(c, kFrame, 40, 150, 100, 24); });
    add("pic_tittle_rank.png", "game", 440, 120, [](Canvas& c) { title(c, kOrange, "排行榜"); });
    add("btn_getalljl_rank.png", "game", 240, 84, [](Canvas& c) { pill(c, kOrange, "一键领取", 34); });
    add("btn_getgift_rank.png", "game", 150, 64, [](Canvas& c) { pill(c, kGreen, "领取"); });
    add("btn_sm_rank.png", "game", 76, 76, [](Canvas& c) { roundIcon(c, kBlue, Icon::Question, 0.6); });
    add("bg_mine_rank.png", "game", 600, 96, [](Canvas& c) { card(c, Rgb::hex(0xdff0ff), kFrame); });
    add("bg_gray01.png", "game", 600, 44, [](Canvas& c) { rowBar(c, Rgb::hex(0xfff1c2), Rgb::hex(0xe6c886)); });
    add("bg_gray02.png", "game", 600, 44, [](Canvas& c) { rowBar(c, Rgb::hex(0xe3e8ee), Rgb::hex(0xc5ced8)); });
    add("bg_rank_l.png", "game", 520, 80, [](Canvas& c) { card(c, kWhite, Rgb::hex(0xe6d3aa)); });
    add("bg_rank_mine_l.png", "game", 520, 80, [](Canvas& c) { card(c, kBlue, kBlue.darker(0.3)); });
    add("tip_top_mine.png", "game", 60, 60, [](Canvas& c) { badge(c, kOrange, "我", 28); });
    add("tip_top_all.png", "game", 60, 60, [](Canvas& c) { badge(c, kBlue, "榜", 28); });
    add("bg_sm_rank.png", "game", 560, 620, [](Canvas& c) {
        panel(c, kFrame);
        drawText(c.cr(), "排行榜奖励", 280, 60, caption(40, kInk, kWhite, 0));
        well(c.cr(), 30, 100, 500, 490, Rgb::hex(0xf4e6c6), 20);
    });
    add("btn_tab_rank.png", "game", 160, 90, [](Canvas& c) {
        // This tab and the next one have the same outer shape and lip, so either can take the
        // other's place without any movement. They differ in colour and in the white inner line of
        // the second.
        cairo_t* cr = c.cr();
        roundRect(cr, 2, 4, 156, 82, 22);
        setColor(cr, kFrame.darker(0.3));
        cairo_fill(cr);
        roundRect(cr, 2, 2, 156, 80, 22);
        vGradient(cr, 0, 82, kFrame.lighter(0.2), kFrame);
        cairo_fill(cr);
    });
    add("btn_tab_rank_0.png", "game", 160, 90, [](Canvas& c) {
        cairo_t* cr = c.cr();
        roundRect(cr, 2, 4, 156, 82, 22);
        setColor(cr, kOrange.darker(0.3));
        cairo_fill(cr);
        roundRect(cr, 2, 2, 156, 80, 22);
        vGradient(cr, 0, 82, kOrange.lighter(0.25), kOrange);
        cairo_fill(cr);
        roundRect(cr, 8, 8, 144, 68, 16);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.7);
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
    });

    // Achievements.
    add("bg_acheve.png", "game", 680, 960, [](Canvas& c) { listPanel(c, kFrame, 40, 40, 96, 24); });
    add("pic_tittle_achevement.png", "game", 440, 120, [](Canvas& c) { title(c, kPurple, "成就"); });
    add("tip_coinshow_shop.png", "game", 230, 64, [](Canvas& c) {
        cairo_t* cr = c.cr();
        // The translucent dark shape extends a little beyond the light pill and 6 points below it,
        // as a soft shadow. The coin is drawn last, over the pill's left end, which leaves the
        // rest of the pill free.
        roundRect(cr, 20, 10, 206, 48, 24);
        setColor(cr, Rgb::hex(0x000000, 0.3));
        cairo_fill(cr);
        roundRect(cr, 22, 8, 202, 44, 22);
        setColor(cr, Rgb::hex(0xfff4d6));
        cairo_fill(cr);
        drawCoin(cr, 32, 30, 28);
    });
    add("pic_get.png", "game", 64, 64,
        [](Canvas& c) { drawIcon(c.cr(), Icon::Medal, 32, 30, 60, Rgb::hex(0xffc933), Rgb::hex(0x9a6b10)); });
    add("pic_get_0.png", "game", 64, 64,
        [](Canvas& c) { drawIcon(c.cr(), Icon::Medal, 32, 30, 60, Rgb::hex(0xd5dbe2), Rgb::hex(0x8a94a0)); });
    for (int on = 0; on < 2; ++on)
        add(on ? "tip_gold_acheve.png" : "tip_gold_acheve_0.png", "game", 160, 60, [on](Canvas& c) {
            // The caption is empty and the coin stands at the left, so the right part of the plate
            // is free for an amount.
            drawButton(c.cr(), 2, 2, 156, 56, on ? Rgb::hex(0xffd34d) : kGrey, "", 10);
            drawCoin(c.cr(), 36, 27, 18);
        });
    add("tip_needunlock_acheve.png", "game", 260, 40, [](Canvas& c) {
        rowBar(c, Rgb::hex(0xe3e8ee), Rgb::hex(0xc5ced8));
        drawIcon(c.cr(), Icon::Lock, 22, 19, 26, Rgb::hex(0xffc24d), Rgb::hex(0xa86e10));
        drawText(c.cr(), "解锁关卡后开启", 140, 19, caption(22, kInk.lighter(0.2), kWhite, 0));
    });
    add("ldline_ach.png", "game", 280, 22, [](Canvas& c) { progressBar(c, kGreen, false); });
    add("ldline_ach_ok.png", "game", 280, 22, [](Canvas& c) { progressBar(c, kGreen, true); });
    add("line_huodong.png", "game", 520, 4, [](Canvas& c) {
        cairo_rectangle(c.cr(), 0, 1, 520, 2);
        setColor(c.cr(), Rgb::hex(0xd9c49a));
        cairo_fill(c.cr());
    });

    // Sign-in.
    add("bg_sign.png", "game", 620, 480, [](Canvas& c) { panel(c, kFrameWarm); });
    add("pic_tittle_sign.png", "game", 440, 120, [](Canvas& c) { title(c, kRed, "每日签到"); });
    for (int kind = 0; kind < 3; ++kind)
        add(kind == 0   ? "btn_sign_01.png"
            : kind == 1 ? "btn_sign_01_now.png"
                        : "btn_sign_done.png",
            "game", 120, 124, [kind](Canvas& c) {
                cairo_t* cr = c.cr();
                // Kind 1 is the highlighted cell, kind 0 the plain one and kind 2 the greyed one
                // with a check mark. Face and edge colours use the same three-way choice as the
                // file name above, so a further kind has to be added to all of them.
                Rgb face = kind == 1 ? Rgb::hex(0xfff1a8) : kind == 0 ? kWhite : Rgb::hex(0xe3e8ee);
                Rgb edge = kind == 1 ? kOrange : kind == 0 ? Rgb::hex(0xe6c886) : kGrey;
                // The glow fills the entire canvas and has to be painted first, because the cell
                // laid over it is 5 points smaller at the sides and lets it show as a border.
                if (kind == 1) {
                    roundRect(cr, 0, 0, 120, 124, 22);
                    setColor(cr, Rgb::hex(0xffd34d, 0.6));
                    cairo_fill(cr);
                }
                roundRect(cr, 5, 8, 110, 112, 18);
                setColor(cr, edge);
                cairo_fill(cr);
                roundRect(cr, 5, 5, 110, 108, 18);
                setColor(cr, face);
                cairo_fill(cr);
                // The done mark sits in the free top-right corner, clear of the coin and the "+N"
                // amount drawn over the lower half.
                if (kind == 2) drawIcon(cr, Icon::Check, 94, 26, 32, kGreen, kGreen.darker(0.4));
            });
    for (int d = 1; d <= 7; ++d)
        add("num_0" + std::to_string(d) + "_sign.png", "game", 44, 44,
            [d](Canvas& c) { badge(c, kRed, std::to_string(d), 26); });

    // Shop.
    add("bg_shop.png", "game", 640, 960, [](Canvas& c) { listPanel(c, kFrameWarm, 150, 40); });
    add("pic_tittle_shop.png", "game", 440, 120, [](Canvas& c) { title(c, kRed, "道具商店"); });
    add("btn_sellitems.png", "game", 200, 72, [](Canvas& c) { pill(c, kGrey, "道具"); });
    add("btn_sellitems_s.png", "game", 200, 72, [](Canvas& c) { pill(c, kOrange, "道具"); });
    add("bg_item_shop.png", "game", 560, 130, [](Canvas& c) { card(c, kWhite, Rgb::hex(0xe6d3aa)); });
    add("btn_buyitem.png", "game", 130, 56, [](Canvas& c) { pill(c, kGreen, ""); });
    // A corner sash across the card's top-left corner (placed at the corner, anchor centre).
    add("tip_sale_shop.png", "game", 96, 96, [](Canvas& c) {
        cairo_t* cr = c.cr();
        cairo_save(cr);
        // With the origin in the middle and a turn of 45 degrees to the left, the sash can be
        // drawn as level rectangles and text. It is 132 long, just under the 135.8 of the 96-point
        // square's diagonal. The dark rectangle lies 2 points lower and shows as the lip.
        cairo_translate(cr, 48, 48);
        cairo_rotate(cr, -M_PI / 4);
        cairo_rectangle(cr, -66, -15, 132, 30);
        setColor(cr, Rgb::hex(0x9a1f18));
        cairo_fill(cr);
        cairo_rectangle(cr, -66, -17, 132, 30);
        vGradient(cr, -17, 13, Rgb::hex(0xff6b5b), Rgb::hex(0xd8342a));
        cairo_fill(cr);
        drawText(cr, "热卖", 0, -2, caption(22, kWhite, Rgb::hex(0x9a1f18), 2));
        cairo_restore(cr);
    });
    add("item_net.png", "game", 80, 80, [](Canvas& c) { itemIcon(c, kBlue, Icon::Grid); });
    add("item_trash.png", "game", 80, 80, [](Canvas& c) { itemIcon(c, kRed, Icon::Trash); });
    add("item_change.png", "game", 80, 80, [](Canvas& c) { itemIcon(c, kPurple, Icon::Swap); });

    // Settings.
    add("bg_setting.png", "game", 620, 560, [](Canvas& c) { panel(c, kFrame); });
    add("pic_tittle_setting.png", "game", 440, 120, [](Canvas& c) { title(c, kBlue, "设置"); });
    add("bg_dhm_setting.png", "game", 340, 64, [](Canvas& c) {
        roundRect(c.cr(), 2, 2, 336, 60, 16);
        setColor(c.cr(), Rgb::hex(0x5b7aa0));
        cairo_fill_preserve(c.cr());
        setColor(c.cr(), Rgb::hex(0x3e5a7e));
        cairo_set_line_width(c.cr(), 3);
        cairo_stroke(c.cr());
    });
    add("btn_exchange.png", "game", 130, 64, [](Canvas& c) { pill(c, kOrange, "兑换"); });
    add("btn_rename.png", "game", 130, 64, [](Canvas& c) { pill(c, kGreen, "修改"); });
    add("btn_privacy.png", "game", 200, 64, [](Canvas& c) { pill(c, kBlue, "隐私政策", 28); });
    add("btn_service.png", "game", 200, 64, [](Canvas& c) { pill(c, kBlue, "服务条款", 28); });
    const Icon soundIcon[3] = {Icon::Speaker, Icon::Bell, Icon::Note};
    const char* soundText[3] = {"声音", "音效", "音乐"};
    for (int k = 0; k < 3; ++k)
        for (int off = 0; off < 2; ++off) {
            // Gives names such as btn_music01.png for the coloured state and btn_music01_0.png for
            // the grey one. The index k also picks the icon and the text, so the two arrays above
            // must stay in the same order.
            std::string n = "btn_music0" + std::to_string(k + 1) + (off ? "_0" : "") + ".png";
            Icon ic = soundIcon[k];
            std::string t = soundText[k];
            add(n, "game", 110, 130, [ic, t, off](Canvas& c) {
                menuButton(c, off ? kGrey : kGreen, ic, t);
                if (off) {  // a red slash over the icon
                    // The slash goes from (28, 24) to (82, 78), so its middle is (55, 51), on the
                    // disc and close to the centre of the icon. It is drawn after the button in
                    // order to lie on top.
                    cairo_move_to(c.cr(), 28, 24);
                    cairo_line_to(c.cr(), 82, 78);
                    cairo_set_line_cap(c.cr(), CAIRO_LINE_CAP_ROUND);
                    setColor(c.cr(), kWhite);
                    cairo_set_line_width(c.cr(), 12);
                    // Keeping the path allows the same line to be stroked again in red. Widths of
                    // 12 and 7 leave a white rim of 2.5 points on each side, which sets the slash
                    // off from the grey disc.
                    cairo_stroke_preserve(c.cr());
                    setColor(c.cr(), kRed);
                    cairo_set_line_width(c.cr(), 7);
                    cairo_stroke(c.cr());
                }
            });
        }
    add("tip_version.png", "game", 150, 36, [](Canvas& c) {
        // The version is part of the picture, so a new one shows up after the text here is changed
        // and the pictures are generated again.
        TextStyle st = caption(20, kInk.lighter(0.3), kWhite, 0);
        st.bold = false;
        drawText(c.cr(), "版本 1.0.423", 75, 18, st);
    });

    // Activities and announcements.
    add("bg_huodong.png", "game", 640, 900, [](Canvas& c) { listPanel(c, kFrameWarm, 130, 40); });
    add("pic_tittle_huodong.png", "game", 440, 120, [](Canvas& c) { title(c, kOrange, "精彩活动"); });
    add("tiao_huodong.png", "game", 300, 24, [](Canvas& c) { progressBar(c, kOrange, true); });
    add("tiao_huodong_0.png", "game", 300, 24, [](Canvas& c) { progressBar(c, kOrange, false); });
    add("btn_jiayou_huodong.png", "game", 140, 60, [](Canvas& c) { pill(c, kBlue, "加油"); });
    add("btn_woling_huodong.png", "game", 140, 60, [](Canvas& c) { pill(c, kGreen, "领取"); });
    add("btn_lingwanle_huodong.png", "game", 140, 60, [](Canvas& c) { pill(c, kGrey, "已领取", 26); });
    add("bg_notice.png", "game", 640, 900, [](Canvas& c) { listPanel(c, kFrame, 60, 40); });
    add("pic_tittle_notice.png", "game", 440, 120, [](Canvas& c) { title(c, kBlue, "活动公告"); });
    add("btn_tonotice_sign.png", "game", 100, 100, [](Canvas& c) { itemIcon(c, kRed, Icon::Calendar); });
    add("btn_tonotice_active.png", "game", 100, 100, [](Canvas& c) { itemIcon(c, kOrange, Icon::Gift); });
    add("btn_tonotice_notice.png", "game", 100, 100, [](Canvas& c) { itemIcon(c, kBlue, Icon::Megaphone); });
    add("bg_gonggao.png", "game", 600, 700, [](Canvas& c) { listPanel(c, kFrame, 60, 40); });
    add("pic_tittle_gonggao.png", "game", 440, 120, [](Canvas& c) { title(c, kBlue, "公告"); });
}

}  // namespace

// Builds the list on the first call and returns the same one afterwards. The emptiness test stops
// a second call from adding every picture again. Order in the list is the order of the add()
// calls, and writePictures() follows it.
const std::vector<Picture>& pictures() {
    static std::vector<Picture> pics;
    if (pics.empty()) {
        gPics = &pics;
        build();
        buildMenus();
        buildPanels();
    }
    return pics;
}

// Draws each picture in the current language, saves it, and draws it once more in English to find
// out whether it contains a translated text. A folder that cannot be made ends the run at once,
// while a file that cannot be saved just turns the result to false and lets the remaining pictures
// be written.
bool writePictures(const std::string& outDir) {
    bool ok = true;
    for (const auto& p : pictures()) {
        if (!makeDirs(outDir + "/" + p.folder)) return false;
        Canvas c(p.w, p.h);
        p.draw(c);
        // The save stands before the && so that it is carried out even when an earlier picture has
        // failed; with ok first, one failure would silently skip all later files.
        ok = c.savePng(outDir + "/" + p.folder + "/" + p.name) && ok;
        // A picture with a text is drawn again in English, under lang/en_US/ (Localize.h).
        setPictureLanguage("en_US");
        // Clears the record of the previous picture's texts, so that the question after the
        // drawing is about this picture alone.
        resetTranslated();
        Canvas en(p.w, p.h);
        p.draw(en);
        // A picture in which no text was translated would come out the same, so no second file is
        // written for it and its English canvas is dropped.
        if (translatedSinceReset()) {
            const std::string dir = outDir + "/lang/en_US/" + p.folder;
            ok = makeDirs(dir) && en.savePng(dir + "/" + p.name) && ok;
        }
        // Set back in every round, since the next picture's first drawing and the file saved from
        // it are meant to be in Chinese.
        setPictureLanguage("zh_CN");
    }
    // Texts without a translation are reported after all pictures are done and do not affect the
    // return value, so the asset build goes on without them.
    if (const std::string missing = untranslatedTexts(); !missing.empty())
        std::fprintf(stderr, "plonko-assetgen: warning: picture texts without English:\n%s", missing.c_str());
    return ok;
}

// Describes the frames of one sheet and leaves drawing and packing to writeSheet(). There are
// three per colour, the plain cube, the variant with drawCube's last flag set and the small one,
// plus the guide line: 5 * 3 + 1 = 16 frames.
bool writeCubeSheet(const std::string& outDir) {
    std::vector<Frame> frames;
    for (int i = 0; i < 5; ++i) {
        // The name counts from 1 and the colour from 0, so cube_01 has colour 0 and cube_05 colour
        // 4.
        std::string n = "cube_0" + std::to_string(i + 1);
        frames.push_back(
            {n + ".png", kCube, kCube, [i](Canvas& c) { drawCube(c.cr(), 0, 0, kCube, cubeColor(i), false); }});
        frames.push_back(
            {n + "_m.png", kCube, kCube, [i](Canvas& c) { drawCube(c.cr(), 0, 0, kCube, cubeColor(i), true); }});
        frames.push_back({n + "_mini.png", kMiniCube, kMiniCube,
                          [i](Canvas& c) { drawCube(c.cr(), 0, 0, kMiniCube, cubeColor(i), false); }});
    }
    // The guide line under the falling piece is a nine-slice that the play scene takes from the sheet.
    frames.push_back({"pic_helpline.png", 16, 16, [](Canvas& c) {
                          // The same shape and alpha as the separate pic_helpline.png in build();
                          // a change to one should be made to the other, or the line looks
                          // different depending on where it is loaded from.
                          roundRect(c.cr(), 0, 0, 16, 16, 4);
                          cairo_set_source_rgba(c.cr(), 1, 1, 1, 0.22);
                          cairo_fill(c.cr());
                      }});
    return writeSheet(outDir, "cubes", frames);
}

}  // namespace assetgen
