// "newboxes.plist": the static outlines of the container and of the menu ground, in PhysicsEditor's
// Box2D plist form (points around the picture's anchor, ptm_ratio 32, format 1).
#include "Data.h"
#include "Layout.h"
#include "Sheets.h"

#include <cstdio>
#include <string>
#include <vector>

namespace assetgen {

namespace {

struct Poly {
    std::vector<std::pair<double, double>> pts;  // counter-clockwise, y up
};
struct Body {
    std::string name;
    double ax = 0, ay = 0;  // anchor, relative to the picture
    double friction = 0.5;
    std::vector<Poly> polys;
};

Poly box(double x0, double y0, double x1, double y1) { return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}; }

std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

std::string bodyXml(const Body& b) {
    std::string s = "    <key>" + b.name + "</key>\n    <dict>\n";
    s += "      <key>anchorpoint</key><string>{" + num(b.ax) + "," + num(b.ay) + "}</string>\n";
    s += "      <key>fixtures</key>\n      <array>\n        <dict>\n";
    s += "          <key>density</key><real>0</real>\n";
    s += "          <key>friction</key><real>" + num(b.friction) + "</real>\n";
    s += "          <key>restitution</key><real>0</real>\n";
    s += "          <key>filter_categoryBits</key><integer>1</integer>\n";
    s += "          <key>filter_maskBits</key><integer>65535</integer>\n";
    s += "          <key>filter_groupIndex</key><integer>0</integer>\n";
    s += "          <key>isSensor</key><false/>\n";
    s += "          <key>fixture_type</key><string>POLYGON</string>\n";
    s += "          <key>polygons</key>\n          <array>\n";
    for (const auto& p : b.polys) {
        s += "            <array>\n";
        for (auto [x, y] : p.pts) s += "              <string>{" + num(x) + ", " + num(y) + "}</string>\n";
        s += "            </array>\n";
    }
    s += "          </array>\n        </dict>\n      </array>\n    </dict>\n";
    return s;
}

}  // namespace

bool writeShapes(const std::string& outDir) {
    std::vector<Body> bodies;
    // Floors: one slab across the screen, its top at the floor line. The lid reuses ground_01 1200 points
    // higher, so it closes the container just above the walls. Level 2 is ice: a slippery floor.
    const double floorFriction[3] = {0.8, 0.12, 0.9};
    for (int l = 1; l <= 3; ++l) {
        Body b;
        b.name = "ground_0" + std::to_string(l);
        b.friction = floorFriction[l - 1];
        b.polys.push_back(box(0, 0, kDesignW, kFloorH));
        bodies.push_back(b);
    }
    // Side walls, placed by the play scene at (1, oy + 120) and (w - 106, oy + 120), anchored at their
    // bottom-left corner. The drawn inner faces are at x 120 and x 600 (the right one 14 points left of
    // its picture, where the play area draws it): 480 points, 8 cubes. The outlines stand kSkinAllowance
    // outside those faces so that eight cubes with their collision skin fit side by side.
    Body left;
    left.name = "map_01_top_left";
    left.friction = 0.3;
    left.polys.push_back(box(0, 0, kPhysInnerLeft - kLeftWallX, kWallH));
    bodies.push_back(left);
    Body right;
    right.name = "map_01_top_right";
    right.friction = 0.3;
    right.polys.push_back(box(kPhysInnerRight - kRightWallX, 0, kDesignW - kRightWallX, kWallH));
    bodies.push_back(right);
    // Main-menu ground: a slab whose top is the walking surface, with a low stone lip at each end so the
    // pile of toy pieces does not slide off the screen at once.
    Body menu;
    menu.name = "bg_firstpagepng";
    menu.friction = 0.7;
    menu.polys.push_back(box(0, 0, kDesignW, kMenuGroundTop));
    menu.polys.push_back({{{0, kMenuGroundTop}, {34, kMenuGroundTop}, {20, 58}, {0, 58}}});
    menu.polys.push_back(
        {{{kDesignW - 34, kMenuGroundTop}, {kDesignW, kMenuGroundTop}, {kDesignW, 58}, {kDesignW - 20, 58}}});
    bodies.push_back(menu);

    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n  <key>bodies</key>\n  <dict>\n";
    for (const auto& b : bodies) s += bodyXml(b);
    s += "  </dict>\n  <key>metadata</key>\n  <dict>\n    <key>format</key><integer>1</integer>\n"
         "    <key>ptm_ratio</key><real>32</real>\n  </dict>\n</dict>\n</plist>\n";
    return writeText(outDir + "/newboxes.plist", s);
}

}  // namespace assetgen
