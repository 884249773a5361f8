// Items, undo and progress hooks of the play scene on the headless host, driven by touches
// on the buttons' on-screen positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "config/ConfigHelper.h"
#include "engine/actions/Actions.h"
#include "engine/base/Report.h"
#include "engine/base/Value.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scene.h"
#include "engine/core/Scheduler.h"
#include "engine/nodes/ProgressTimer.h"
#include "GameWorld.h"
#include "hosts/headless/HeadlessHost.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/HelloWorld.h"
#include "play/PlayEffects.h"
#include "play/PieceRules.h"
#include "play/PlayReport.h"

using engine::Vec2;

namespace {

class Items : public ::testing::Test, protected testsupport::GameWorld {
protected:
    // Starts a game of `level` in a fresh world; `before` runs on the fresh save records
    // before the scene.
    void start(int level, const std::function<void(SaveHelper*)>& before = {}) {
        testsupport::closeGameWorld(*this);
        ASSERT_TRUE(testsupport::openGameWorld(*this, "items", 11));
        save = Singleton<SaveHelper>::GetInstance();
        save->currentLevel = level;
        save->useNet = false;
        plonko::resetPlayReport();
        if (before) before(save);
        HelloWorld::setTutorialSkipped(true);
        HelloWorld::setClockReseeding(false);
        // The shop as a marker node: what matters here is that the scene opens it.
        // No real panels over these games (an earlier launch in this program may have
        // installed them): pause only stops the frame update.
        HelloWorld::sceneReadyHook = nullptr;  // no bot from an earlier launch
        savedEnd = HelloWorld::endPanelFactory;
        savedPause = HelloWorld::pausePanelFactory;
        HelloWorld::endPanelFactory = nullptr;
        HelloWorld::pausePanelFactory = nullptr;
        HelloWorld::shopPanelFactory = [this](HelloWorld*) {
            ++shopsOpened;
            return engine::Node::create();
        };
        engine::Scene* scene = HelloWorld::createScene();
        ASSERT_NE(scene, nullptr);
        host->runScene(scene);
        game = dynamic_cast<HelloWorld*>(scene->getChildren().front());
        ASSERT_NE(game, nullptr);
    }
    void TearDown() override {
        testsupport::closeGameWorld(*this);
        HelloWorld::shopPanelFactory = nullptr;
        if (savedEnd) HelloWorld::endPanelFactory = savedEnd;
        if (savedPause) HelloWorld::pausePanelFactory = savedPause;
        savedEnd = savedPause = nullptr;
        HelloWorld::setTutorialSkipped(false);
    }

    Vec2 view(const Vec2& scenePoint) {
        return engine::Director::getInstance()->convertToUI(game->convertToWorldSpace(scenePoint));
    }
    void tapScene(const Vec2& scenePoint) {
        const Vec2 v = view(scenePoint);
        host->tap(v.x, v.y);
        host->step(1);
    }
    void tapButton(engine::Node* button) { tapScene(button->getPosition()); }
    // The frame update begins after 1 s; the first piece comes 0.3 s later.
    Ball* firstPiece() {
        host->step(85);
        return game->getFallingPiece();
    }
    // A landed square on the floor at column c (0..7).
    Ball* landedSquare(int c, int colour = 0) {
        return game->placePiece(1, colour, Vec2(game->getInnerLeft() + 60 + 60 * c, game->getFloorTop() + 60), 0);
    }
    Vec2 cubeAt(Ball* b, int i) { return b->cubeWorldPosition(i); }
    bool updating() { return engine::Director::getInstance()->getScheduler()->isUpdateScheduled(game); }
    bool listed(Ball* b) {
        const auto& v = game->getBalls();
        return std::find(v.begin(), v.end(), b) != v.end();
    }
    std::string countText(engine::Node* button) { return plonko::getLabelText(button->getChildByTag(11)); }
    bool coinMark(engine::Node* button) { return button->getChildByTag(10)->isVisible(); }
    int coins() { return save->loadInt(SaveId::kCoins); }

