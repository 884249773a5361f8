// Stack rules on a bare Box2D world: piece fixtures, row bands, points and splitting.
#include "play/PieceRules.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace plonko;

namespace {

// A container like the play scene's: floor top at y = 120 points, walls at x = 120 and 600.
struct Field {
    std::unique_ptr<b2World> world = std::make_unique<b2World>(b2Vec2(0, -6));
    struct Piece {
        b2Body* body;
        int type;
        std::array<b2Fixture*, 4> fixtures;
        std::array<bool, 4> present{true, true, true, true};
    };
    std::vector<Piece> pieces;

    Field() {
        world->SetContinuousPhysics(true);
        b2BodyDef bd;
        b2Body* ground = world->CreateBody(&bd);
        b2PolygonShape box;
        box.SetAsBox(400 / kPtm, 60 / kPtm, b2Vec2(360 / kPtm, 60 / kPtm), 0);  // floor 0..120
        ground->CreateFixture(&box, 0);
        box.SetAsBox(60 / kPtm, 640 / kPtm, b2Vec2(60 / kPtm, 640 / kPtm), 0);  // left wall to x=120
        ground->CreateFixture(&box, 0);
        box.SetAsBox(60 / kPtm, 640 / kPtm, b2Vec2(660 / kPtm, 640 / kPtm), 0);  // right wall from x=600
        ground->CreateFixture(&box, 0);
    }

    // Places a landed piece (free rotation) at a node position in points, angle in degrees.
    Piece& add(int type, float x, float y, float degrees = 0) {
        b2BodyDef bd;
        bd.type = b2_dynamicBody;
        bd.position.Set(x / kPtm, y / kPtm);
        bd.angle = degrees * b2_pi / 180.0f;
        Piece p{world->CreateBody(&bd), type, {}};
        addCubeFixtures(p.body, type, kPlayCubeSize, 15.0f, p.fixtures);
        pieces.push_back(p);
        return pieces.back();
    }

    // Steps at 1/60 s until every piece is within the rest test; returns the frames taken.
    int settle(int maxFrames = 600) {
        for (int f = 1; f <= maxFrames; ++f) {
            world->Step(1.0f / 60.0f, 20, 30);
            std::vector<float> vy;
            for (auto& p : pieces) vy.push_back(p.body->GetLinearVelocity().y);
            if (f > 5 && stackAtRest(vy, false)) return f;
        }
        return -1;
    }

    std::vector<CubeSample> samples() const {
        std::vector<CubeSample> out;
        for (int pi = 0; pi < static_cast<int>(pieces.size()); ++pi) {
            const Piece& p = pieces[pi];
            for (int c = 0; c < 4; ++c) {
                if (!p.present[c]) continue;
                float mx, my;
                fixtureCentre(p.type, c, kPlayCubeSize, &mx, &my);
                b2Vec2 w = p.body->GetWorldPoint(b2Vec2(mx, my));
                out.push_back({pi, c, w.y * kPtm});
            }
        }
        return out;
    }
};

std::vector<CubeSample> atHeights(const std::vector<float>& ys) {
    std::vector<CubeSample> s;
    for (size_t i = 0; i < ys.size(); ++i) s.push_back({static_cast<int>(i), 0, ys[i]});
    return s;
}

}  // namespace

