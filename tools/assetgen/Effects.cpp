// Particle files, the shop's bitmap font and the two armatures.
#include "Data.h"
#include "Sheets.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace assetgen {

namespace {

// Leaves the plist and dict elements open; the caller appends its keys and then both closing tags.
std::string plistHead() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n";
}

// The key goes in unescaped, so it must hold no XML markup characters. %g drops trailing zeros:
// -900 comes out as -900 and 0.12 as 0.12.
std::string realKey(const std::string& k, double v) {
    char b[128];
    std::snprintf(b, sizeof b, "  <key>%s</key><real>%g</real>\n", k.c_str(), v);
    return b;
}

}  // namespace

// Smash bursts: a quick spray of cube chips in the colour of the cleared cube, falling under gravity and
// fading. Particle Designer's keys; one small chip texture shared by all five files.
bool writeParticles(const std::string& outDir) {
    const std::string dir = outDir + "/particles";
    if (!makeDirs(dir)) return false;
    {
        // The chip is plain white, so its colour on screen can come from the start and finish
        // colours in each plist.
        Canvas chip(24, 24);
        cairo_t* cr = chip.cr();
        roundRect(cr, 3, 3, 18, 18, 5);
        setColor(cr, Rgb::hex(0xffffff));
        cairo_fill(cr);
        roundRect(cr, 5, 5, 8, 6, 3);
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        cairo_fill(cr);
        if (!chip.savePng(dir + "/smash_chip.png")) return false;
    }
    for (int i = 0; i < 5; ++i) {
        Rgb c = cubeColor(i);
        std::string s = plistHead();
        s += "  <key>configName</key><string>smash0" + std::to_string(i + 1) + "</string>\n";
        s += "  <key>textureFileName</key><string>smash_chip.png</string>\n";
        s += "  <key>emitterType</key><integer>0</integer>\n";
        s += "  <key>maxParticles</key><integer>24</integer>\n";
        s += "  <key>blendFuncSource</key><integer>770</integer>\n";       // SRC_ALPHA
        s += "  <key>blendFuncDestination</key><integer>771</integer>\n";  // ONE_MINUS_SRC_ALPHA
        s += realKey("duration", 0.12);
        s += realKey("particleLifespan", 0.55) + realKey("particleLifespanVariance", 0.2);
        // Angles span 10 to 170 degrees, so with y pointing up no chip starts downward. A chip
        // shot straight up at 320 is stopped by the gravity of -900 after about 0.36, well inside
        // the 0.55 lifespan, so it is seen to rise and then fall.
        s += realKey("angle", 90) + realKey("angleVariance", 80);
        s += realKey("speed", 320) + realKey("speedVariance", 120);
        s += realKey("gravityx", 0) + realKey("gravityy", -900);
        s += realKey("radialAcceleration", 0) + realKey("radialAccelVariance", 0);
        s += realKey("tangentialAcceleration", 0) + realKey("tangentialAccelVariance", 0);
        s += realKey("sourcePositionx", 0) + realKey("sourcePositiony", 0);
        s += realKey("sourcePositionVariancex", 22) + realKey("sourcePositionVariancey", 22);
        s += realKey("startParticleSize", 20) + realKey("startParticleSizeVariance", 8);
        s += realKey("finishParticleSize", 6) + realKey("finishParticleSizeVariance", 3);
        s += realKey("rotationStart", 0) + realKey("rotationStartVariance", 180);
        s += realKey("rotationEnd", 360) + realKey("rotationEndVariance", 180);
        s += realKey("startColorRed", c.r) + realKey("startColorGreen", c.g) + realKey("startColorBlue", c.b) +
             realKey("startColorAlpha", 1);
        s += realKey("startColorVarianceRed", 0.08) + realKey("startColorVarianceGreen", 0.08) +
             realKey("startColorVarianceBlue", 0.08) + realKey("startColorVarianceAlpha", 0);
        // Chips end in a lighter tint at alpha 0. The finish alpha has no variance either, so they
        // fade out fully instead of vanishing while still visible.
        Rgb f = c.lighter(0.4);
        s += realKey("finishColorRed", f.r) + realKey("finishColorGreen", f.g) + realKey("finishColorBlue", f.b) +
             realKey("finishColorAlpha", 0);
        s += realKey("finishColorVarianceRed", 0) + realKey("finishColorVarianceGreen", 0) +
             realKey("finishColorVarianceBlue", 0) + realKey("finishColorVarianceAlpha", 0);
        // The radius and rotatePerSecond keys belong to the radial emitter. Type 0 is the gravity
        // emitter, so they stay at zero.
        s += realKey("maxRadius", 0) + realKey("maxRadiusVariance", 0) + realKey("minRadius", 0);
        s += realKey("rotatePerSecond", 0) + realKey("rotatePerSecondVariance", 0);
        s += "</dict>\n</plist>\n";
        if (!writeText(dir + "/smash0" + std::to_string(i + 1) + ".plist", s)) return false;
    }
    return true;
}