    SaveHelper* save = nullptr;
    HelloWorld* game = nullptr;
    int shopsOpened = 0;
    HelloWorld::PanelFactory savedEnd, savedPause;
};

// ---- trash can ----

TEST_F(Items, TrashPaysWithAnOwnedItemElseTwoCoins) {
    struct Case {
        int owned, coins;
        int ownedAfter, coinsAfter;
        const char* label;
        bool mark;
    } cases[] = {
        {0, 5, 0, 3, "2", true},
        {1, 5, 0, 5, "2", true},
        {2, 5, 1, 5, "x1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "owned " << c.owned << " coins " << c.coins);
        start(1, [&](SaveHelper* s) {
            s->saveInt(SaveId::kTrashItems, c.owned);
            s->saveInt(SaveId::kCoins, c.coins);
            s->saveDailyTag(1, 0, "using_tool");
            s->saveDailyTag(1, 1, "rm_block_blue");
        });
        ASSERT_NE(firstPiece(), nullptr);
        Ball* victim = landedSquare(0, 1);
        tapButton(game->getTrashButton());
        ASSERT_TRUE(game->trashArmed);
        EXPECT_FALSE(updating());                      // the stack freezes while choosing
        EXPECT_NE(game->getChildByTag(129), nullptr);  // the hint
        tapScene(cubeAt(victim, 2));
        EXPECT_FALSE(game->trashArmed);
        EXPECT_FALSE(listed(victim));
        EXPECT_TRUE(updating());
        EXPECT_EQ(game->getChildByTag(129), nullptr);
        EXPECT_EQ(game->trashLeft.getInt(), 9);
        EXPECT_EQ(save->loadInt(SaveId::kTrashItems), c.ownedAfter);
        EXPECT_EQ(coins(), c.coinsAfter);
        EXPECT_EQ(countText(game->getTrashButton()), c.label);
        EXPECT_EQ(coinMark(game->getTrashButton()), c.mark);
        const float bw = game->getTrashButton()->getContentSize().width;
        EXPECT_FLOAT_EQ(game->getTrashButton()->getChildByTag(11)->getPositionX(), (c.mark ? 0.7f : 0.5f) * bw);
        EXPECT_EQ(plonko::getLabelText(game->getCoinsLabel()), std::to_string(coins()));
        EXPECT_EQ(save->loadDaily(1, 0), 1);  // one tool used
        EXPECT_EQ(save->loadDaily(1, 1), 4);  // four blue cubes thrown away
        host->step(20);
        auto* bar = dynamic_cast<engine::ProgressTimer*>(game->getTrashProgress());
        ASSERT_NE(bar, nullptr) << "the trash button has no progress bar";
        EXPECT_NEAR(bar->getPercentage(), 10.0f, 0.01f);
        TearDown();
    }
}

TEST_F(Items, TheEleventhTrashUseIsRefused) {
    start(1, [](SaveHelper* s) { s->saveInt(SaveId::kCoins, 100); });
    ASSERT_NE(firstPiece(), nullptr);
    for (int i = 0; i < 10; ++i) {
        Ball* b = landedSquare(i % 4);
        tapButton(game->getTrashButton());
        ASSERT_TRUE(game->trashArmed) << "use " << i + 1;
        tapScene(cubeAt(b, 0));
        ASSERT_FALSE(listed(b)) << "use " << i + 1;
    }
    EXPECT_EQ(coins(), 80);
    Ball* kept = landedSquare(2);
    tapButton(game->getTrashButton());
    EXPECT_FALSE(game->trashArmed);
    tapScene(cubeAt(kept, 0));
    EXPECT_TRUE(listed(kept));
    EXPECT_EQ(coins(), 80);
    EXPECT_EQ(game->trashLeft.getInt(), 0);
    EXPECT_EQ(game->getStats().trashUsed, 10);
}

TEST_F(Items, ArmedTrashIgnoresTheFallingPieceAndCancelsOnASecondTap) {
    start(1, [](SaveHelper* s) { s->saveInt(SaveId::kCoins, 10); });
    Ball* falling = firstPiece();
    ASSERT_NE(falling, nullptr);
    landedSquare(5);
    tapButton(game->getTrashButton());
    ASSERT_TRUE(game->trashArmed);
    tapScene(cubeAt(falling, 0));
    EXPECT_TRUE(listed(falling));
    EXPECT_EQ(falling->presentCount(), 4);
    EXPECT_TRUE(game->trashArmed);  // still waiting for a landed piece
    tapButton(game->getTrashButton());
    EXPECT_FALSE(game->trashArmed);
    EXPECT_EQ(game->getChildByTag(129), nullptr);
    EXPECT_TRUE(updating());
    EXPECT_EQ(coins(), 10);
    EXPECT_EQ(game->trashLeft.getInt(), 10);
}

TEST_F(Items, TrashWithNothingLandedOrNothingToPayDoesNotArm) {
    start(1, [](SaveHelper* s) {
        s->saveInt(SaveId::kCoins, 1);
        s->saveInt(SaveId::kTrashItems, 0);
    });
    ASSERT_NE(firstPiece(), nullptr);
    tapButton(game->getTrashButton());  // only the falling piece exists: a shake
    EXPECT_FALSE(game->trashArmed);
    EXPECT_EQ(shopsOpened, 0);
    landedSquare(3);
    tapButton(game->getTrashButton());  // one coin, no item: the shop
    EXPECT_FALSE(game->trashArmed);
    EXPECT_EQ(shopsOpened, 1);
    EXPECT_FALSE(updating());
    EXPECT_EQ(coins(), 1);
    // Closing the shop resumes the game and shows what was bought.
    save->saveInt(SaveId::kTrashItems, 2);
    save->saveInt(SaveId::kCoins, 7);
    engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent("SHOP_CLOSE");
    EXPECT_TRUE(updating());
    EXPECT_EQ(countText(game->getTrashButton()), "x2");
    EXPECT_EQ(plonko::getLabelText(game->getCoinsLabel()), "7");
}

// ---- swap item ----

TEST_F(Items, SwapChangesTheTypeKeepsColourAndPlacePaysAndStopsAtTen) {
    start(1, [](SaveHelper* s) {
        s->saveInt(SaveId::kCoins, 100);
        s->saveInt(SaveId::kSwapItems, 1);
    });
    ASSERT_NE(firstPiece(), nullptr);
    for (int i = 0; i < 10; ++i) {
        Ball* f = game->getFallingPiece();
        ASSERT_NE(f, nullptr);
        const int type = f->getType(), colour = f->getColorIndex();
        const Vec2 p = f->getPosition();
        const size_t n = game->getBalls().size();
        tapButton(game->getSwapButton());
        Ball* g = game->getFallingPiece();
        ASSERT_NE(g, nullptr) << "swap " << i + 1 << " balls " << game->getBalls().size() << " last freeze "
                              << (game->getLastPiece() ? game->getLastPiece()->getFreeze() : -1) << " y "
                              << (game->getLastPiece() ? game->getLastPiece()->getPositionY() : -1);
        EXPECT_NE(g->getType(), type) << "swap " << i + 1;
        EXPECT_EQ(g->getColorIndex(), colour);
        // Where the old piece was (one frame of falling; a new bar sits 24 lower, as spawned).
        const float lower = g->getType() == 2 && type != 2 ? 24.0f : 0.0f;
        EXPECT_NEAR(g->getPositionX(), p.x, 1.0f);
        EXPECT_NEAR(g->getPositionY(), p.y - lower, 3.0f);
        EXPECT_EQ(game->getBalls().size(), n);
        EXPECT_EQ(game->swapLeft.getInt(), 9 - i);
    }
    // The first use took the owned item, the other nine two coins each.
    EXPECT_EQ(save->loadInt(SaveId::kSwapItems), 0);
    EXPECT_EQ(coins(), 100 - 18);
    const int type = game->getFallingPiece()->getType();
    tapButton(game->getSwapButton());
    EXPECT_EQ(game->getFallingPiece()->getType(), type);
    EXPECT_EQ(coins(), 82);
    EXPECT_EQ(game->getStats().swapUsed, 10);
}

TEST_F(Items, SwapWithoutItemOrCoinsOpensTheShop) {
    start(1, [](SaveHelper* s) {
        s->saveInt(SaveId::kCoins, 1);
        s->saveInt(SaveId::kSwapItems, 0);
    });
    Ball* f = firstPiece();
    ASSERT_NE(f, nullptr);
    tapButton(game->getSwapButton());
    EXPECT_EQ(shopsOpened, 1);
    EXPECT_EQ(game->getFallingPiece(), f);
    EXPECT_EQ(game->swapLeft.getInt(), 10);
    EXPECT_EQ(coins(), 1);
    EXPECT_FALSE(updating());
}

// ---- net ----

TEST_F(Items, AnArmedNetIsAppliedOnceAtPlayStartAndPaid) {
    struct Case {
        int owned, coins, ownedAfter, coinsAfter;
    } cases[] = {{0, 10, 0, 5}, {1, 10, 0, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "owned " << c.owned);
        start(1, [&](SaveHelper* s) {
            s->saveInt(SaveId::kNetItems, c.owned);
            s->saveInt(SaveId::kCoins, c.coins);
            s->useNet = true;
        });
        EXPECT_FALSE(game->getGrid()->isVisible());
        EXPECT_EQ(coins(), c.coins);  // nothing before play begins
        host->step(90);
        EXPECT_TRUE(game->getGrid()->isVisible());
        EXPECT_FALSE(save->useNet);
        EXPECT_EQ(coins(), c.coinsAfter);
        EXPECT_EQ(save->loadInt(SaveId::kNetItems), c.ownedAfter);
        host->step(120);
        EXPECT_EQ(coins(), c.coinsAfter);
        EXPECT_EQ(game->getStats().netUsed, 1);
        TearDown();
    }
}

// ---- undo ----

TEST_F(Items, UndoRightAfterALandingPutsTheStackBackAndGivesNoPointsAgain) {
    start(1);
    // Two landed pieces, one tilted, and a falling piece dropped onto them.
    Ball* a = landedSquare(0, 2);
    Ball* b = game->placePiece(3, 4, Vec2(game->getInnerLeft() + 300, game->getFloorTop() + 60), 0);
    b->setCoin(1, true);
    a->getBody()->SetTransform(a->getBody()->GetPosition(), 0.05f);
    Ball* f = firstPiece();
    ASSERT_NE(f, nullptr);
    f->setCoin(3, true);
    // Wait for the landing and the next spawn.
    for (int i = 0; i < 900 && game->getBalls().size() < 4; ++i) host->step(1);
    ASSERT_EQ(game->getBalls().size(), 4u);
    ASSERT_EQ(game->snapshot.size(), 3u);
    const std::vector<_BallStatus> shot = game->snapshot;
    host->step(60);  // the stack settles and earns its points
    const int score = game->score.getInt();
    const int coinsBefore = coins();
    const int regret = game->regretLeft.getInt();

    tapButton(game->getUndoButton());
    EXPECT_EQ(game->regretLeft.getInt(), regret - 1);
    EXPECT_FALSE(updating());
    EXPECT_TRUE(game->getBalls().empty());  // all pieces are pictures on their way
    host->step(50);
    ASSERT_EQ(game->getBalls().size(), shot.size());
    EXPECT_TRUE(updating());
    for (size_t i = 0; i < shot.size(); ++i) {
        Ball* p = game->getBalls()[i];
        SCOPED_TRACE(testing::Message() << "piece " << i);
        EXPECT_EQ(p->getType(), shot[i].type);
        EXPECT_EQ(p->getColorIndex(), shot[i].colour);
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(p->isCubePresent(c), shot[i].present[c]);
            EXPECT_EQ(p->isCoin(c), shot[i].coin[c]);
        }
        if (i + 1 < shot.size()) {
            EXPECT_LT((p->getPosition() - shot[i].position).length(), 1.0f);
            EXPECT_NEAR(p->getBody()->GetAngle(), shot[i].angle, 0.01f);
        }
    }
    Ball* back = game->getFallingPiece();
    ASSERT_EQ(back, game->getBalls().back());
    EXPECT_NEAR(back->getPositionX(), game->getVisible().width / 2, 2.0f);
    EXPECT_NEAR(back->getBody()->GetAngle(), 0.0f, 0.01f);
    EXPECT_TRUE(back->isCoin(3));
    // It lands again without earning placement points a second time.
    for (int i = 0; i < 900 && game->getBalls().size() < 4; ++i) host->step(1);
    host->step(60);
    EXPECT_EQ(game->score.getInt(), score);
    EXPECT_EQ(coins(), coinsBefore);
    EXPECT_EQ(game->getStats().undos, 1);
}

TEST_F(Items, CubesClearedAfterTheSnapshotComeBack) {
    start(1);
    // Six single cubes leave a gap of two columns at the right for a falling square.
    const float left = game->getInnerLeft(), floorY = game->getFloorTop();
    for (int c = 0; c < 6; ++c) {
        Ball* cube = game->placePiece(1, 0, Vec2(left + 60.3f + 60.6f * c, floorY + 60), 0);
        for (int i = 1; i < 4; ++i) cube->removeCube(i);
    }
    game->setNextType(1);
    Ball* square = firstPiece();
    ASSERT_NE(square, nullptr);
    const float gapX = left + 6 * 60.6f + (game->getInnerRight() - left - 6 * 60.6f) / 2;
    square->setSpritePosition(Vec2(gapX, square->getPositionY()));
    // It lands in the gap, completes the bottom row and loses its two lower cubes to it.
    for (int i = 0; i < 1200 && game->rowsCleared.getInt() == 0; ++i) host->step(1);
    ASSERT_EQ(game->rowsCleared.getInt(), 1);
    ASSERT_EQ(game->snapshot.size(), 7u);
    for (int i = 0; i < 600 && !game->getFallingPiece(); ++i) host->step(1);
    ASSERT_EQ(game->getBalls().size(), 2u);  // what is left of the square, and the next piece
    tapButton(game->getUndoButton());
    host->step(50);
    ASSERT_EQ(game->getBalls().size(), 7u);
    int present = 0;
    for (Ball* p : game->getBalls()) present += p->presentCount();
    EXPECT_EQ(present, 6 + 4);
    EXPECT_EQ(game->getFallingPiece()->getType(), 1);
    EXPECT_EQ(game->rowsCleared.getInt(), 1);  // rows already scored stay scored
}

TEST_F(Items, TheLastUndoRemovesTheButton) {
    start(1);
    landedSquare(2);
    ASSERT_NE(firstPiece(), nullptr);
    game->savePreviousStatus();
    game->regretLeft.setInt(1);
    tapButton(game->getUndoButton());
    EXPECT_EQ(game->regretLeft.getInt(), 0);
    EXPECT_FALSE(game->isUndoReachable());
    host->step(60);
    EXPECT_FLOAT_EQ(game->getUndoButton()->getScale(), 0.0f);
    const size_t n = game->getBalls().size();
    tapButton(game->getUndoButton());
    EXPECT_TRUE(updating());
    EXPECT_EQ(game->getBalls().size(), n);
    EXPECT_EQ(game->getStats().undos, 1);
}

TEST_F(Items, UndoNeedsTwoPiecesAndAnUndoLeft) {
    start(1);
    ASSERT_NE(firstPiece(), nullptr);
    game->savePreviousStatus();
    tapButton(game->getUndoButton());  // only the falling piece
    EXPECT_TRUE(updating());
    EXPECT_EQ(game->regretLeft.getInt(), 3);
    landedSquare(1);
    game->regretLeft.setInt(0);
    tapButton(game->getUndoButton());
    EXPECT_TRUE(updating());
    EXPECT_EQ(game->getBalls().size(), 2u);
}

// The snapshot holds one drop. A second undo before the next landing would have nothing
// new to take back, so the button is dimmed and a tap costs nothing; the next landing
// makes it usable again.
TEST_F(Items, ASecondUndoBeforeTheNextLandingTakesNothingBack) {
    start(1);
    landedSquare(1, 2);
    game->placePiece(3, 4, Vec2(game->getInnerLeft() + 330, game->getFloorTop() + 60), 20);
    const engine::Color3B bright(255, 255, 255);
    EXPECT_FALSE(game->canUndo()) << "nothing has landed yet";
    EXPECT_NE(game->getUndoButton()->getColor(), bright);
    Ball* f = firstPiece();
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 900 && game->getBalls().size() < 4; ++i) host->step(1);
    ASSERT_EQ(game->getBalls().size(), 4u);
    EXPECT_TRUE(game->canUndo());
    EXPECT_EQ(game->getUndoButton()->getColor(), bright);
    const std::vector<_BallStatus> shot = game->snapshot;
    const int regret = game->regretLeft.getInt();
    ASSERT_GE(regret, 2);

