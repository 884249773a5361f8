// Every picture of the game, drawn in one flat style: bright sky, cream panels with coloured frames,
// raised pill buttons with white captions, bevelled cubes. Sizes follow the layouts the game places them
// in (720-wide design, points = pixels).
#include "Data.h"
#include "Icons.h"
#include "Layout.h"
#include "Sheets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace assetgen {

Rgb cubeColor(int i) {
  static const uint32_t c[5] = {0xe8505b, 0x3fa7f0, 0x9b6be0, 0x5cc65a, 0xf7c531};
  return Rgb::hex(c[i % 5]);
}

namespace {

// Palette of the interface.
const Rgb kCream = Rgb::hex(0xfff8e7);
const Rgb kFrame = Rgb::hex(0x6fb7ea);     // panel frames: sky blue
const Rgb kFrameWarm = Rgb::hex(0xf5a44a);  // warm frames (results, shop)
const Rgb kGreen = Rgb::hex(0x5cc65a);
const Rgb kOrange = Rgb::hex(0xff9f3a);
const Rgb kBlue = Rgb::hex(0x4aa8f0);
const Rgb kRed = Rgb::hex(0xf06262);
const Rgb kPurple = Rgb::hex(0x9b6be0);
const Rgb kGrey = Rgb::hex(0xa9b4c2);
const Rgb kInk = Rgb::hex(0x3b4a5d);  // the interface's text colour (59, 74, 93)
const Rgb kWhite = Rgb::hex(0xffffff);

std::vector<Picture>* gPics = nullptr;
void add(const std::string& name, const std::string& folder, int w, int h, std::function<void(Canvas&)> fn) {
  gPics->push_back({name, folder, w, h, std::move(fn)});
}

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
  drawButton(c.cr(), 2, 2, c.w() - 4, c.h() - 4, col, text, size > 0 ? size : (c.h() - 4) * 0.46);
}

void roundIcon(Canvas& c, Rgb col, Icon icon, double iconScale = 0.55) {
  double r = std::min(c.w(), c.h()) / 2.0 - 2;
  drawRoundButton(c.cr(), c.w() / 2.0, c.h() / 2.0, r, col);
  drawIcon(c.cr(), icon, c.w() / 2.0, c.h() / 2.0 - r * 0.05, r * 2 * iconScale, kWhite, col.darker(0.45));
}

// A round icon button with its caption on a small pill across the bottom.
void menuButton(Canvas& c, Rgb col, Icon icon, const std::string& text) {
  double r = c.w() / 2.0 - 4;
  drawRoundButton(c.cr(), c.w() / 2.0, r + 4, r, col);
  drawIcon(c.cr(), icon, c.w() / 2.0, r + 4 - r * 0.12, r * 1.05, kWhite, col.darker(0.45));
  double bw = c.w() * 0.86, bh = 38;
  drawButton(c.cr(), (c.w() - bw) / 2, c.h() - bh - 2, bw, bh, col.darker(0.15), text, 24, 12);
}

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

void coinIcon(Canvas& c) { drawCoin(c.cr(), c.w() / 2.0, c.h() / 2.0 - c.h() * 0.03, std::min(c.w(), c.h()) * 0.44); }

void title(Canvas& c, Rgb col, const std::string& text) { drawRibbon(c.cr(), 0, 0, c.w(), c.h(), col, text, c.h() * 0.42); }

void panel(Canvas& c, Rgb frame = kFrame, Rgb face = kCream) {
  drawPanel(c.cr(), 0, 0, c.w(), c.h(), frame, face, 30, 12);
}

// A recessed area inside a panel (list wells, cards).
void well(cairo_t* cr, double x, double y, double w, double h, Rgb col, double r = 16) {
  roundRect(cr, x, y, w, h, r);
  setColor(cr, col);
  cairo_fill(cr);
  roundRect(cr, x + 1, y + 1, w - 2, h - 2, r);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.08);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
}

void card(Canvas& c, Rgb face, Rgb edge) {
  cairo_t* cr = c.cr();
  roundRect(cr, 2, 5, c.w() - 4, c.h() - 7, 16);
  setColor(cr, edge);
  cairo_fill(cr);
  roundRect(cr, 2, 2, c.w() - 4, c.h() - 8, 16);
  setColor(cr, face);
  cairo_fill(cr);
}

