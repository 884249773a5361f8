// The play scene on the headless host: stacks laid out by hand, rows, points, splitting,
// control and the piece lifecycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "config/ConfigHelper.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scene.h"
#include "GameWorld.h"
#include "hosts/headless/HeadlessHost.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "engine/base/Report.h"
#include "play/AutoPlayer.h"
#include "play/HelloWorld.h"
#include "play/PlayReport.h"
#include "play/PieceRules.h"

using engine::Vec2;
using K = engine::EventKeyboard::KeyCode;

namespace {

constexpr float kDt = 1.0f / 60.0f;

// The picture a draw was made from: a frame name, or the file name of a picture file.
std::string drawnPicture(const engine::DrawRecord& d) {
    const size_t slash = d.frameName.rfind('/');
    return slash == std::string::npos ? d.frameName : d.frameName.substr(slash + 1);
}

class PlayScene : public ::testing::Test, protected testsupport::GameWorld {
protected:
    // Every start is a fresh world: the last one's host and data directory go first.
    void start(int level, int height = 1280) {
        testsupport::closeGameWorld(*this);
        windowHeight = height;
        ASSERT_TRUE(testsupport::openGameWorld(*this, "play", 7));
        save = Singleton<SaveHelper>::GetInstance();
        save->currentLevel = level;
        plonko::resetPlayReport();
        HelloWorld::setTutorialSkipped(true);
        HelloWorld::setClockReseeding(false);
        engine::Scene* scene = HelloWorld::createScene();
        ASSERT_NE(scene, nullptr);
        host->runScene(scene);
        game = dynamic_cast<HelloWorld*>(scene->getChildren().front());
        ASSERT_NE(game, nullptr);
        const auto& levels = Singleton<ConfigHelper>::GetInstance()->levelTable;
        factor = level <= static_cast<int>(levels.size()) ? levels[level - 1].score_modulus : 1.0f;
    }
    void TearDown() override {
        testsupport::closeGameWorld(*this);
        HelloWorld::setTutorialSkipped(false);
    }

    // A single cube whose centre is at (x, y): a square with three cubes taken away.
    Ball* cube(float x, float y, int colour = 0) {
        Ball* b = game->placePiece(1, colour, Vec2(x + 30, y + 30), 0);
        for (int i = 1; i < 4; ++i) b->removeCube(i);
        return b;
    }
    // A row of eight single cubes over the whole container at height y.
    void row(float y, int colour = 0) {
        for (int c = 0; c < 8; ++c) cube(game->getInnerLeft() + 30 + 60 * c, y, colour);
    }
    float floorY() const { return game->getFloorTop(); }
    int points(int base) const { return static_cast<int>(static_cast<float>(base) * factor); }
    // Runs the scene's own update without the scheduler (no spawning, no effects).
    void frames(int n) {
        for (int i = 0; i < n; ++i) game->update(kDt);
    }
    void settle(int limit = 600) {
        for (int i = 0; i < limit && !game->isStackAtRest(); ++i) game->update(kDt);
    }
    int presentCubes() const {
        int n = 0;
        for (Ball* b : game->getBalls()) n += b->presentCount();
        return n;
    }
    // Starts the frame update and waits for the first falling piece.
    Ball* firstPiece() {
        host->step(60 + 25);
        return game->getFallingPiece();
    }
    Vec2 view(const Vec2& scenePoint) {
        return engine::Director::getInstance()->convertToUI(game->convertToWorldSpace(scenePoint));
    }
    Vec2 areaPoint() {
        const engine::Rect r = game->getPlayArea()->getBoundingBox();
        return view(Vec2(game->getVisible().width / 2, std::max(r.getMidY(), game->getOy() + 500)));
    }