    tapButton(game->getUndoButton());
    host->step(50);
    ASSERT_EQ(game->getBalls().size(), shot.size());
    EXPECT_EQ(game->regretLeft.getInt(), regret - 1);
    EXPECT_FALSE(game->canUndo());
    EXPECT_NE(game->getUndoButton()->getColor(), bright);
    // Rebuilt stack pieces carry their recorded place and angle.
    for (size_t i = 0; i + 1 < shot.size(); ++i) {
        Ball* p = game->getBalls()[i];
        EXPECT_LT((p->getPrePosition() - shot[i].position).length(), 0.01f) << "piece " << i;
        EXPECT_NEAR(p->getPreAngle(), shot[i].angle, 1e-4f) << "piece " << i;
    }

    // The second tap, with the taken-back piece still falling: nothing changes, nothing is spent.
    Ball* again = game->getFallingPiece();
    ASSERT_NE(again, nullptr);
    tapButton(game->getUndoButton());
    host->step(50);
    EXPECT_EQ(game->regretLeft.getInt(), regret - 1);
    EXPECT_EQ(game->getFallingPiece(), again);
    EXPECT_EQ(game->getBalls().size(), shot.size());
    EXPECT_TRUE(updating());
    EXPECT_EQ(game->getStats().undos, 1);

