/*
 * Turns piece types and plain numbers into the geometry, points and row decisions of the stack.
 * One layout table feeds both the fixture centres and the sprite offsets, so what is drawn and
 * what collides follow the same cube order, and the split table relies on that order too. Row
 * search runs in two steps: cube heights are gathered into bands, then the bands are tested for a
 * full row. No function here keeps state between calls.
 */
#include "play/PieceRules.h"

#include <box2d/box2d.h>

#include <cmath>
#include <cstdlib>

namespace plonko {

namespace {

const std::array<CubeCell, 4> kNoLayout = {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}};

// Indexed by type - 1. Reordering the cubes of a piece also changes which cube splitCube names.
const std::array<std::array<CubeCell, 4>, 7> kLayouts = {{
    {{{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}}},  // 1 square
    {{{0, -1.5f}, {0, -0.5f}, {0, 0.5f}, {0, 1.5f}}},                // 2 bar, vertical
    {{{0, -0.5f}, {-1, -0.5f}, {0, 0.5f}, {1, 0.5f}}},               // 3 S
    {{{0, -0.5f}, {1, -0.5f}, {-1, 0.5f}, {0, 0.5f}}},               // 4 Z
    {{{0, -0.5f}, {-1, -0.5f}, {1, -0.5f}, {0, 0.5f}}},              // 5 T
    {{{-0.5f, 0}, {-0.5f, -1}, {0.5f, -1}, {-0.5f, 1}}},             // 6 L
    {{{0.5f, 0}, {-0.5f, -1}, {0.5f, -1}, {0.5f, 1}}},               // 7 J
}};

// Guide-line widths: {even direction, odd direction}.
const int kWidths[7][2] = {{2, 2}, {1, 4}, {3, 2}, {3, 2}, {3, 2}, {2, 3}, {2, 3}};

const int kRowBase[4] = {8, 20, 38, 60};

}  // namespace

const std::array<CubeCell, 4>& cubeLayout(int type) { return isPieceType(type) ? kLayouts[type - 1] : kNoLayout; }

int widthInCubes(int type, int direction) {
    // Other types give 0, which also guards the table lookup below.
    if (!isPieceType(type)) return 0;
    return kWidths[type - 1][(direction & 1) ? 1 : 0];
}

void fixtureCentre(int type, int i, float s, float* mx, float* my) {
    const CubeCell& c = cubeLayout(type)[i & 3];
    // Zero for the 60-point cube. For s = 30 it is 0.5 m, so a cell at x = 0.5 lands at 15 / 32 -
    // 0.5 = -0.03125 m.
    const float corr = (60.0f - s) / 60.0f;
    *mx = s * c.x / kPtm - corr;
    *my = s * c.y / kPtm - corr;
}

void cubeSpriteOffset(int type, int i, float s, float* px, float* py) {
    const CubeCell& c = cubeLayout(type)[i & 3];
    *px = s * (c.x + 0.5f);
    *py = s * (c.y + 0.5f);
}

float pieceDensity(int densitySetting) {
    const int d = densitySetting * 15;
    // Settings 0 and 1 both give 15; setting 2 gives 30.
    return d >= 16 ? static_cast<float>(d) : 15.0f;
}

void addCubeFixtures(b2Body* body, int type, float s, float density, std::array<b2Fixture*, 4>& out) {
    for (int i = 0; i < 4; ++i) {
        float mx = 0, my = 0;
        fixtureCentre(type, i, s, &mx, &my);
        b2PolygonShape box;
        // SetAsBox takes half extents in metres: s / 2 / 32 is s / 64, or 0.9375 for a 60-point
        // cube.
        box.SetAsBox(s / 64.0f, s / 64.0f, b2Vec2(mx, my), 0.0f);
        b2FixtureDef fd;
        fd.shape = &box;
        fd.density = density;
        fd.friction = kCubeFriction;
        fd.restitution = 0.0f;
        fd.isSensor = false;
        // Box2D clones the shape, so the local box may go out of scope.
        out[i] = body->CreateFixture(&fd);
    }
}

int rowBasePoints(int rows) {
    if (rows <= 0) return 0;
    return kRowBase[(rows > 4 ? 4 : rows) - 1];
}

int rowPoints(int rows, int combo) {
    int base = rowBasePoints(rows);
    // Two rows at combo 3: 20 + 2 x 20 x 1.5 = 80.
    if (combo > 1) base = static_cast<int>(base + (combo - 1) * base * 1.5);
    return base;
}

int placementPoints(float rotationDegrees) {
    // The fraction is dropped first: 95.9 becomes 95, remainder 5, for 2 points, while 84.9
    // becomes 84 and earns 1.
    const int a = std::abs(static_cast<int>(rotationDegrees));
    return (a <= 5 || a % 90 < 6 || a % 90 > 84) ? 2 : 1;
}

int splitCube(int type, const std::array<bool, 4>& c) {
    int visible = c[0] + c[1] + c[2] + c[3];
    if (visible < 2) return -1;
    switch (type) {
        case 2:
            // An end cube of the bar is cut off once its neighbour is gone. With only cubes 0 and
            // 3 left, this test wins and 3 is returned.
            if (c[3] && !c[2] && (c[0] || c[1])) return 3;
            if (c[0] && !c[1] && (c[2] || c[3])) return 0;
            return -1;
        case 3: return (!c[0] && !c[2] && c[1] && c[3]) ? 3 : -1;
        case 4: return (!c[0] && !c[3] && c[1] && c[2]) ? 2 : -1;
        case 5: return (!c[0] && !c[3] && c[1] && c[2]) ? 1 : -1;
        case 6:
        case 7: return (c[1] && c[3] && !c[0]) ? 3 : -1;
        default: return -1;
    }
}

// Exactly 1800 degrees still counts.
bool countsForRows(float rotationDegrees) { return !(std::fabs(rotationDegrees / 90.0f) > 20.0f); }

std::vector<RowBand> gatherRows(const std::vector<CubeSample>& samples) {
    std::vector<RowBand> rows;
    for (int i = 0; i < static_cast<int>(samples.size()); ++i) {
        const float y = samples[i].y;
        bool joined = false;
        for (RowBand& r : rows) {
            // No break here: with heights 100, 120 and 110, the third cube joins both earlier
            // rows. A gap of exactly 14 does not join.
            if (std::fabs(r.refY - y) < kRowBand) {
                r.members.push_back(i);
                joined = true;
            }
        }
        if (!joined) rows.push_back(RowBand{y, {i}});
    }
    return rows;
}

bool anyFullRow(const std::vector<RowBand>& rows) {
    for (const RowBand& r : rows)
        if (static_cast<int>(r.members.size()) >= kRowLength) return true;
    return false;
}

bool stackAtRest(const std::vector<float>& vy, bool lastIsFalling) {
    const size_t n = vy.size();
    if (n <= 1) return true;
    for (size_t i = 0; i < n; ++i) {
        const bool controlled = lastIsFalling && i + 1 == n;
        if (controlled) {
            // Signed on purpose: a piece falling at -2 m/s passes.
            if (vy[i] > 1.0f) return false;
        } else if (std::fabs(vy[i]) > 0.1f) {
            return false;
        }
    }
    return true;
}

}  // namespace plonko