TEST(PieceLayout, FixturesAndSpritesDescribeTheSameCubes) {
    for (int type = 1; type <= 7; ++type) {
        SCOPED_TRACE(type);
        for (float s : {kPlayCubeSize, kMenuCubeSize}) {
            b2World world(b2Vec2(0, -6));
            b2BodyDef bd;
            bd.type = b2_dynamicBody;
            b2Body* body = world.CreateBody(&bd);
            std::array<b2Fixture*, 4> fx{};
            addCubeFixtures(body, type, s, 15.0f, fx);
            for (int i = 0; i < 4; ++i) {
                ASSERT_NE(fx[i], nullptr);
                float px, py;
                cubeSpriteOffset(type, i, s, &px, &py);
                // The node's anchor is its centre (a 60-point picture), so a cube sprite at
                // (px, py) in node space sits at (px - 30, py - 30) from the body origin.
                b2Vec2 c = static_cast<b2PolygonShape*>(fx[i]->GetShape())->m_centroid;
                if (s == kPlayCubeSize) {
                    EXPECT_NEAR(c.x * kPtm, px - 30, 1e-3);
                    EXPECT_NEAR(c.y * kPtm, py - 30, 1e-3);
                } else {
                    // Menu cubes: half the size, shifted by the half-metre correction.
                    EXPECT_NEAR(c.x, s * cubeLayout(type)[i].x / kPtm - 0.5f, 1e-5);
                }
                EXPECT_FLOAT_EQ(fx[i]->GetFriction(), 0.7f);
                EXPECT_FLOAT_EQ(fx[i]->GetRestitution(), 0.0f);
                EXPECT_EQ(fx[i]->GetFilterData().maskBits, 0xFFFF);
            }
            // Four non-overlapping squares of edge s: the mass is 4 s^2 x density.
            EXPECT_NEAR(body->GetMass(), 4 * (s / kPtm) * (s / kPtm) * 15.0f, 1e-3);
        }
    }
}

TEST(PieceLayout, GuideWidthsFollowTheDirection) {
    struct Case {
        int type, even, odd;
    } cases[] = {{1, 2, 2}, {2, 1, 4}, {3, 3, 2}, {4, 3, 2}, {5, 3, 2}, {6, 2, 3}, {7, 2, 3}};
    for (auto c : cases) {
        EXPECT_EQ(widthInCubes(c.type, 0), c.even) << c.type;
        EXPECT_EQ(widthInCubes(c.type, 2), c.even) << c.type;
        EXPECT_EQ(widthInCubes(c.type, 1), c.odd) << c.type;
        EXPECT_EQ(widthInCubes(c.type, 3), c.odd) << c.type;
    }
}

TEST(PieceLayout, DensityFollowsTheSetting) {
    EXPECT_FLOAT_EQ(pieceDensity(0), 15.0f);
    EXPECT_FLOAT_EQ(pieceDensity(1), 15.0f);  // 15 x 1 is below 16
    EXPECT_FLOAT_EQ(pieceDensity(2), 30.0f);
    EXPECT_FLOAT_EQ(pieceDensity(50), 750.0f);  // the first-run default
}

TEST(RowBands, EightCubesWithinTheBandAreAFullRowAndANinthHigherStaysOut) {
    // Heights wander up to 13 points around the first cube; the ninth is 20 points higher.
    auto rows = gatherRows(atHeights({150, 160, 145, 163, 137.5f, 150, 155, 141, 170}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].members.size(), 8u);
    EXPECT_FLOAT_EQ(rows[0].refY, 150);
    EXPECT_EQ(rows[1].members, std::vector<int>{8});
    EXPECT_TRUE(anyFullRow(rows));
    // Seven in the band is not a row.
    EXPECT_FALSE(anyFullRow(gatherRows(atHeights({150, 151, 152, 153, 154, 155, 156, 190}))));
}

TEST(RowBands, TheBandIsStrictlyUnderFourteenPoints) {
    auto rows = gatherRows(atHeights({100, 114, 86}));
    EXPECT_EQ(rows.size(), 3u);  // 14 away opens its own row on either side
}

TEST(RowBands, ACubeBetweenTwoRowsBelongsToBoth) {
    // Rows open at 100 and 120; a cube at 110 is within 14 of both.
    auto rows = gatherRows(atHeights({100, 120, 110}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].members, (std::vector<int>{0, 2}));
    EXPECT_EQ(rows[1].members, (std::vector<int>{1, 2}));
}

TEST(Points, RowPointsWithCombo) {
    struct Case {
        int rows, combo, points;
    } cases[] = {
        {1, 1, 8},  {2, 1, 20}, {3, 1, 38}, {4, 1, 60}, {6, 1, 60}, {2, 2, 50},  // 20 + 20 x 1.5
        {1, 2, 20},                                                              // 8 + 12
        {1, 3, 32},                                                              // 8 + 2 x 8 x 1.5
        {3, 2, 95},                                                              // 38 + 57
        {0, 1, 0},
    };
    for (auto c : cases) EXPECT_EQ(rowPoints(c.rows, c.combo), c.points) << c.rows << " rows, combo " << c.combo;
}