    SaveHelper* save = nullptr;
    HelloWorld* game = nullptr;
    float factor = 1.0f;
};

// ---- rows and points ----

TEST_F(PlayScene, ABandOfEightClearsAndANinthTwentyPointsHigherStays) {
    start(1);
    const float y = floorY() + 30;
    const float ys[8] = {0, 5, -6, 13, -13, 2, 9, -3};
    for (int c = 0; c < 8; ++c) cube(game->getInnerLeft() + 30 + 60 * c, y + ys[c]);
    Ball* ninth = cube(game->getInnerLeft() + 30, y + 20);
    game->checkClear();
    ASSERT_TRUE(game->isClearing());
    game->clearPass();
    EXPECT_EQ(presentCubes(), 1);
    EXPECT_TRUE(ninth->isCubePresent(0));
    EXPECT_EQ(game->rowsCleared.getInt(), 1);
    EXPECT_EQ(game->score.getInt(), points(8));
}

TEST_F(PlayScene, TheContainerHoldsARowOfEightDroppedCubes) {
    start(1);
    // Box2D keeps a 0.32-point skin around every polygon, so eight 60-point cubes need
    // about 485 points; a container of exactly 480 leaves the last cube on top.
    EXPECT_GE(game->getInnerRight() - game->getInnerLeft(), 485.0f) << "container outlines too narrow";
    for (int c = 0; c < 8; ++c) {
        Ball* b = cube(game->getInnerLeft() + 30.4f + 60.65f * c, floorY() + 45);
        b->getBody()->SetLinearVelocity(b2Vec2(0, -1));
        for (int i = 0; i < 90; ++i) game->update(kDt);
    }
    settle();
    frames(2);
    EXPECT_EQ(game->rowsCleared.getInt(), 1);
}

TEST_F(PlayScene, SevenCubesAreNotARow) {
    start(1);
    for (int c = 0; c < 7; ++c) cube(game->getInnerLeft() + 30 + 60 * c, floorY() + 30);
    game->checkClear();
    EXPECT_FALSE(game->isClearing());
}

TEST_F(PlayScene, ACubeInTwoBandsIsClearedAndCountedOnce) {
    start(1);
    save->saveDailyTag(1, 0, "rm_block_red");
    save->saveDaily(1, 0, 0);
    const float a = floorY() + 100, b = a + 20;
    const float left = game->getInnerLeft() + 30;
    for (int c = 0; c < 7; ++c) cube(left + 60 * c, a);      // opens row A
    for (int c = 0; c < 7; ++c) cube(left + 60 * c + 1, b);  // opens row B (20 above)
    Ball* shared = cube(left + 60 * 7, a + 10);              // within 14 of both
    shared->setCoin(0, true);
    game->checkClear();
    ASSERT_EQ(game->getRemoveLists().size(), 2u);
    EXPECT_EQ(game->getRemoveLists()[0].objs.size(), 8u);
    EXPECT_EQ(game->getRemoveLists()[1].objs.size(), 8u);
    game->clearPass();
    EXPECT_EQ(presentCubes(), 0);
    EXPECT_EQ(save->loadDaily(1, 0), 15);     // 15 red cubes, not 16
    EXPECT_EQ(game->luckyCoins.getInt(), 1);  // the coin cube counts once
    EXPECT_EQ(game->rowsCleared.getInt(), 2);
    EXPECT_EQ(game->score.getInt(), points(20));
}

TEST_F(PlayScene, ComboOfTheSecondPassScoresFiftyTimesTheFactor) {
    start(2);  // a level whose factor is not 1
    ASSERT_NE(factor, 1.0f);
    row(floorY() + 30);
    row(floorY() + 90);
    game->checkClear();
    game->clearPass();
    EXPECT_EQ(game->score.getInt(), points(20));
    row(floorY() + 30);
    row(floorY() + 90);
    game->checkClear();
    game->clearPass();
    EXPECT_EQ(game->combo.getInt(), 2);
    EXPECT_EQ(game->score.getInt(), points(20) + points(50));
}

TEST_F(PlayScene, PlacementPointsFollowTheRestingAngle) {
    start(2);
    struct Case {
        float degrees;
        int points;
    } cases[] = {{3, 2}, {40, 1}, {88, 2}};
    int expected = 0;
    for (auto c : cases) {
        Ball* p = game->placePiece(1, 0, Vec2(360, floorY() + 400), c.degrees);
        p->setIsAddScore(false);
        p->update(0);
        game->getScoreByBall();
        expected += points(c.points);
        EXPECT_EQ(game->score.getInt(), expected) << c.degrees << " degrees";
        EXPECT_TRUE(p->getIsAddScore());
        game->getScoreByBall();  // given once
        EXPECT_EQ(game->score.getInt(), expected);
    }
}

TEST_F(PlayScene, SplitRulesLeaveALooseCubeInPlace) {
    start(1);
    struct Case {
        int type;
        std::vector<int> removed;
        int split;
    } cases[] = {
        {2, {1}, 0}, {2, {2}, 3},    {3, {0, 2}, 3},  {4, {0, 3}, 2}, {5, {0, 3}, 1},
        {6, {0}, 3}, {7, {0, 2}, 3}, {1, {0, 3}, -1}, {2, {3}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Ball* p = game->placePiece(c.type, 1, Vec2(360, floorY() + 500), 0);
        for (int i : c.removed) p->removeCube(i);
        const std::vector<Ball*> before = game->getBalls();
        const Vec2 where = c.split >= 0 ? p->cubeWorldPosition(c.split) : Vec2();
        game->checkBlank();
        if (c.split < 0) {
            EXPECT_EQ(game->getBalls().size(), before.size());
        } else {
            ASSERT_EQ(game->getBalls().size(), before.size() + 1);
            EXPECT_FALSE(p->isCubePresent(c.split));
            Ball* loose = nullptr;
            for (Ball* b : game->getBalls())
                if (std::find(before.begin(), before.end(), b) == before.end()) loose = b;
            ASSERT_NE(loose, nullptr);
            // The new piece goes just before the last one.
            EXPECT_EQ(game->getBalls()[game->getBalls().size() - 2], loose);
            EXPECT_EQ(loose->presentCount(), 1);
            EXPECT_TRUE(loose->isCubePresent(c.split));
            EXPECT_NEAR(loose->cubeWorldPosition(c.split).x, where.x, 0.01);
            EXPECT_NEAR(loose->cubeWorldPosition(c.split).y, where.y, 0.01);
            EXPECT_FALSE(loose->getBody()->IsFixedRotation());
        }
        // Clear the field for the next case.
        for (Ball* b : std::vector<Ball*>(game->getBalls()))
            for (int i = 0; i < 4; ++i) b->removeCube(i);
        game->checkRemove(nullptr);
        ASSERT_TRUE(game->getBalls().empty());
    }
}

TEST_F(PlayScene, RowsWaitUntilTheStackIsAtRest) {
    start(1);
    for (int c = 0; c < 4; ++c) game->placePiece(1, 2, Vec2(game->getInnerLeft() + 60 + 120 * c, floorY() + 60), 0);
    Ball* dropping = cube(game->getInnerLeft() + 90, floorY() + 500);
    dropping->getBody()->SetLinearVelocity(b2Vec2(0, -1.0f));  // already on its way down
    frames(3);
    EXPECT_FALSE(game->isStackAtRest());
    EXPECT_EQ(presentCubes(), 17);  // nothing cleared while a cube is still falling
    settle();
    frames(2);
    EXPECT_EQ(game->rowsCleared.getInt(), 2);
    EXPECT_TRUE(dropping->isCubePresent(0) || game->getBalls().size() <= 1);
}

TEST_F(PlayScene, AThreeToTwoScreenShrinksTheField) {
    struct Case {
        int height;
        float scale;
    } cases[] = {{1080, 0.8f}, {1280, 1.0f}, {1440, 1.0f}};
    for (auto c : cases) {
        start(1, c.height);
        EXPECT_FLOAT_EQ(game->getScale(), c.scale) << c.height;
        EXPECT_FLOAT_EQ(game->getOy(), game->getVisible().height - 1280) << c.height;
    }
}

// ---- pieces ----

// Lucky coins are drawn per cube at creation: luckycoin_prob is a chance in percent and
// luckycoin_eachmax caps the coins of one piece. Menu pieces use the small cubes, never coins.
TEST_F(PlayScene, LuckyCoinsFollowTheLevelsChanceAndCapAndMenuPiecesHaveNone) {
    start(1);
    auto& level = Singleton<ConfigHelper>::GetInstance()->levelTable.at(0);
    const _JsonLevelItem saved = level;
    struct Case {
        int prob, cap;
        bool inPlay;
        int minCoins, maxCoins;  // per piece
        int minTotal;            // over the 20 pieces
    } cases[] = {
        {0, 4, true, 0, 0, 0},    {100, 0, true, 0, 0, 0},
        {100, 2, true, 2, 2, 40}, {100, 4, true, 3, 4, 78},  // a cube misses only when the draw gives exactly 1000
        {50, 1, true, 0, 1, 6},                              // about half the pieces carry their one coin
        {100, 4, false, 0, 0, 0},                            // the menu toy
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "prob " << c.prob << " cap " << c.cap << (c.inPlay ? "" : " menu"));
        level.luckycoin_prob = c.prob;
        level.luckycoin_eachmax = c.cap;
        save->isInPlay = c.inPlay;
        int total = 0;
        for (int n = 0; n < 20; ++n) {
            Ball* p = Ball::create(game, 1 + n % 7, Vec2(360, 700), n % 5);
            ASSERT_NE(p, nullptr);
            int flags = 0;
            for (int i = 0; i < 4; ++i) {
                flags += p->isCoin(i);
                const std::string want = Ball::cubeFrame(n % 5, p->isCoin(i), !c.inPlay);
                EXPECT_EQ(p->getCube(i)->getDisplayName(), want) << "cube " << i;
            }
            EXPECT_EQ(p->getMoneyCount(), flags);
            EXPECT_GE(flags, c.minCoins);
            EXPECT_LE(flags, c.maxCoins);
            total += flags;
            EXPECT_FLOAT_EQ(p->getCubeSize(), c.inPlay ? 60.0f : 30.0f);
            const auto* box = dynamic_cast<const b2PolygonShape*>(p->getFixture(0)->GetShape());
            ASSERT_NE(box, nullptr);
            EXPECT_NEAR(box->m_vertices[2].x - box->m_vertices[0].x, p->getCubeSize() / 32.0f, 1e-4f);
            game->getWorld()->DestroyBody(p->getBody());
        }
        EXPECT_GE(total, c.minTotal);
    }
    save->isInPlay = true;
    level = saved;
}

// The side arrows mark the side zones but stay hidden; the undo and give-up buttons fade in
// beside them and stay on screen.
TEST_F(PlayScene, TheSideArrowsStayHiddenWhileTheButtonsBesideThemShow) {
    start(1);
    ASSERT_NE(firstPiece(), nullptr);
    host->step(30);  // well past the fade-in
    ASSERT_NE(game->getLeftArrow(), nullptr);
    ASSERT_NE(game->getRightArrow(), nullptr);
    EXPECT_FALSE(game->getLeftArrow()->isVisible());
    EXPECT_FALSE(game->getRightArrow()->isVisible());
    int arrows = 0, undo = 0;
    for (const engine::DrawRecord& d : host->draws()) {
        arrows += drawnPicture(d) == "btn_toright.png";
        undo += drawnPicture(d) == "btn_sghs_game.png" && d.opacity == 255;
    }
    EXPECT_EQ(arrows, 0) << "a side arrow was drawn";
    EXPECT_EQ(undo, 1) << "the undo button is not on screen";
}

// Level 3 has its own field: its play area, a decoration lying at the bottom from the start
// and corner blocks shown in place; levels 1 and 2 slide their corner pictures down from
// above and their decoration in from the right.
TEST_F(PlayScene, EachLevelDressesItsFieldItsOwnWay) {
    struct Case {
        int level;
        const char* area;
        float decorationBottom;  // above oy, once in place
        bool slides;
    } cases[] = {
        {1, "pic_gamearea_01.png", 118, true},
        {2, "pic_gamearea_01.png", 118, true},
        {3, "pic_gamearea_03.png", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level);
        start(c.level);
        const float w = game->getVisible().width, oy = game->getOy();
        const std::string left = "map_0" + std::to_string(c.level) + "_top_left.png";
        const std::string decoration = "pic_decoration_0" + std::to_string(c.level) + ".png";
        auto find = [&](const std::string& name) -> const engine::DrawRecord* {
            for (const engine::DrawRecord& d : host->draws())
                if (drawnPicture(d) == name) return &d;
            return nullptr;
        };
        host->step(6);  // 0.1 s
        ASSERT_NE(find(c.area), nullptr);
        const engine::DrawRecord* deco = find(decoration);
        ASSERT_NE(deco, nullptr);
        const engine::DrawRecord* corner = find(left);
        if (c.slides) {
            EXPECT_GT(deco->worldRect.getMinX(), w / 2) << "the decoration comes in from the right";
            ASSERT_NE(corner, nullptr);
            EXPECT_GT(corner->worldRect.getMinY(), oy + 600) << "the corner comes down from above";
        } else {
            EXPECT_NEAR(deco->worldRect.getMidX(), w / 2, 0.5f);
            EXPECT_NEAR(deco->worldRect.getMinY(), oy, 0.5f);
            EXPECT_EQ(corner, nullptr) << "the corner blocks show only after 0.65 s";
        }
        host->step(90);  // 1.6 s: everything in place
        deco = find(decoration);
        corner = find(left);
        ASSERT_NE(deco, nullptr);
        ASSERT_NE(corner, nullptr);
        EXPECT_NEAR(deco->worldRect.getMidX(), w / 2, 0.5f);
        EXPECT_NEAR(deco->worldRect.getMinY(), oy + c.decorationBottom, 0.5f);
        EXPECT_NEAR(corner->worldRect.getMinX(), 1, 0.5f);
        EXPECT_NEAR(corner->worldRect.getMinY(), oy + 120, 0.5f);
    }
}

// ---- control ----

TEST_F(PlayScene, TapTurnsAndABarNearAWallDoesNot) {
    start(1);
    game->setNextType(5);
    Ball* p = firstPiece();
    ASSERT_NE(p, nullptr);
    const Vec2 a = areaPoint();
    host->tap(a.x, a.y);
    EXPECT_EQ(p->getDirection(), 1);
    EXPECT_NEAR(p->getBody()->GetAngle(), b2_pi / 2, 1e-4);
    EXPECT_TRUE(game->rotated);

    // A bar turns only between 0.26 w and 0.74 w: beside either wall it would turn into it.
    struct Case {
        float x;
        int direction;
    } bars[] = {{0.2f, 0}, {0.8f, 0}, {0.5f, 1}, {0.27f, 1}, {0.73f, 1}};
    for (const Case& c : bars) {
        SCOPED_TRACE(testing::Message() << "bar at " << c.x << " w");
        start(1);
        game->setNextType(2);
        Ball* bar = firstPiece();
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(bar->getType(), 2);
        bar->setSpritePosition(Vec2(c.x * game->getVisible().width, bar->getPositionY()));
        const Vec2 b = areaPoint();
        host->tap(b.x, b.y);
        EXPECT_EQ(bar->getDirection(), c.direction);
    }
}

TEST_F(PlayScene, DragRespectsTheMoveSwitches) {
    start(1);
    Ball* p = firstPiece();
    ASSERT_NE(p, nullptr);
    game->leftMoveAllowed = false;
    const Vec2 a = areaPoint();
    const float x0 = p->getPositionX();
    host->drag(a.x, a.y, a.x - 120, a.y, 6);
    host->step(2);
    EXPECT_NEAR(p->getPositionX(), x0, 0.5);
    host->drag(a.x, a.y, a.x + 120, a.y, 6);
    host->step(2);
    EXPECT_GT(p->getPositionX(), x0 + 20);
}

TEST_F(PlayScene, DropGestures) {
    start(1);
    Ball* p = firstPiece();
    ASSERT_NE(p, nullptr);
    const Vec2 a = areaPoint();
    // A slow downward swipe enters drop mode and pulls the piece down faster than it falls.
    host->touchBegin(a.x, a.y);
    host->step(1);
    float y = p->getPositionY();
    float fy = a.y;
    for (int i = 0; i < 4; ++i) {
        fy += 12;
        host->touchMove(a.x, fy);
        host->step(1);
    }
    EXPECT_TRUE(game->isDropMode());
    EXPECT_LT(p->getPositionY(), y - 4 * 2.0f * 32 / 60 - 4);
    // Holding still in drop mode starts the fast drop, once.
    host->touchMove(a.x, fy);
    host->step(1);
    EXPECT_FLOAT_EQ(game->getDropBoost(), -10.0f);
    // A fast upward swipe leaves drop mode.
    host->touchMove(a.x, fy - 25);
    host->step(1);
    EXPECT_FALSE(game->isDropMode());
    host->touchEnd(a.x, fy - 25);
    host->step(1);
    EXPECT_FLOAT_EQ(game->getDropBoost(), 0.0f);  // lifting the finger ends the fast drop
}

TEST_F(PlayScene, SideZonesNudgeAndAccelerate) {
    start(1);
    Ball* p = firstPiece();
    ASSERT_NE(p, nullptr);
    const float x0 = p->getPositionX();
    const Vec2 z = view(Vec2(20, game->getOy() + 200));
    host->touchBegin(z.x, z.y);
    host->step(1);
    EXPECT_LT(p->getPositionX(), x0 - 2.5f);
    host->step(60);
    EXPECT_NEAR(game->getSideSpeed(), -10.0f, 1.01f);
    host->touchEnd(z.x, z.y);
    host->step(1);
    EXPECT_FLOAT_EQ(game->getSideSpeed(), 0.0f);
}

TEST_F(PlayScene, ArrowKeys) {
    start(1);
    game->setNextType(1);
    Ball* p = firstPiece();
    ASSERT_NE(p, nullptr);
    struct Case {
        K key;
        float side, drop;
    } cases[] = {{K::KEY_LEFT_ARROW, -5, 0}, {K::KEY_RIGHT_ARROW, 5, 0}, {K::KEY_DOWN_ARROW, 0, -8}};
    for (auto c : cases) {
        host->keyPress(c.key);
        host->step(1);
        EXPECT_FLOAT_EQ(game->getSideSpeed(), c.side);
        EXPECT_FLOAT_EQ(game->getDropBoost(), c.drop);
        host->keyRelease(c.key);
        host->step(1);
        EXPECT_FLOAT_EQ(game->getSideSpeed(), 0);
        EXPECT_FLOAT_EQ(game->getDropBoost(), 0);
    }
    host->keyPress(K::KEY_UP_ARROW);
    host->step(1);
    EXPECT_EQ(p->getDirection(), 1);
    EXPECT_FALSE(game->rotated);  // the key turn is not the player's tap
}

// ---- lifecycle ----

TEST_F(PlayScene, TheNextPieceSpawnsAThirdOfASecondAfterLanding) {
    start(1);
    Ball* p = firstPiece();
    ASSERT_NE(p, nullptr);
    int frame = 0;
    while (!p->getFreeze() && frame < 2000) {
        host->step(1);
        ++frame;
    }
    ASSERT_TRUE(p->getFreeze());
    int wait = 0;
    while (game->getLastPiece() == p && wait < 100) {
        host->step(1);
        ++wait;
    }
    EXPECT_GE(wait, 17);
    EXPECT_LE(wait, 20);
    // The landed piece was not driven down or sideways while it waited.
    EXPECT_EQ(game->getStats().landings, 1);
}

TEST_F(PlayScene, ACornerBlockContactDoesNotLand) {
    start(1);
    game->setNextType(1);
    Ball* p = firstPiece();
    ASSERT_NE(p, nullptr);
    // Push the piece into the left wall while it is high up.
    host->keyPress(K::KEY_LEFT_ARROW);
    host->step(120);
    EXPECT_LT(p->getPositionX(), game->getInnerLeft() + 70);
    EXPECT_FALSE(p->getFreeze());
    EXPECT_EQ(game->getFallingPiece(), p);
    host->keyRelease(K::KEY_LEFT_ARROW);
}

TEST_F(PlayScene, GameOverAtTheSpawnHeightRecordsTheGame) {
    start(2);
    save->saveInt(SaveId::kRowsClearedBase + 20, 5);
    save->saveInt(SaveId::kBestScoreBase + 2, 30);
    const int coins = save->loadInt(SaveId::kCoins);
    Ball* p = firstPiece();
    ASSERT_NE(p, nullptr);
    game->rowsCleared.setInt(3);
    game->score.setInt(50);
    game->luckyCoins.setInt(2);
    p->setSpritePosition(Vec2(p->getPositionX(), game->getVisible().height - 176));
    p->getBody()->SetLinearVelocity(b2Vec2(0, 0));
    host->step(1);
    ASSERT_TRUE(game->isGameOver());
    EXPECT_EQ(save->loadInt(SaveId::kRowsClearedBase + 20), 8);
    EXPECT_EQ(save->loadInt(SaveId::kBestScoreBase + 2), 50);
    EXPECT_EQ(game->best.getInt(), 50);
    EXPECT_EQ(save->loadInt(SaveId::kCoins), coins + 2);
    EXPECT_GE(game->getStats().gameOverFrame, 0);
    // The game stays over: no more pieces.
    const size_t n = game->getBalls().size();
    host->step(60);
    EXPECT_EQ(game->getBalls().size(), n);
}

// A stack that reaches the spawn height: the next piece is spawned into it, pushed up and
// the game ends in the frame the spawn comes, before the player can steer it.
TEST_F(PlayScene, ANewPieceSpawnedIntoAFullStackEndsTheGame) {
    start(1);
    const float top = game->getVisible().height - 180;  // the spawn point
    // A column of squares under the spawn point whose top square stays below the spawn
    // height but reaches into the first piece's place.
    float y = floorY() + 60;
    for (; y < top; y += 120) game->placePiece(1, 0, Vec2(game->getVisible().width / 2, y), 0);
    ASSERT_GT(y - 120 + 60, top - 60) << "the column must reach into the spawned square";
    game->setNextType(1);
    int frames = 0;
    while (game->piecesDropped.getInt() == 0 && frames < 200) {
        host->step(1);
        ++frames;
    }
    ASSERT_EQ(game->piecesDropped.getInt(), 1) << "the first piece is spawned";
    EXPECT_FALSE(game->isGameOver()) << "the column alone does not end the game";
    for (frames = 0; !game->isGameOver() && frames < 120; ++frames) host->step(1);
    ASSERT_TRUE(game->isGameOver());
    EXPECT_LE(frames, 2) << "the game ended late";
}

}  // namespace