    // Its landing records a new snapshot: the button offers the undo again.
    for (int i = 0; i < 900 && !again->getFreeze(); ++i) host->step(1);
    ASSERT_TRUE(again->getFreeze());
    EXPECT_TRUE(game->canUndo());
    EXPECT_EQ(game->getUndoButton()->getColor(), bright);
}

// ---- progress hooks ----

class Progress : public Items {
protected:
    void SetUp() override {
        start(1);
        table = &Singleton<ConfigHelper>::GetInstance()->achievementTable;
        saved = *table;
        // Two achievements of level 1 (rows cleared in a game, a clear at all) and one of
        // every level with a single tier.
        auto make = [](int id, int level, int kind, std::vector<int> targets) {
            _JsonAchievementItem a;
            a.achievement_id = id;
            a.level = level;
            a.type = kind;
            a.name = "ach_test";
            for (int t : targets) {
                _JsonAchievementRewardItem r;
                r.target = t;
                a.content.push_back(r);
            }
            return a;
        };
        *table = {make(901, 1, 10, {1, 5}), make(902, 1, 12, {1}), make(903, 0, 4, {10})};
    }
    void TearDown() override {
        *table = saved;
        Items::TearDown();
    }
    int banners() {
        int n = 0;
        for (engine::Node* c : game->getChildren()) n += c->getLocalZOrder() == 20;
        return n;
    }
    std::vector<_JsonAchievementItem>* table = nullptr;
    std::vector<_JsonAchievementItem> saved;
};