// The coin balance font of the shop and the sign-in calendar: light glyphs with a darker rim, so that
// the label's tint (a warm brown) gives brown digits with a deeper outline.
bool writeBitmapFont(const std::string& outDir) {
    const std::string dir = outDir + "/fonts";
    // These 17 characters fill two rows of nine. The page has room for one more: a third row would
    // start at y = 114 and run past the page height of 128, so a longer list needs a taller page.
    const std::string chars = "0123456789+-x/,.:";
    const int size = 44, cellW = 36, cellH = 52, cols = 9;
    const int rows = (int(chars.size()) + cols - 1) / cols;
    const int pageW = 512, pageH = 128;
    Canvas page(pageW, pageH);
    struct Glyph {
        int id, x, y, w, h, xadv;
    };
    std::vector<Glyph> glyphs;
    TextStyle st;
    st.font = Font::Digits;
    st.size = size;
    st.fill = Rgb::hex(0xffffff);
    st.outline = Rgb::hex(0x8a8a8a);
    st.outlineWidth = 3;
    for (size_t i = 0; i < chars.size(); ++i) {
        int col = int(i) % cols, row = int(i) / cols;
        // A margin of 2 and gaps of 4 keep neighbouring glyphs apart when the texture is filtered.
        // Character 9 starts the second row at x = 2, y = 58.
        int x = 2 + col * (cellW + 4), y = 2 + row * (cellH + 4);
        std::string ch(1, chars[i]);
        double tw = textWidth(page.cr(), ch, st);
        // A cairo clip can only shrink, so each glyph's clip sits inside its own save and restore.
        // Without the restore, the second glyph would be clipped to the first one's cell and not
        // appear.
        cairo_save(page.cr());
        cairo_rectangle(page.cr(), x, y, cellW, cellH);
        cairo_clip(page.cr());
        drawText(page.cr(), ch, x + cellW / 2.0, y + cellH / 2.0 + 2, st);
        cairo_restore(page.cr());
        // The advance is the measured width plus 4 for the outline, capped at the cell width: a
        // width of 25.3 gives 29.
        int adv = int(std::lround(std::min<double>(cellW, tw + 4)));
        // The character's own code serves as the glyph id, which works because the list is plain
        // ASCII.
        glyphs.push_back({chars[i], x, y, cellW, cellH, adv});
    }
    (void)rows;
    // The page is saved before the index is built, so a failure here returns without writing a
    // .fnt that names a missing page.
    if (!makeDirs(dir) || !page.savePng(dir + "/font_shop_gold_num.png")) return false;
    std::string f;
    char b[256];
    std::snprintf(b, sizeof b,
                  "info face=\"ShopGold\" size=%d bold=1 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 "
                  "padding=0,0,0,0 spacing=4,4\n",
                  size);
    f += b;
    std::snprintf(b, sizeof b, "common lineHeight=%d base=%d scaleW=%d scaleH=%d pages=1 packed=0\n", cellH, cellH - 10,
                  pageW, pageH);
    f += b;
    f += "page id=0 file=\"font_shop_gold_num.png\"\n";
    // One more than the drawn glyphs, for the space that is appended after the loop.
    std::snprintf(b, sizeof b, "chars count=%zu\n", glyphs.size() + 1);
    f += b;
    for (const auto& g : glyphs) {
        // Glyphs are centred in full-width cells, so xoffset pulls the cell left by half of its
        // unused width. With an advance of 29 in a 36 wide cell it is -(36 - 29) / 2 = -3, and the
        // ink starts close to the pen position.
        std::snprintf(b, sizeof b,
                      "char id=%d x=%d y=%d width=%d height=%d xoffset=%d yoffset=0 xadvance=%d page=0 chnl=15\n", g.id,
                      g.x, g.y, g.w, g.h, -(g.w - g.xadv) / 2, g.xadv);
        f += b;
    }
    // The space has no pixels on the page, just an advance, so its rectangle is empty.
    f += "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=16 page=0 chnl=15\n";
    return writeText(dir + "/font_shop_gold_num.fnt", f);
}