TEST(Points, PlacementRewardsSquareRests) {
    struct Case {
        float deg;
        int points;
    } cases[] = {
        {0, 2},  {3, 2},  {-3, 2},  {5.9f, 2},  {6, 1},  {40, 1},  {84.9f, 1}, {85, 2},
        {88, 2}, {90, 2}, {-88, 2}, {95.5f, 2}, {96, 1}, {180, 2}, {-270, 2},  {400, 1},
    };
    for (auto c : cases) EXPECT_EQ(placementPoints(c.deg), c.points) << c.deg;
}

TEST(Splitting, TheTableOfLooseCubes) {
    using P = std::array<bool, 4>;
    struct Case {
        int type;
        P present;
        int split;
    } cases[] =
        {
            {2, {true, false, true, true}, 0},  // bar lost cube 1: bottom cube falls off
            {2, {true, true, false, true}, 3},  // bar lost cube 2: top cube falls off
            {2, {false, true, false, true}, 3},
            {2, {true, false, false, true}, 3},  // both ends loose: the top one goes first
            {2, {true, true, true, false}, -1},
            {2, {false, false, true, true}, -1},
            {3, {false, true, false, true}, 3},
            {3, {false, true, true, true}, -1},
            {4, {false, true, true, false}, 2},
            {5, {false, true, true, false}, 1},
            {5, {false, true, true, true}, -1},
            {6, {false, true, false, true}, 3},
            {7, {false, true, true, true}, 3},
            {6, {true, true, false, true}, -1},
            {1, {true, false, false, true}, -1},   // a square never splits
            {2, {false, false, false, true}, -1},  // one cube left: nothing to split
        };
    for (auto c : cases)
        EXPECT_EQ(splitCube(c.type, c.present), c.split)
            << "type " << c.type << " cubes " << c.present[0] << c.present[1] << c.present[2] << c.present[3];
}

TEST(RestTest, TheFallingPieceOnlyMustNotRise) {
    EXPECT_TRUE(stackAtRest({}, true));
    EXPECT_TRUE(stackAtRest({-5.0f}, true));
    EXPECT_TRUE(stackAtRest({0.05f, -0.1f, -2.0f}, true));  // falling piece moving down
    EXPECT_FALSE(stackAtRest({0.05f, -0.1f, 1.5f}, true));  // pushed up fast
    EXPECT_FALSE(stackAtRest({0.0f, -0.2f, -2.0f}, true));  // a stack piece still sliding
    EXPECT_FALSE(stackAtRest({0.0f, -2.0f}, false));        // a landed last piece counts fully
}

TEST(RotationFilter, OnlyTwentyQuarterTurnsLeaveAPieceOut) {
    EXPECT_TRUE(countsForRows(0));
    EXPECT_TRUE(countsForRows(45));
    EXPECT_TRUE(countsForRows(-1800));
    EXPECT_FALSE(countsForRows(1801));
    EXPECT_FALSE(countsForRows(-1900));
}

TEST(StackOnBox2D, FourSquaresSettleIntoTwoFullRows) {
    Field f;
    for (int i = 0; i < 4; ++i) f.add(1, 180 + 120 * i, 190);  // cubes on the grid, just above the floor
    const int frames = f.settle();
    ASSERT_GT(frames, 0) << "the stack never came to rest";
    auto rows = gatherRows(f.samples());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].members.size(), 8u);
    EXPECT_EQ(rows[1].members.size(), 8u);
    EXPECT_NEAR(rows[0].refY, 150, 2);
    EXPECT_NEAR(rows[1].refY, 210, 2);
}

TEST(StackOnBox2D, AFallingStackIsNotAtRest) {
    Field f;
    for (int i = 0; i < 4; ++i) f.add(1, 180 + 120 * i, 400);
    f.world->Step(1.0f / 60.0f, 20, 30);
    for (int i = 0; i < 20; ++i) f.world->Step(1.0f / 60.0f, 20, 30);
    std::vector<float> vy;
    for (auto& p : f.pieces) vy.push_back(p.body->GetLinearVelocity().y);
    EXPECT_FALSE(stackAtRest(vy, false));
    ASSERT_GT(f.settle(), 0);
}