TEST_F(Progress, ProgressOnlyGrows) {
    game->saveAchi(1, 10, 3);
    EXPECT_EQ(save->loadAchi(901), 3);
    game->saveAchi(1, 10, 2);
    EXPECT_EQ(save->loadAchi(901), 3);
    game->saveAchi(2, 10, 9);  // another level's kind 10
    EXPECT_EQ(save->loadAchi(901), 3);
}

TEST_F(Progress, AFinishedAchievementTakesNoMore) {
    save->saveAchiLevel(902, 1);  // its only tier collected
    game->saveAchi(1, 12, 1);
    EXPECT_EQ(save->loadAchi(902), 0);
    EXPECT_EQ(banners(), 0);
}

TEST_F(Progress, TwoAchievementsOfOneClearQueueTwoBannersApart) {
    const float w = game->getVisible().width;
    for (int c = 0; c < 8; ++c) {
        Ball* cube = game->placePiece(1, 0, Vec2(game->getInnerLeft() + 60 + 60 * c, game->getFloorTop() + 60), 0);
        for (int i = 1; i < 4; ++i) cube->removeCube(i);
    }
    game->checkClear();
    ASSERT_TRUE(game->isClearing());
    game->clearPass();
    EXPECT_EQ(save->loadAchi(901), 1);
    EXPECT_EQ(save->loadAchi(902), 1);
    EXPECT_EQ(save->loadInt(SaveId::kAchiAnnouncedBase + 901), 1);
    EXPECT_EQ(save->loadInt(SaveId::kAchiAnnouncedBase + 902), 1);
    std::vector<engine::Node*> shown;
    for (engine::Node* c : game->getChildren())
        if (c->getLocalZOrder() == 20) shown.push_back(c);
    ASSERT_EQ(shown.size(), 2u);
    const float top = shown[0]->getPositionY();
    EXPECT_NEAR(shown[0]->getPositionX(), w / 2, 0.01f);
    // The first drops during its first 1.6 s; the second only starts 3.8 s later.
    host->stepSeconds(2.0f);
    EXPECT_LT(shown[0]->getPositionY(), top - 1);
    EXPECT_NEAR(shown[1]->getPositionY(), top, 0.01f);
    host->stepSeconds(2.4f);
    EXPECT_LT(shown[1]->getPositionY(), top - 1);
    EXPECT_EQ(game->bannerCount, 2);
    // A second clear adds rows but announces nothing new below the next tier.
    game->saveAchi(1, 10, 2);
    EXPECT_EQ(save->loadInt(SaveId::kAchiAnnouncedBase + 901), 1);
}