// ---------------------------------------------------------------- armatures

namespace {

// One step of a movement: a picture on the sheet and the opacity to show it with, 255 being
// opaque. Several steps may name the same picture.
struct MovementFrame {
    std::string frame;
    int opacity = 255;
};
// A named run of frames. The code below fills it by position, so the order of the fields matters.
struct Movement {
    std::string name;
    double frameDuration;
    bool loop;
    std::vector<MovementFrame> frames;
};

// Builds the JSON by hand and escapes nothing, so the armature, sheet, movement and frame names
// must hold no quotes or backslashes. The sheet argument is the plist that lists the frames.
std::string armatureJson(const std::string& name, const std::string& sheet, int w, int h,
                         const std::vector<Movement>& moves) {
    std::string s = "{\n  \"name\": \"" + name + "\",\n  \"version\": 1,\n  \"sheets\": [\"" + sheet + "\"],\n";
    s += "  \"size\": [" + std::to_string(w) + ", " + std::to_string(h) + "],\n  \"movements\": [\n";
    for (size_t m = 0; m < moves.size(); ++m) {
        const auto& mv = moves[m];
        char b[160];
        std::snprintf(b, sizeof b,
                      "    {\n      \"name\": \"%s\",\n      \"frameDuration\": %g,\n      \"loop\": %s,\n",
                      mv.name.c_str(), mv.frameDuration, mv.loop ? "true" : "false");
        s += b;
        s += "      \"frames\": [";
        for (size_t i = 0; i < mv.frames.size(); ++i) {
            const auto& f = mv.frames[i];
            // Separators go before each item except the first, and between movements below,
            // because JSON allows no trailing comma.
            s += i ? ", " : "";
            // An opaque frame is written as a bare string, any other as an object with its
            // opacity, so a reader has to accept both forms in one list.
            if (f.opacity == 255)
                s += "\"" + f.frame + "\"";
            else
                s += "{\"frame\": \"" + f.frame + "\", \"opacity\": " + std::to_string(f.opacity) + "}";
        }
        s += "]\n    }";
        s += m + 1 < moves.size() ? ",\n" : "\n";
    }
    s += "  ]\n}\n";
    return s;
}

// Frame names carry the armature's name so they never collide with other frames in the cache.
std::vector<MovementFrame> names(const std::string& armature, const std::string& move, int n) {
    std::vector<MovementFrame> v;
    char b[96];
    for (int i = 0; i < n; ++i) {
        // Numbers are padded to two digits: movement feng of E_cube_effect runs from
        // E_cube_effect_feng_00.png to E_cube_effect_feng_11.png. The same strings name the
        // pictures on the sheet, so both must come from here.
        std::snprintf(b, sizeof b, "%s_%s_%02d.png", armature.c_str(), move.c_str(), i);
        v.push_back({b});
    }
    return v;
}

// A white disc with a smaller grey one set lower, which shades its underside. The grey disc has
// 60% of the given alpha, so the two fade together.
void puff(cairo_t* cr, double cx, double cy, double r, double alpha) {
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 1, 1, 1, alpha);
    cairo_fill(cr);
    cairo_arc(cr, cx, cy + r * 0.25, r * 0.8, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 0.85, 0.88, 0.92, alpha * 0.6);
    cairo_fill(cr);
}

}  // namespace