// ---- the application ----

TEST(PlayApplication, BackgroundDuringAGamePausesIt) {
    testsupport::LaunchedGame run(
        testsupport::launchOptions(1, {{"scene", "play"}, {"level", "2"}, {"skip-tutorial", ""}}), "app");
    ASSERT_TRUE(run.launch());
    plonko::HeadlessHost& host = run.host();
    host.step(90);
    SaveHelper* save = Singleton<SaveHelper>::GetInstance();
    HelloWorld* game = save->getGame();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(save->currentLevel, 2);
    engine::Scheduler* sched = engine::Director::getInstance()->getScheduler();
    EXPECT_TRUE(sched->isUpdateScheduled(game));
    host.enterBackground();
    host.step(1);
    host.enterForeground();
    host.step(5);
    EXPECT_TRUE(save->isPaused);
    EXPECT_FALSE(sched->isUpdateScheduled(game));  // still paused after coming back
    game->btnResumeClick(nullptr);
    EXPECT_TRUE(sched->isUpdateScheduled(game));

    // Going to the background while the shop is open: resuming leaves the game stopped
    // behind the shop, and only closing the shop lets the piece fall on.
    engine::Director::getInstance()->getRunningScene()->removeChildByTag(699, true);  // the panel's own close
    host.step(30);
    Ball* piece = game->getFallingPiece();
    ASSERT_NE(piece, nullptr);
    game->showShop();
    ASSERT_TRUE(game->isShopOpen()) << "the launch installs the shop";
    host.enterBackground();
    host.step(1);
    host.enterForeground();
    host.step(5);
    game->btnResumeClick(nullptr);
    const float y = piece->getPositionY();
    host.step(30);
    EXPECT_FALSE(sched->isUpdateScheduled(game));
    EXPECT_FLOAT_EQ(piece->getPositionY(), y) << "the piece fell behind the shop";
    engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent("SHOP_CLOSE");
    host.step(30);
    EXPECT_TRUE(sched->isUpdateScheduled(game));
    EXPECT_LT(piece->getPositionY(), y);
    HelloWorld::setTutorialSkipped(false);
}