TEST_F(Progress, DailyTasksCountOnlyInTheLevelsTwoSlots) {
    save->saveDailyTag(1, 0, "remove_line");
    save->saveDailyTag(1, 1, "rm_block_green");
    save->saveDailyTag(2, 0, "using_tool");
    struct Case {
        int kind, amount, slot0, slot1;
    } cases[] = {
        {1, 2, 2, 0},  // remove_line
        {5, 3, 2, 3},  // rm_block_green
        {7, 1, 2, 3},  // using_tool: level 2's slot, not ours
        {0, 1, 2, 3},  // game_play_count: no slot
    };
    for (const Case& c : cases) {
        game->saveDailyTask(c.kind, c.amount);
        EXPECT_EQ(save->loadDaily(1, 0), c.slot0) << "kind " << c.kind;
        EXPECT_EQ(save->loadDaily(1, 1), c.slot1) << "kind " << c.kind;
    }
    EXPECT_EQ(save->loadDaily(2, 0), 0);
}

// What one clear pass feeds, pass after pass of one game: rows, row points and coin cubes
// go into the level-0 records on top of what they held, the level's records get the
// game's rows, a four-row clear and a clear at all, six coin cubes count once, rows cleared
// without a turn in the game count, and the daily tasks get the rows and the cubes.
TEST_F(Progress, EveryClearPassFeedsItsAchievementKindsAndDailyTasks) {
    auto make = [](int id, int level, int kind) {
        _JsonAchievementItem a;
        a.achievement_id = id;
        a.level = level;
        a.type = kind;
        a.name = "ach_test";
        _JsonAchievementRewardItem r;
        r.target = 100000;  // never reached: no banners
        a.content.push_back(r);
        return a;
    };
    *table = {make(100, 0, 0),  make(103, 0, 3),  make(104, 0, 4),  make(105, 0, 5), make(110, 0, 8),
              make(910, 1, 10), make(911, 1, 11), make(912, 1, 12), make(920, 2, 10)};
    save->saveAchi(105, 7);  // rows of earlier games
    save->saveAchi(103, 2);
    save->saveDailyTag(1, 0, "remove_line");
    save->saveDailyTag(1, 1, "rm_block_blue");
    const float left = game->getInnerLeft() + 30, floorY = game->getFloorTop();
    struct Case {
        const char* name;
        int rows, coinCubes;
        bool rotated;
        // records after the pass (104 is checked against the row points)
        int r105, r103, r110, r100, r910, r911, r912, daily0, daily1;
    } cases[] = {
        {"one row", 1, 0, false, 8, 2, 0, 1, 1, 0, 1, 1, 8},
        {"four rows, six coins, after a turn", 4, 6, true, 12, 8, 1, 1, 5, 4, 1, 5, 40},
        {"two rows, a coin, no turn", 2, 1, false, 14, 9, 1, 3, 7, 4, 1, 7, 56},
    };
    int points = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int coinsLeft = c.coinCubes;
        for (int r = 0; r < c.rows; ++r)
            for (int k = 0; k < 8; ++k) {
                Ball* b = game->placePiece(1, 1, Vec2(left + 60 * k + 30, floorY + 60 * r + 60), 0);
                for (int i = 1; i < 4; ++i) b->removeCube(i);
                b->setCoin(0, coinsLeft > 0);  // only the coins of the case, none drawn at random
                if (coinsLeft > 0) --coinsLeft;
            }
        game->rotated = c.rotated;
        game->checkClear();
        ASSERT_TRUE(game->isClearing());
        game->clearPass();
        points += plonko::rowPoints(c.rows, game->combo.getInt());
        EXPECT_EQ(save->loadAchi(105), c.r105);
        EXPECT_EQ(save->loadAchi(104), points);
        EXPECT_EQ(save->loadAchi(103), c.r103);
        EXPECT_EQ(save->loadAchi(110), c.r110);
        EXPECT_EQ(save->loadAchi(100), c.r100);
        EXPECT_EQ(save->loadAchi(910), c.r910);
        EXPECT_EQ(save->loadAchi(911), c.r911);
        EXPECT_EQ(save->loadAchi(912), c.r912);
        EXPECT_EQ(save->loadAchi(920), 0) << "another level's record";
        EXPECT_EQ(save->loadDaily(1, 0), c.daily0);
        EXPECT_EQ(save->loadDaily(1, 1), c.daily1);
        EXPECT_EQ(banners(), 0);
    }
}

