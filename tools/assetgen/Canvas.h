// Drawing toolkit of the asset generator: a cairo image surface plus the handful of shapes the game's
// flat style is made of (rounded panels, bevelled cubes, pill buttons, outlined captions, stars, coins).
// Coordinates are cairo's: origin top left, y down, one unit = one pixel = one engine point.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>

namespace assetgen {

struct Rgb {
    double r = 0, g = 0, b = 0, a = 1;
    static Rgb hex(uint32_t v, double a = 1) {
        return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0, a};
    }
    Rgb mix(const Rgb& o, double t) const {
        return {r + (o.r - r) * t, g + (o.g - g) * t, b + (o.b - b) * t, a + (o.a - a) * t};
    }
    Rgb darker(double t) const { return mix({0, 0, 0, a}, t); }
    Rgb lighter(double t) const { return mix({1, 1, 1, a}, t); }
    Rgb alpha(double na) const { return {r, g, b, na}; }
};

// Owns one ARGB32 surface and its context. Not copyable.
class Canvas {
public:
    Canvas(int w, int h);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return cr_; }
    cairo_surface_t* surface() const { return surface_; }
    int w() const { return w_; }
    int h() const { return h_; }
    // Writes the picture as PNG; false (and a message on stderr) when cairo cannot write it.
    bool savePng(const std::string& path) const;

private:
    int w_, h_;
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

void setColor(cairo_t* cr, const Rgb& c);
void roundRect(cairo_t* cr, double x, double y, double w, double h, double r);
void vGradient(cairo_t* cr, double y0, double y1, const Rgb& top, const Rgb& bottom);

// Text. `font` is a Pango family list; sizes are in pixels. The text is centred on (cx, cy).
enum class Font { Cjk, Digits };
struct TextStyle {
    Font font = Font::Cjk;
    double size = 32;
    Rgb fill = Rgb::hex(0xffffff);
    Rgb outline = Rgb::hex(0x000000, 0);  // alpha 0: no outline
    double outlineWidth = 0;
    bool bold = true;
    bool shadow = false;
    double maxWidth = 0;  // > 0: shrink the size until the text fits this width
};
void drawText(cairo_t* cr, const std::string& text, double cx, double cy, TextStyle st);
// Width of a text in the given style, in pixels (after no shrinking).
double textWidth(cairo_t* cr, const std::string& text, const TextStyle& st);

void starPath(cairo_t* cr, double cx, double cy, double rOut, double rIn, int points, double rotation = 0);
void drawStar(cairo_t* cr, double cx, double cy, double r, const Rgb& fill, const Rgb& edge);
void drawCoin(cairo_t* cr, double cx, double cy, double r);
void drawCloud(cairo_t* cr, double x, double y, double w, double h, const Rgb& c);

// The bevelled cube: flat face, light top-left rim, dark bottom-right rim, soft gloss.
void drawCube(cairo_t* cr, double x, double y, double s, const Rgb& base, bool coin);

// A raised pill or rounded-rectangle button with a caption; `radius` < 0 means a full pill.
void drawButton(cairo_t* cr, double x, double y, double w, double h, const Rgb& base, const std::string& caption,
                double textSize, double radius = -1);
// A round button; the caller draws its icon afterwards inside (cx, cy, r).
void drawRoundButton(cairo_t* cr, double cx, double cy, double r, const Rgb& base);
// The standard panel: drop shadow, coloured frame, cream face.
void drawPanel(cairo_t* cr, double x, double y, double w, double h, const Rgb& frame, const Rgb& face,
               double radius = 28, double frameWidth = 10);
// A title ribbon with folded ends and a caption.
void drawRibbon(cairo_t* cr, double x, double y, double w, double h, const Rgb& base, const std::string& caption,
                double textSize);

}  // namespace assetgen
