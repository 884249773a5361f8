// The rules of the stack that do not need a scene: piece layouts and fixtures, the row
// bands, points, the split table and the rest test.
//
// Everything here works on plain numbers and a bare b2World so that the play scene, the
// main-menu toy, the autoplay bot, the tests and the benchmarks share one definition of
// "what a piece is" and "what a row is". Positions are engine points unless a name says
// metres; the world uses 32 points per metre.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class b2Body;
class b2Fixture;

namespace plonko {

constexpr float kPtm = 32.0f;             // points per metre
constexpr float kPlayCubeSize = 60.0f;    // cube edge in the play scene
constexpr float kMenuCubeSize = 30.0f;    // cube edge in the main-menu toy
constexpr int kRowLength = 8;             // cubes in a full row (container width)
constexpr float kRowBand = 14.0f;         // points: cubes closer than this share a row
constexpr float kFallSpeed = 2.0f;        // m/s, base fall speed of the falling piece
constexpr float kLandedDensity = 500.0f;  // density of a piece's cubes after landing
constexpr float kCubeFriction = 0.7f;

// Piece types that are playing pieces (four cubes on one dynamic body).
inline bool isPieceType(int type) { return type >= 1 && type <= 7; }
// Static container parts: lid, floor, menu ground, the two top-corner blocks.
inline bool isStaticType(int type) { return type == -1 || type == 0 || type == 9 || type == 15 || type == 16; }

struct CubeCell {
    float x, y;  // cube centre in cube units, relative to the body origin
};

// Cube centres of a piece type 1-7, cubes 0 to 3 in order. Other types: all zero.
const std::array<CubeCell, 4>& cubeLayout(int type);

// Width of the guide line under a piece, in cubes, for its quarter-turn direction.
int widthInCubes(int type, int direction);

// Fixture centre of cube i in metres for a cube edge `cubeSize` (60 in play, 30 in the menu).
// The correction term keeps the small menu cubes on the body origin of the big ones.
void fixtureCentre(int type, int i, float cubeSize, float* mx, float* my);
// Position of cube sprite i in the piece node's coordinates (origin bottom left of the node).
void cubeSpriteOffset(int type, int i, float cubeSize, float* px, float* py);

// Density of a piece's cubes from the density setting (save ID 12): 15, or 15 x setting when
// that reaches 16.
float pieceDensity(int densitySetting);

// Adds the four box fixtures of a piece to `body` (friction 0.7, no restitution, default
// filter). `out` receives fixture i of cube i.
void addCubeFixtures(b2Body* body, int type, float cubeSize, float density, std::array<b2Fixture*, 4>& out);

// Row points for the number of rows of one clear pass (before the combo): 8, 20, 38, 60.
int rowBasePoints(int rows);
// Row points of a pass with `combo` = the combo count after this pass was counted (1 for the
// first pass after a landing): base + (combo - 1) x base x 1.5, truncated.
int rowPoints(int rows, int combo);

// Placement points of a landed piece from its node rotation in degrees: 2 when it rests
// within 6 degrees of a quarter turn, otherwise 1.
int placementPoints(float rotationDegrees);

// The cube that falls apart from a piece of `type` whose cubes are `present`, or -1.
int splitCube(int type, const std::array<bool, 4>& present);

// One visible cube offered to the row search: an opaque owner index (the caller's piece),
// the cube index and the cube centre's scene y.
struct CubeSample {
    int piece;
    int cube;
    float y;
};

// A candidate row: the height of the cube that opened it and the indices (into the sample
// list) of its members. A sample may be a member of several candidate rows.
struct RowBand {
    float refY;
    std::vector<int> members;
};

// Groups samples into candidate rows in sample order: a cube joins every row whose reference
// height is closer than 14 points; when it joins none it opens a new row.
std::vector<RowBand> gatherRows(const std::vector<CubeSample>& samples);
// Whether a piece with this node rotation (degrees) is offered to the row search at all:
// only a piece turned by more than 20 quarter turns in total is left out.
bool countsForRows(float rotationDegrees);
// True when some candidate row holds a full row (8 cubes or more).
bool anyFullRow(const std::vector<RowBand>& rows);

// The rest test of the stack, given the vertical velocities (m/s) of the pieces in list order.
// Every piece but the one still under control must be within 0.1 m/s; the controlled piece
// (when `lastIsFalling`) only must not rise faster than 1 m/s. An empty or single-piece list
// is at rest.
bool stackAtRest(const std::vector<float>& vy, bool lastIsFalling);

// Container geometry used by the play scene and by tests that build a world without a scene.
// The inside spans x in [kInnerLeft, kInnerRight], the floor top is at oy + kFloorTop.
constexpr float kInnerLeft = 120.0f;
constexpr float kInnerRight = 600.0f;
constexpr float kFloorTop = 120.0f;

}  // namespace plonko