// ---- pause and resume ----

// The pause panel and the shop both stop the frame update; it may start again only when
// neither is open, whichever closes first (going to the background pauses the game while
// the shop may be open).
TEST_F(Items, TheFrameUpdateWaitsForBothThePausePanelAndTheShop) {
    enum class Step { Pause, Resume, OpenShop, CloseShop };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<bool> running;  // after each step
    } cases[] = {
        {"pause, resume", {Step::Pause, Step::Resume}, {false, true}},
        {"shop, pause, resume, close the shop",
         {Step::OpenShop, Step::Pause, Step::Resume, Step::CloseShop},
         {false, false, false, true}},
        {"shop, pause, close the shop, resume",
         {Step::OpenShop, Step::Pause, Step::CloseShop, Step::Resume},
         {false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shopsOpened = 0;
        start(1, [](SaveHelper* s) {
            s->saveInt(SaveId::kCoins, 0);
            s->saveInt(SaveId::kSwapItems, 0);
        });
        Ball* piece = firstPiece();
        ASSERT_NE(piece, nullptr);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            switch (c.steps[i]) {
                case Step::Pause: game->pauseGame(); break;
                case Step::Resume: game->btnResumeClick(nullptr); break;
                case Step::OpenShop:
                    tapButton(game->getSwapButton());  // nothing owned, no coins: the shop
                    ASSERT_EQ(shopsOpened, 1);
                    break;
                case Step::CloseShop:
                    engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent("SHOP_CLOSE");
                    break;
            }
            const float y = piece->getPositionY();
            host->step(30);
            EXPECT_EQ(updating(), c.running[i]) << "after step " << i;
            if (c.running[i])
                EXPECT_LT(piece->getPositionY(), y) << "after step " << i;
            else
                EXPECT_FLOAT_EQ(piece->getPositionY(), y) << "the piece moved behind a panel, step " << i;
        }
        EXPECT_FALSE(save->isPaused);
        TearDown();
    }
}