void textPicture(Canvas& c, const std::string& text, double size, Rgb fill, Rgb outline, double ow) {
  TextStyle st = caption(size, fill, outline, ow);
  st.shadow = true;
  st.maxWidth = c.w() - 8;
  drawText(c.cr(), text, c.w() / 2.0, c.h() / 2.0, st);
}

// Text on two lines for the tutorial pictures, dark ink on transparent.
void tutorialText(Canvas& c, const std::string& line1, const std::string& line2) {
  TextStyle st = caption(34, kInk, kWhite, 0);
  st.maxWidth = c.w() - 10;
  drawText(c.cr(), line1, c.w() / 2.0, line2.empty() ? c.h() / 2.0 : c.h() * 0.3, st);
  if (!line2.empty()) drawText(c.cr(), line2, c.w() / 2.0, c.h() * 0.72, st);
}

// ---------------------------------------------------------------- scenery

void sky(Canvas& c) {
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

struct LevelLook {
  Rgb wall, wallDark, floorTop, floor, rim, area, mountain, mountainFar, snow;
};
LevelLook look(int level) {
  switch (level) {
    case 2:  // ice
      return {Rgb::hex(0xa9def7), Rgb::hex(0x6cb8e0), Rgb::hex(0xe9f8ff), Rgb::hex(0x8fd0f0), Rgb::hex(0x7cc3e8),
              Rgb::hex(0xeaf8ff, 0.32), Rgb::hex(0x8fb9dc), Rgb::hex(0xbcd8ee), Rgb::hex(0xffffff)};
    case 3:  // stone well
      return {Rgb::hex(0x9aa6a0), Rgb::hex(0x6d7a74), Rgb::hex(0x8fc46a), Rgb::hex(0x7c8a82), Rgb::hex(0x7f8c86),
              Rgb::hex(0x23352e, 0.35), Rgb::hex(0x5d7466), Rgb::hex(0x8aa596), Rgb::hex(0x9fd27a)};
    default:  // seaside wood
      return {Rgb::hex(0xd39a5c), Rgb::hex(0xa86e37), Rgb::hex(0xf3d9a0), Rgb::hex(0xe9c27f), Rgb::hex(0xb77b40),
              Rgb::hex(0xffffff, 0.28), Rgb::hex(0x5fb56a), Rgb::hex(0x9fd6a0), Rgb::hex(0xffffff)};
  }
}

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
  std::mt19937 rng(level * 17);
  if (level == 1) {  // planks
    for (int x = 0; x < c.w(); x += 90) {
      cairo_rectangle(cr, x, 20, 2, c.h());
      setColor(cr, L.wallDark.alpha(0.35));
      cairo_fill(cr);
    }
    for (int i = 0; i < 40; ++i) {
      cairo_arc(cr, rng() % c.w(), 30 + rng() % (c.h() - 34), 1.5 + rng() % 3, 0, 2 * M_PI);
      setColor(cr, L.wallDark.alpha(0.3));
      cairo_fill(cr);
    }
  } else if (level == 2) {  // ice cracks and shine
    for (int i = 0; i < 9; ++i) {
      double x = 40 + i * 80 + rng() % 30;
      cairo_move_to(cr, x, 24);
      cairo_line_to(cr, x + 20, 60);
      cairo_line_to(cr, x + 6, 90);
      cairo_set_source_rgba(cr, 1, 1, 1, 0.6);
      cairo_set_line_width(cr, 2);
      cairo_stroke(cr);
    }
    cairo_rectangle(cr, 0, 2, c.w(), 5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
    cairo_fill(cr);
  } else {  // stone blocks with moss on top
    for (int row = 0; row < 3; ++row)
      for (int x = (row % 2) * 45 - 45; x < c.w(); x += 90) {
        roundRect(cr, x + 3, 24 + row * 32, 84, 28, 6);
        setColor(cr, L.floor.lighter(0.08 + 0.04 * (rng() % 3)));
        cairo_fill(cr);
      }
    for (int x = 0; x < c.w(); x += 14) {
      cairo_arc(cr, x, 10 + rng() % 6, 9, 0, 2 * M_PI);
      setColor(cr, L.floorTop.darker(0.1 * (rng() % 3)));
      cairo_fill(cr);
    }
  }
}

void wallPicture(Canvas& c, int level, bool left) {
  cairo_t* cr = c.cr();
  LevelLook L = look(level);
  double w = c.w(), h = c.h();
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, 0);
  Rgb a = left ? L.wall.darker(0.08) : L.wall, b = left ? L.wall : L.wall.darker(0.08);
  cairo_pattern_add_color_stop_rgb(p, 0, a.r, a.g, a.b);
  cairo_pattern_add_color_stop_rgb(p, 1, b.r, b.g, b.b);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  std::mt19937 rng(level * 31 + left);
  if (level == 1) {  // vertical planks with nails
    for (int x = 0; x < w; x += 35) {
      cairo_rectangle(cr, x, 0, 2, h);
      setColor(cr, L.wallDark.alpha(0.5));
      cairo_fill(cr);
    }
    for (int y = 60; y < h; y += 180)
      for (int x = 17; x < w; x += 35) {
        cairo_arc(cr, x, y, 3, 0, 2 * M_PI);
        setColor(cr, L.wallDark);
        cairo_fill(cr);
      }
  } else if (level == 2) {  // stacked ice blocks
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
    for (int y = 0, row = 0; y < h; y += 46, ++row)
      for (int x = (row % 2) ? -35 : 0; x < w; x += 70) {
        roundRect(cr, x + 3, y + 3, 64, 40, 6);
        setColor(cr, L.wall.lighter(0.05 * (rng() % 4)));
        cairo_fill(cr);
      }
    for (int i = 0; i < 10; ++i) {  // moss tufts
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

void playArea(Canvas& c, int level) {
  cairo_t* cr = c.cr();
  LevelLook L = look(level);
  cairo_rectangle(cr, kRim, 0, c.w() - 2 * kRim, c.h());
  setColor(cr, L.area);
  cairo_fill(cr);
  // faint column guides every cube
  for (int i = 1; i < 8; ++i) {
    cairo_rectangle(cr, kRim + i * kCube - 1, 0, 2, c.h());
    cairo_set_source_rgba(cr, 1, 1, 1, level == 3 ? 0.06 : 0.12);
    cairo_fill(cr);
  }
  // the walls' inner faces
  for (int side = 0; side < 2; ++side) {
    double x = side == 0 ? 0 : c.w() - kRim;
    cairo_rectangle(cr, x, 0, kRim, c.h());
    setColor(cr, L.rim);
    cairo_fill(cr);
    cairo_rectangle(cr, side == 0 ? kRim - 3 : c.w() - kRim, 0, 3, c.h());
    setColor(cr, L.wallDark.darker(0.2));
    cairo_fill(cr);
  }
}

void mountains(Canvas& c, int level) {
  cairo_t* cr = c.cr();
  LevelLook L = look(level);
  double h = c.h(), w = c.w();
  auto ridge = [&](const std::vector<std::pair<double, double>>& peaks, Rgb col, bool caps) {
    cairo_move_to(cr, 0, h);
    for (auto [x, y] : peaks) cairo_line_to(cr, x * w, y * h);
    cairo_line_to(cr, w, h);
    cairo_close_path(cr);
    setColor(cr, col);
    cairo_fill(cr);
    if (!caps) return;
    for (size_t i = 1; i + 1 < peaks.size(); ++i) {
      auto [x, y] = peaks[i];
      if (y > peaks[i - 1].second || y > peaks[i + 1].second) continue;
      double px = x * w, py = y * h, d = 0.14 * h;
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

void seaLayer(Canvas& c, int i) {
  cairo_t* cr = c.cr();
  const Rgb cols[3] = {Rgb::hex(0x7fd3f2, 0.75), Rgb::hex(0x45b3e6, 0.8), Rgb::hex(0x2b8fd0, 0.85)};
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

void decoration(Canvas& c, int level) {
  cairo_t* cr = c.cr();
  double h = c.h();
  if (level == 1) {  // shells and a starfish on the side columns, sitting on the floor line
    drawStar(cr, 50, h - 22, 22, Rgb::hex(0xff8a5b), Rgb::hex(0xc45a30));
    for (int i = 0; i < 2; ++i) {
      double x = i ? 668 : 640, y = h - 14;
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
      cairo_curve_to(cr, 92, h - 30, 70 + k * 20, h - 50, 60 + k * 28, h - 40 - (k == 1) * 14);
      setColor(cr, Rgb::hex(0x3f9e4a));
      cairo_set_line_width(cr, 6);
      cairo_stroke(cr);
    }
  } else if (level == 2) {  // snow drifts and a snowman on the columns
    for (int side = 0; side < 2; ++side) {
      double x0 = side ? 614 : 0, x1 = side ? 720 : 106;
      cairo_move_to(cr, x0, h);
      cairo_curve_to(cr, x0 + 10, h - 30, x1 - 20, h - 26, x1, h);
      cairo_close_path(cr);
      setColor(cr, kWhite);
      cairo_fill(cr);
    }
    cairo_arc(cr, 664, h - 40, 16, 0, 2 * M_PI);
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
    double fx = 55, fy = h - 150;
    cairo_save(cr);
    cairo_translate(cr, fx, fy);
    cairo_scale(cr, 1, 0.8);
    cairo_arc(cr, 0, 0, 30, 0, 2 * M_PI);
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
  double w = c.w(), h = c.h(), cx = w / 2, cy = h * 0.55, r = std::min(w * 0.42, h * 0.4);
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

void previewPiece(Canvas& c, int type) {
  static const double lay[7][4][2] = {
      {{-0.5, -0.5}, {0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}}, {{0, -1.5}, {0, -0.5}, {0, 0.5}, {0, 1.5}},
      {{0, -0.5}, {-1, -0.5}, {0, 0.5}, {1, 0.5}},          {{0, -0.5}, {1, -0.5}, {-1, 0.5}, {0, 0.5}},
      {{0, -0.5}, {-1, -0.5}, {1, -0.5}, {0, 0.5}},         {{-0.5, 0}, {-0.5, -1}, {0.5, -1}, {-0.5, 1}},
      {{0.5, 0}, {-0.5, -1}, {0.5, -1}, {0.5, 1}}};
  const double s = 24;
  double minx = 9, maxx = -9, miny = 9, maxy = -9;
  for (auto& p : lay[type]) {
    minx = std::min(minx, p[0]), maxx = std::max(maxx, p[0]);
    miny = std::min(miny, p[1]), maxy = std::max(maxy, p[1]);
  }
  double ox = c.w() / 2.0 - (minx + maxx) / 2 * s, oy = c.h() / 2.0 + (miny + maxy) / 2 * s;
  for (auto& p : lay[type])  // y up in the layout, y down on the canvas
    drawCube(c.cr(), ox + p[0] * s - s / 2, oy - p[1] * s - s / 2, s, Rgb::hex(0xfff1c2), false);
}

void build() {
  // ---------------------------------------------------------------- play scene
  add("bg_game_01.png", "game", 720, 1600, sky);
  add("transparent.png", "game", 60, 60, [](Canvas&) {});
  add("pic_cloud_03.png", "game", 260, 120, [](Canvas& c) { drawCloud(c.cr(), 4, 4, 252, 112, kWhite); });
  for (int l = 1; l <= 3; ++l) {
    std::string n = std::to_string(l);
    add("ground_0" + n + ".png", "level", kDesignW, kFloorH, [l](Canvas& c) { floorPicture(c, l); });
    add("map_0" + n + "_top_left.png", "level", kLeftWallPicW, kWallH, [l](Canvas& c) { wallPicture(c, l, true); });
    add("map_0" + n + "_top_right.png", "level", kRightWallPicW, kWallH,
        [l](Canvas& c) { wallPicture(c, l, false); });
    add("pic_mountion_0" + n + ".png", "level", 720, 340, [l](Canvas& c) { mountains(c, l); });
    add("pic_decoration_0" + n + ".png", "level", 720, l == 3 ? 190 : 90, [l](Canvas& c) { decoration(c, l); });
    add("pic_sea_0" + n + ".png", "level", 720, 110 - 20 * (l - 1), [l](Canvas& c) { seaLayer(c, l); });
  }
  add("pic_gamearea_01.png", "level", kAreaW, kAreaH, [](Canvas& c) { playArea(c, 1); });
  add("pic_gamearea_03.png", "level", kAreaW, kAreaH, [](Canvas& c) { playArea(c, 3); });
  add("bg_top.png", "game", 720, 150, [](Canvas& c) {
    cairo_t* cr = c.cr();
    roundRect(cr, -30, -40, 780, 186, 36);
    setColor(cr, kFrame.darker(0.2));
    cairo_fill(cr);
    roundRect(cr, -30, -40, 780, 180, 36);
    vGradient(cr, 0, 150, kCream, Rgb::hex(0xfdebc8));
    cairo_fill(cr);
    // the preview window in the middle, under (w/2, h - 70)
    roundRect(cr, 300, 12, 120, 116, 20);
    setColor(cr, Rgb::hex(0x2f5f8a, 0.85));
    cairo_fill(cr);
    drawText(cr, "下一个", 360, 26, caption(16, kWhite, kInk, 0));
    // separators under the captions
    for (double x : {20.0, 466.0}) {
      cairo_rectangle(cr, x, 75, 234, 2);
      setColor(cr, kFrame.alpha(0.5));
      cairo_fill(cr);
    }
  });
  add("pic_deadline.png", "game", 500, 14, [](Canvas& c) {
    cairo_t* cr = c.cr();
    cairo_move_to(cr, 6, 7);
    cairo_line_to(cr, 494, 7);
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
    for (int y = c.h() - 228; y >= 0; y -= kCube) cairo_rectangle(cr, 0, y - 1, 480, 2);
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
      cairo_arc(c.cr(), 42, 40.5, 38.5, 0, 2 * M_PI);
      cairo_set_source_rgba(c.cr(), 0.12, 0.16, 0.22, 0.55);
      cairo_fill(c.cr());
    });
  add("btn_paused.png", "game", 76, 76, [](Canvas& c) { roundIcon(c, kBlue, Icon::Pause); });
  add("btn_toright.png", "game", 80, 80, [](Canvas& c) {
    drawIcon(c.cr(), Icon::Arrow, 40, 40, 70, kWhite.alpha(0.9), kFrame.darker(0.3));
  });
  add("btn_sghs_game.png", "game", 92, 100, [](Canvas& c) { menuButton(c, kOrange, Icon::Undo, "悔棋"); });
  add("btn_todead_game.png", "game", 92, 100, [](Canvas& c) { menuButton(c, kGrey, Icon::Flag, "结束"); });
  for (int t = 0; t < 7; ++t)
    add("tip_0" + std::to_string(t) + ".png", "game", t == 1 ? 40 : 90, t == 1 ? 110 : 90,
        [t](Canvas& c) { previewPiece(c, t); });
  for (int k = 1; k <= 7; ++k)
    add("combo0" + std::to_string(k) + ".png", "game", 380, 130, [k](Canvas& c) {
      textPicture(c, "连击 ×" + std::to_string(k + 1), 72, Rgb::hex(0xffe14d), Rgb::hex(0xd2452e), 6);
    });
  const char* praise[4] = {"不错!", "真棒!", "太厉害了!", "完美!"};
  for (int k = 1; k <= 4; ++k)
    add("tip_t0" + std::to_string(k) + "_game.png", "game", 420, 150, [k, praise](Canvas& c) {
      textPicture(c, praise[k - 1], 84, kWhite, Rgb::hex(0xf08a24), 7);
    });
  add("pa_star_big.png", "game", 150, 150, [](Canvas& c) {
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

}  // namespace

void buildPanels(std::vector<Picture>& out);  // Panels.cpp

const std::vector<Picture>& pictures() {
  static std::vector<Picture> pics;
  if (pics.empty()) {
    gPics = &pics;
    build();
    buildPanels(pics);
  }
  return pics;
}

bool writePictures(const std::string& outDir) {
  bool ok = true;
  for (const auto& p : pictures()) {
    if (!makeDirs(outDir + "/" + p.folder)) return false;
    Canvas c(p.w, p.h);
    p.draw(c);
    ok = c.savePng(outDir + "/" + p.folder + "/" + p.name) && ok;
  }
  return ok;
}

bool writeCubeSheet(const std::string& outDir) {
  std::vector<Frame> frames;
  for (int i = 0; i < 5; ++i) {
    std::string n = "cube_0" + std::to_string(i + 1);
    frames.push_back({n + ".png", kCube, kCube, [i](Canvas& c) { drawCube(c.cr(), 0, 0, kCube, cubeColor(i), false); }});
    frames.push_back({n + "_m.png", kCube, kCube, [i](Canvas& c) { drawCube(c.cr(), 0, 0, kCube, cubeColor(i), true); }});
    frames.push_back({n + "_mini.png", kMiniCube, kMiniCube,
                      [i](Canvas& c) { drawCube(c.cr(), 0, 0, kMiniCube, cubeColor(i), false); }});
  }
  return writeSheet(outDir, "cubes", frames);
}

}  // namespace assetgen