// Each block builds two matching lists, the pictures with their draw callbacks and the movements
// that refer to them by name. The sheet is written before the JSON that points to it, and the
// first failure ends the whole function.
bool writeArmatures(const std::string& outDir) {
    // The loading spinner: twelve dots, one bright dot running round.
    {
        const std::string dir = outDir + "/animations/ef_loadingdata";
        std::vector<Frame> frames;
        const int n = 12;
        for (int k = 0; k < n; ++k) {
            char b[64];
            std::snprintf(b, sizeof b, "ef_loadingdata_%02d.png", k);
            // The callback is kept in the list and outlives this loop pass, so k and n are
            // captured by value.
            frames.push_back({b, 120, 120, [k, n](Canvas& c) {
                                  cairo_t* cr = c.cr();
                                  for (int i = 0; i < n; ++i) {
                                      // Subtracting a quarter turn puts dot 0 at the top; with y
                                      // pointing down, higher indices follow clockwise.
                                      double a = i * 2 * M_PI / n - M_PI / 2;
                                      // Adding n keeps the left side of % from going negative. In
                                      // frame 2, dot 5 has age (2 - 5 + 12) % 12 = 9, which gives
                                      // t = 0.25, radius 7.25 and alpha 0.44.
                                      int age = (k - i + n) % n;  // 0 = the leading dot
                                      double t = 1.0 - age / double(n);
                                      cairo_arc(cr, 60 + 42 * std::cos(a), 60 + 42 * std::sin(a), 6 + 5 * t, 0,
                                                2 * M_PI);
                                      Rgb col = cubeColor(i % 5);
                                      cairo_set_source_rgba(cr, col.r, col.g, col.b, 0.25 + 0.75 * t);
                                      cairo_fill(cr);
                                  }
                              }});
        }
        if (!writeSheet(dir, "ef_loadingdata0", frames)) return false;
        // Twelve frames of 1/15 make one turn last 0.8. The movement loops, so it gets no
        // transparent end frame.
        Movement spin{"loading", 1.0 / 15, true, {}};
        for (auto& f : frames) spin.frames.push_back({f.name});
        if (!writeText(dir + "/ef_loadingdata.ExportJson",
                       armatureJson("ef_loadingdata", "ef_loadingdata0.plist", 120, 120, {spin})))
            return false;
    }
    // The cube effects. One-shot movements end on a fully transparent frame, so an effect that is left in
    // the scene after it finishes shows nothing.
    {
        const std::string dir = outDir + "/animations/cube_effect";
        std::vector<Frame> frames;
        std::vector<Movement> moves;
        // Registers one effect: n pictures for the sheet and one movement that plays them. The
        // draw callback receives the canvas, the frame index and the frame count. n must be at
        // least 1, since a one-shot movement repeats its last frame.
        auto addMove = [&](const std::string& name, int n, int w, int h, double fd, bool loop,
                           std::function<void(Canvas&, int, int)> draw) {
            Movement m{name, fd, loop, names("E_cube_effect", name, n)};
            // The parameters are gone once addMove returns, while the callbacks stay in the list,
            // so draw, i and n are copied into each.
            for (int i = 0; i < n; ++i)
                frames.push_back({m.frames[i].frame, w, h, [draw, i, n](Canvas& c) { draw(c, i, n); }});
            // The end frame reuses the last picture at opacity 0, so it takes no room on the
            // sheet: luoxiayanwu has 8 pictures but 9 steps.
            if (!loop) m.frames.push_back({m.frames.back().frame, 0});
            moves.push_back(m);
        };
        // Landing dust: puffs spreading sideways from the point under the piece.
        addMove("luoxiayanwu", 8, 240, 90, 0.05, false, [](Canvas& c, int i, int n) {
            // t runs from 1/8 to 1, so the first picture already shows movement. The alpha falls
            // slowly at first and reaches 0 in the last picture.
            double t = (i + 1.0) / n, a = 0.85 * (1 - t * t);
            // s mirrors the puffs to both sides. Higher k travels farther and is smaller: by the
            // end k = 0 is 60 from the centre and k = 2 is 110.
            for (int s = -1; s <= 1; s += 2)
                for (int k = 0; k < 3; ++k)
                    puff(c.cr(), 120 + s * (20 + t * (40 + k * 25)), 62 - t * 14 - k * 4, 10 + t * 10 - k * 2, a);
        });
        // Wind: a few curling streaks drifting across.
        addMove("feng", 12, 260, 120, 0.08, false, [](Canvas& c, int i, int n) {
            cairo_t* cr = c.cr();
            // The half sine fades the streaks in and out, peaking at 0.8 in the sixth picture.
            double t = (i + 1.0) / n, a = std::sin(t * M_PI) * 0.8;
            for (int k = 0; k < 3; ++k) {
                double y = 30 + k * 30, x0 = 20 + t * 60 + k * 12;
                cairo_move_to(cr, x0, y);
                cairo_curve_to(cr, x0 + 60, y - 18, x0 + 120, y + 18, x0 + 160 - k * 20, y);
                // The arc starts at its lowest point, exactly where the curve ends, so the curl
                // joins the streak without a kink or a connecting line.
                cairo_arc(cr, x0 + 160 - k * 20, y - 10, 10, M_PI / 2, M_PI * 2);
                cairo_set_source_rgba(cr, 1, 1, 1, a);
                cairo_set_line_width(cr, 5);
                cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                cairo_stroke(cr);
            }
        });
        // A bird flapping (the game moves it across the sky).
        addMove("niao", 6, 90, 60, 0.1, true, [](Canvas& c, int i, int n) {
            cairo_t* cr = c.cr();
            // This uses i / n and not (i + 1) / n because the movement loops: the picture after
            // the last would equal picture 0, so the flap wraps smoothly. A positive value lifts
            // the wing tips, as y points down.
            double wing = std::sin(i * 2 * M_PI / n) * 20;
            cairo_save(cr);
            cairo_translate(cr, 45, 34);
            cairo_scale(cr, 1.3, 0.8);
            cairo_arc(cr, 0, 0, 12, 0, 2 * M_PI);
            // Restoring before the fill is fine because a cairo path is not part of the saved
            // state: the stretched circle stays while the scale is undone.
            cairo_restore(cr);
            setColor(cr, Rgb::hex(0x3b4a5d));
            cairo_fill(cr);
            for (int s = -1; s <= 1; s += 2) {
                cairo_move_to(cr, 45 + s * 4, 30);
                cairo_curve_to(cr, 45 + s * 18, 30 - wing, 45 + s * 30, 30 - wing, 45 + s * 40, 26 - wing * 1.2);
                cairo_set_source_rgba(cr, 0.23, 0.29, 0.36, 1);
                cairo_set_line_width(cr, 5);
                cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                cairo_stroke(cr);
            }
            cairo_move_to(cr, 28, 33);
            cairo_line_to(cr, 20, 30);
            cairo_line_to(cr, 28, 37);
            setColor(cr, Rgb::hex(0xff9f3a));
            cairo_fill(cr);
        });
        // A coin popping out of a lucky cube, spinning and rising.
        addMove("yingbi", 10, 120, 160, 0.05, false, [](Canvas& c, int i, int n) {
            cairo_t* cr = c.cr();
            double t = (i + 1.0) / n;
            // The coin rises fast and slows towards the top, from y = 130 to 30. Its width follows
            // |cos| over one and a half turns, which looks like spinning.
            double y = 130 - 100 * std::sin(t * M_PI / 2), sx = std::fabs(std::cos(t * 3 * M_PI));
            cairo_save(cr);
            cairo_translate(cr, 60, y);
            // At t = 0.5 the cosine is 0. The floor of 0.15 shows the coin edge-on and keeps the
            // matrix invertible; a zero scale would put the cairo context into an error state.
            cairo_scale(cr, std::max(0.15, sx), 1);
            // Drawing into a group lets the whole coin fade as one picture, so overlapping parts
            // don't show through each other.
            cairo_push_group(cr);
            drawCoin(cr, 0, 0, 24);
            cairo_pop_group_to_source(cr);
            // Starts from 1 at t = 0.8, so there is no jump, then gives 0.5 at 0.9 and 0 at the
            // end.
            cairo_paint_with_alpha(cr, t > 0.8 ? (1 - t) * 5 : 1);
            cairo_restore(cr);
            for (int k = 0; k < 4; ++k) {
                double a = k * M_PI / 2 + t * 2;
                // The stars shrink to 2 but don't fade, so it is the added transparent frame that
                // removes them.
                drawStar(cr, 60 + 40 * t * std::cos(a), y + 40 * t * std::sin(a), 7 * (1 - t) + 2, Rgb::hex(0xfff3a0),
                         Rgb::hex(0xf5a623));
            }
        });
        // A bright band flashing along a cleared row.
        addMove("combo", 6, 520, 90, 0.05, false, [](Canvas& c, int i, int n) {
            cairo_t* cr = c.cr();
            // The band grows to 60 high while its alpha drops to 0.3, not 0. It too relies on the
            // transparent end frame to disappear.
            double t = (i + 1.0) / n, hh = 20 + 40 * t, a = 1 - t * 0.7;
            // The gradient spans exactly the band's current height, so its top and bottom edges
            // always fade to nothing. It depends on hh and is rebuilt for each picture.
            cairo_pattern_t* p = cairo_pattern_create_linear(0, 45 - hh / 2, 0, 45 + hh / 2);
            cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 0.8, 0);
            cairo_pattern_add_color_stop_rgba(p, 0.5, 1, 1, 0.9, a);
            cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 0.8, 0);
            roundRect(cr, 10, 45 - hh / 2, 500, hh, hh / 2);
            cairo_set_source(cr, p);
            cairo_fill(cr);
            // The context holds its own reference to the pattern; this releases ours, which would
            // leak otherwise.
            cairo_pattern_destroy(p);
            for (int k = 0; k < 6; ++k)
                drawStar(cr, 40 + k * 88 + t * 20, 45 + ((k % 2) ? -1 : 1) * 20 * t, 9 * (1 - t) + 3,
                         Rgb::hex(0xffffff), Rgb::hex(0xffd34d));
        });
        // Swap: a ring of sparkles closing in and bursting.
        addMove("bianhuan", 10, 200, 200, 0.05, false, [](Canvas& c, int i, int n) {
            cairo_t* cr = c.cr();
            // The two halves meet at t = 0.5, where both give r = 30: the ring closes in from 78
            // in the first picture, then opens to 100. The stars stay opaque until the turn and
            // fade to 0 after it.
            double t = (i + 1.0) / n, r = t < 0.5 ? 90 - 120 * t : 30 + 140 * (t - 0.5);
            double a = t < 0.5 ? 1 : 2 * (1 - t);
            for (int k = 0; k < 8; ++k) {
                double ang = k * M_PI / 4 + t * 3;
                cairo_push_group(cr);
                drawStar(cr, 100 + r * std::cos(ang), 100 + r * std::sin(ang), 10, cubeColor(k % 5).lighter(0.3),
                         Rgb::hex(0xffffff));
                cairo_pop_group_to_source(cr);
                cairo_paint_with_alpha(cr, a);
            }
            // The central flash is widest, 40, when the ring is tightest, and shrinks to nothing
            // by the last picture.
            cairo_arc(cr, 100, 100, 40 * (1 - std::fabs(t - 0.5) * 2), 0, 2 * M_PI);
            cairo_set_source_rgba(cr, 1, 1, 1, 0.6 * a);
            cairo_fill(cr);
        });
        // All movements share this one sheet, so the movement name inside each frame name is what
        // keeps them apart.
        if (!writeSheet(dir, "E_cube_effect0", frames)) return false;
        if (!writeText(dir + "/E_cube_effect.ExportJson",
                       armatureJson("E_cube_effect", "E_cube_effect0.plist", 240, 240, moves)))
            return false;
    }
    return true;
}

}  // namespace assetgen