TEST_F(Items, ResumeKeepsAnArmedTrashCanFrozen) {
    start(1, [](SaveHelper* s) { s->saveInt(SaveId::kCoins, 10); });
    ASSERT_NE(firstPiece(), nullptr);
    landedSquare(4);
    tapButton(game->getTrashButton());
    ASSERT_TRUE(game->trashArmed);
    game->pauseGame();
    game->btnResumeClick(nullptr);
    EXPECT_FALSE(updating());
    tapButton(game->getTrashButton());
    EXPECT_TRUE(updating());
}

// ---- report ----

TEST_F(Items, TheReportAddsUpGamesItemsAndUndos) {
    start(1, [](SaveHelper* s) { s->saveInt(SaveId::kCoins, 10); });
    ASSERT_NE(firstPiece(), nullptr);
    tapButton(game->getSwapButton());
    game->rowsCleared.setInt(4);
    game->showEnd();
    engine::Report* r = engine::Report::getInstance();
    EXPECT_EQ(r->get("games").asInt(), 1);
    // A second game in the same run, left unfinished.
    engine::Scene* next = HelloWorld::createScene();
    host->runScene(next);
    game = dynamic_cast<HelloWorld*>(next->getChildren().front());
    ASSERT_NE(firstPiece(), nullptr);
    game->rowsCleared.setInt(3);
    landedSquare(0);
    game->savePreviousStatus();
    tapButton(game->getUndoButton());
    plonko::publishPlayReport(game);
    EXPECT_EQ(r->get("games").asInt(), 2);
    EXPECT_EQ(r->get("games_over").asInt(), 1);
    EXPECT_EQ(r->get("rows_cleared").asInt(), 7);
    EXPECT_EQ(r->get("undos").asInt(), 1);
    const engine::ValueMap items = r->get("items_used").asValueMap();
    EXPECT_EQ(items.at("swap").asInt(), 1);
    EXPECT_EQ(items.at("trash").asInt(), 0);
    EXPECT_EQ(items.at("net").asInt(), 0);
    // Publishing again counts nothing twice.
    plonko::publishPlayReport(game);
    EXPECT_EQ(r->get("games").asInt(), 2);
}

}  // namespace