// ---- the bot's planner and the report ----

namespace {

AutoPlayer::Grid gridOf(const std::vector<std::string>& rowsTopDown) {
    AutoPlayer::Grid g{};
    const int n = static_cast<int>(rowsTopDown.size());
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < AutoPlayer::kColumns; ++c) g[n - 1 - i][c] = rowsTopDown[i][c] == '#';
    return g;
}

TEST(AutoPlayerPlan, ChoosesTheObviousPlacements) {
    const float left = 120, floorY = 120, pitch = 60;
    struct Case {
        const char* what;
        std::vector<std::string> grid;
        int type;
        int turnsParity;
        float bodyX;
    } cases[] = {
        // A bar completes four rows standing in the one-wide well at the right.
        {"bar into the well", {"#######.", "#######.", "#######.", "#######."}, 2, 0, 570},
        // A bar lies flat to finish the row with a four-wide gap.
        {"bar flat into the gap", {"####...."}, 2, 1, 480},
        // A square fills the two-wide gap at the left.
        {"square into the gap", {"..######", "..######"}, 1, -1, 180},
    };
    for (const auto& c : cases) {
        const AutoPlayer::Choice ch = AutoPlayer::choose(gridOf(c.grid), c.type, left, floorY, pitch);
        if (c.turnsParity >= 0) {
            EXPECT_EQ(ch.turns % 2, c.turnsParity) << c.what;
        }
        EXPECT_NEAR(ch.bodyX, c.bodyX, 0.01) << c.what;
    }
}

// The report is not refreshed every frame: it is built when asked for (at exit, or here),
// from the finished games plus the one on screen, and a game's landings are listed once.
TEST_F(PlayScene, TheReportIsBuiltWhenAskedWithTheGameOnScreen) {
    start(1);
    engine::Report* r = engine::Report::getInstance();
    r->clear();
    HelloWorld::Stats& stats = game->statsForReport();
    stats.landings += 2;
    stats.restFrames.insert(stats.restFrames.end(), {12, 30});
    const size_t listed = stats.restFrames.size();
    host->step(30);
    EXPECT_FALSE(r->has("games"));
    r->refresh();
    EXPECT_EQ(r->get("games").asInt(), 1);
    EXPECT_EQ(r->get("games_over").asInt(), 0);
    engine::ValueVector rest = r->get("rest_frames").asValueVector();
    ASSERT_EQ(rest.size(), listed);
    EXPECT_EQ(rest.back().asInt(), 30);
    // Ended, the game is in the totals once: asking again counts nothing twice.
    game->showEnd();
    r->refresh();
    r->refresh();
    EXPECT_EQ(r->get("games").asInt(), 1);
    EXPECT_EQ(r->get("games_over").asInt(), 1);
    EXPECT_EQ(r->get("rest_frames").asValueVector().size(), listed);
    EXPECT_GE(r->get("landings").asInt(), 2);
}

TEST_F(PlayScene, TheReportCarriesTheGameFigures) {
    start(1);
    row(floorY() + 30);
    game->checkClear();
    game->clearPass();
    plonko::publishPlayReport(game);
    engine::Report* r = engine::Report::getInstance();
    EXPECT_EQ(r->get("rows_cleared").asInt(), 1);
    EXPECT_EQ(r->get("score").asInt(), points(8));
    EXPECT_EQ(r->get("pieces_outside").asInt(), 0);
    EXPECT_EQ(r->get("game_over_frame").getType(), engine::Value::Type::NONE);
    for (const char* key : {"pieces_dropped", "best", "lucky_coins", "landings", "rest_frames", "max_stack_height"})
        EXPECT_TRUE(r->has(key)) << key;
    game->showEnd();
    plonko::publishPlayReport(game);
    EXPECT_NE(r->get("game_over_frame").getType(), engine::Value::Type::NONE);
}

}  // namespace
