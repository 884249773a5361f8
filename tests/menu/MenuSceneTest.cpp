// The main menu: its physics toy, tilt, the buttons, the paused-game shortcut, the
// sign-in check, the server-error pop-up and the back key.
#include <cmath>
#include <ctime>

#include "MenuFixture.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scene.h"
#include "engine/host/HostCalls.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "framework/AppInformation.h"
#include "panels/LevelLayer.h"
#include "panels/MenuScene.h"
#include "panels/PopLayer.h"
#include "panels/ShopLayer.h"
#include "panels/TutorialHelper.h"
#include "persist/SaveHelper.h"
#include "play/Ball.h"

using engine::Vec2;

namespace {

constexpr int kSigninTag = 4242;

class MenuToy : public MenuTest {
protected:
    // A menu with every tutorial step done, so nothing covers the toy.
    void SetUp() override {
        MenuTest::SetUp();
        markSteps(0, 9);
        startMenu();
        ASSERT_NE(menu, nullptr);
    }
    // Runs frames until the newest piece has landed (the landing sound) or the limit passes.
    bool runUntilLanded(int limitFrames) {
        const int before = effectCount(1001);
        for (int i = 0; i < limitFrames; ++i) {
            host->step(1);
            if (effectCount(1001) > before) return true;
        }
        return false;
    }
    // Puts every piece but the newest to sleep: a sleeping body keeps a zero velocity, so
    // after a frame any velocity at all comes from a tilt impulse.
    void stillAll() {
        for (Ball* b : menu->getPieces())
            if (b != menu->getNewestPiece()) b->getBody()->SetAwake(false);
    }
};

TEST_F(MenuToy, PiecesSpawnOneAtATimeAndTheNewestSinksAtConstantSpeed) {
    EXPECT_TRUE(menu->getPieces().empty());  // the first frame only schedules the spawn
    seconds(0.55f);
    ASSERT_EQ(menu->getPieces().size(), 1u);
    Ball* first = menu->getNewestPiece();
    ASSERT_NE(first, nullptr);
    EXPECT_GE(first->getPositionX(), 140);
    EXPECT_LE(first->getPositionX(), W - 140);
    host->step(10);
    EXPECT_NEAR(first->getBody()->GetLinearVelocity().y, -2.0f, 1e-4);
    EXPECT_NEAR(first->getBody()->GetLinearVelocity().x, 0.0f, 1e-4);

    ASSERT_TRUE(runUntilLanded(60 * 30)) << "the first piece never landed";
    host->step(1);
    EXPECT_EQ(menu->getPieces().size(), 1u);  // the next one comes 0.5 s later
    seconds(0.55f);
    EXPECT_EQ(menu->getPieces().size(), 2u);
    EXPECT_NE(menu->getNewestPiece(), first);
}

TEST_F(MenuToy, TheFiftyFirstPieceIsNeverSpawnedAndTheFullToyStillReactsToTilt) {
    // Fifty, not the constant: a toy that stopped short of fifty must fail here too.
    constexpr int kFull = 50;
    seconds(0.55f);
    // Bring the toy to 49 spawned pieces at once (as 49 landings would), spread over the
    // width so they do not start inside each other.
    for (int n = 0; n < 2 * kFull && menu->getSpawnedCount() < kFull - 1; ++n) {
        menu->getNewBall(0);
        Ball* p = menu->getNewestPiece();
        const int i = menu->getSpawnedCount();
        p->getBody()->SetTransform(b2Vec2((80.0f + 75.0f * (i % 8)) / 32.0f, (300.0f + 70.0f * (i / 8)) / 32.0f), 0);
    }
    ASSERT_EQ(menu->getSpawnedCount(), kFull - 1) << "the toy stopped spawning early";
    // The 50th spawns through the toy itself after the newest lands.
    ASSERT_TRUE(runUntilLanded(60 * 40));
    seconds(0.6f);
    ASSERT_EQ(menu->getSpawnedCount(), kFull);
    // And once it has landed too, nothing more comes.
    ASSERT_TRUE(runUntilLanded(60 * 40));
    seconds(3);
    EXPECT_EQ(menu->getSpawnedCount(), kFull);
    EXPECT_FALSE(menu->isScheduled(schedule_selector(MenuScene::getNewBall)));
    EXPECT_LE(menu->getPieces().size(), static_cast<size_t>(kFull));

    // Tilt still throws the pile.
    stillAll();
    host->accelerate(1.0, 0, 0);
    host->step(1);
    int thrown = 0;
    for (Ball* b : menu->getPieces())
        if (b != menu->getNewestPiece() && b->getBody()->GetLinearVelocity().x > 0.01f) ++thrown;
    EXPECT_GT(thrown, 40);
}

TEST_F(MenuToy, APieceBelowTheBottomEdgeIsTakenApartAndNothingReplacesItUntilALanding) {
    seconds(0.55f);
    Ball* piece = menu->getNewestPiece();
    ASSERT_NE(piece, nullptr);
    // Pushed off the side of the ground, below the screen.
    piece->getBody()->SetTransform(b2Vec2(-200.0f / 32.0f, -3.0f), 0);
    host->step(2);
    EXPECT_TRUE(menu->getPieces().empty());
    EXPECT_EQ(menu->getNewestPiece(), nullptr);
    for (Ball* b : menu->getPieces()) EXPECT_NE(b, piece);
    seconds(3);
    EXPECT_EQ(menu->getSpawnedCount(), 1);
    EXPECT_TRUE(menu->getPieces().empty());
}

TEST_F(MenuToy, TiltBelowTheThresholdsMovesNothingAndNeverTheNewestPiece) {
    // Two pieces: the first lands and rests, the second is the newest and falling.
    seconds(0.55f);
    ASSERT_TRUE(runUntilLanded(60 * 30));
    seconds(0.6f);
    ASSERT_EQ(menu->getPieces().size(), 2u);
    Ball* resting = menu->getPieces().front();
    Ball* newest = menu->getNewestPiece();
    ASSERT_NE(resting, newest);

    struct Case {
        double x, y, z;
        bool throws;
    };
    // dx = dX * 98.1 must exceed 80, dy = dY * 98.1 must exceed 50; dz alone never counts.
    const Case cases[] = {
        {0.81, 0, 0, false}, {0.82, 0, 0, true},  {-0.82, 0, 0, true}, {0, 0.50, 0, false},
        {0, 0.52, 0, true},  {0, -0.52, 0, true}, {0, 0, 3.0, false},  {0.5, 0.3, 0, false},
    };
    for (const Case& c : cases) {
        host->accelerate(0, 0, 0);  // back to the rest sample
        host->step(1);
        stillAll();
        host->accelerate(c.x, c.y, c.z);
        host->step(1);
        const b2Vec2 v = resting->getBody()->GetLinearVelocity();
        const bool moved = v.LengthSquared() > 0;
        EXPECT_EQ(moved, c.throws) << c.x << "," << c.y << "," << c.z;
        const b2Vec2 nv = newest->getBody()->GetLinearVelocity();
        EXPECT_NEAR(nv.y, -2.0f, 1e-3) << "the newest piece was thrown";
        EXPECT_NEAR(nv.x, 0.0f, 1e-3);
    }
    EXPECT_NEAR(menu->getLastImpulseX(), 0.5 * 98.1, 0.1);
    EXPECT_NEAR(menu->getLastImpulseY(), 0.3 * 98.1, 0.1);
}

TEST_F(MenuToy, ASampleUnderTheThresholdStillBecomesThePreviousSample) {
    seconds(0.55f);
    ASSERT_TRUE(runUntilLanded(60 * 30));
    seconds(0.6f);
    Ball* resting = menu->getPieces().front();
    // Two steps of 0.5 g: each change is under the threshold, together they are not.
    for (double x : {0.5, 1.0}) {
        stillAll();
        host->accelerate(x, 0, 0);
        host->step(1);
        EXPECT_EQ(resting->getBody()->GetLinearVelocity().x, 0.0f) << x;
    }
}

TEST_F(MenuToy, ArrowKeysTiltTheToyAndOnlyTheBackKeyAsksToQuit) {
    int exits = 0;
    auto* calls = engine::HostCalls::getInstance();
    calls->registerHandler("com/corvane/plonko/AppActivity", "rtnActivity", "()Ljava/lang/Object;",
                           [](const engine::HostArgs&) { return engine::HostValue(int64_t(1)); });
    calls->registerHandler("com/corvane/plonko/AppActivity", "showExit", "()V", [&exits](const engine::HostArgs&) {
        ++exits;
        return engine::HostValue();
    });
    seconds(0.55f);
    ASSERT_TRUE(runUntilLanded(60 * 30));
    seconds(0.6f);
    Ball* resting = menu->getPieces().front();
    stillAll();
    host->keyPress(engine::EventKeyboard::KeyCode::KEY_RIGHT_ARROW);
    host->step(1);
    EXPECT_GT(resting->getBody()->GetLinearVelocity().x, 0.01f);
    host->keyRelease(engine::EventKeyboard::KeyCode::KEY_RIGHT_ARROW);
    host->step(1);
    EXPECT_EQ(exits, 0);
    host->keyRelease(engine::EventKeyboard::KeyCode::KEY_BACK);
    host->step(1);
    EXPECT_EQ(exits, 1);
    calls->unregisterHandler("com/corvane/plonko/AppActivity", "showExit", "()V");
    calls->unregisterHandler("com/corvane/plonko/AppActivity", "rtnActivity", "()Ljava/lang/Object;");
}

// ---- buttons and shortcuts ----

class MenuButtons : public MenuTest {};

TEST_F(MenuButtons, PlayOpensTheLevelSelectionAndClosingItBringsTheButtonsBack) {
    markSteps(0, 9);
    startMenu();
    seconds(2);
    engine::MenuItemSprite* play = menu->getButton(MenuScene::kPlay);
    engine::MenuItemSprite* shop = menu->getButton(MenuScene::kShop);
    EXPECT_NEAR(shop->getPositionX(), W * 0.92f, 0.5f);
    EXPECT_NEAR(shop->getPositionY(), 740, 0.5f);
    tapNode(play);
    ASSERT_NE(menu->getChildByTag(MenuScene::kLevelLayerTag), nullptr);
    seconds(0.3f);
    EXPECT_FLOAT_EQ(shop->getScale(), 0.0f);
    EXPECT_FALSE(menu->getButton(MenuScene::kSetting)->isVisible());
    seconds(1.5f);
    LevelLayer* levels = menu->getLevelLayer();
    tapNode(levels->getMenuItem(LevelLayer::kClose));
    seconds(0.6f);
    EXPECT_EQ(menu->getChildByTag(MenuScene::kLevelLayerTag), nullptr);
    EXPECT_EQ(menu->getLevelLayer(), nullptr);
    EXPECT_FLOAT_EQ(shop->getScale(), 1.0f);
    EXPECT_TRUE(menu->getButton(MenuScene::kSetting)->isVisible());
}

TEST_F(MenuButtons, ShopButtonOpensTheShop) {
    markSteps(0, 9);
    startMenu();
    seconds(2);
    tapNode(menu->getButton(MenuScene::kShop));
    bool found = false;
    for (engine::Node* c : menu->getChildren()) found |= dynamic_cast<ShopLayer*>(c) != nullptr;
    EXPECT_TRUE(found);
}

TEST_F(MenuButtons, ThePausedGameFlagOpensTheLevelSelectionAtOnce) {
    markSteps(0, 9);
    save->isPaused = true;
    startMenu();
    EXPECT_NE(menu->getChildByTag(MenuScene::kLevelLayerTag), nullptr);
    EXPECT_FALSE(save->isPaused);
}

TEST_F(MenuButtons, NoNetworkShowsANoticeInsteadOfTheNicknameDialog) {
    AppInformation::getInstance()->networkType = AppInformation::APP_NETWORK_NO;
    startMenu();
    seconds(1);
    EXPECT_EQ(menu->getChildByTag(TutorialHelper::kDialogTag), nullptr);
    PopLayer* notice = nullptr;
    for (engine::Node* c : menu->getChildren())
        if (auto* p = dynamic_cast<PopLayer*>(c)) notice = p;
    ASSERT_NE(notice, nullptr);
    // Its OK: record 0 (not 22000) and the play-button hint.
    engine::Node* okMenu = nullptr;
    for (engine::Node* c : notice->getChildren())
        if (dynamic_cast<engine::Menu*>(c) && c->getLocalZOrder() == 10) okMenu = c;
    ASSERT_NE(okMenu, nullptr);
    tapNode(okMenu->getChildren().front());
    seconds(0.5f);
    EXPECT_EQ(save->loadInt(SaveId::kTutorialBase + 0), 0);
    EXPECT_EQ(save->loadInt(SaveId::kFirstRun), 1);
    EXPECT_EQ(save->loadInt(SaveId::kTutorialBase + 1), 0);
    bool stillOpen = false;
    for (engine::Node* c : menu->getChildren()) stillOpen |= c == notice;
    EXPECT_FALSE(stillOpen);
}

// ---- sign-in check ----

struct SigninCase {
    const char* name;
    long lastTimeOffset;  // seconds before now
    bool withCount;
    bool step3Done;
    bool opens;
    bool neverSigned = false;  // the scripts answer last_time 0
};

class MenuSignin : public MenuTest, public ::testing::WithParamInterface<SigninCase> {};

TEST_P(MenuSignin, OpensOnlyOnAnotherDayAfterTheFirstGame) {
    const SigninCase& c = GetParam();
    markSteps(0, 2);
    if (c.step3Done) markSteps(3, 9);
    host->clock().setTime(1767225600.0 + 12 * 3600);  // noon, 1 January 2026
    const long now = static_cast<long>(SaveHelper::now());
    const long last = c.neverSigned ? 0 : now - c.lastTimeOffset;
    scriptAnswer("logic.Player", "getSignData",
                 c.withCount ? "{\"s\":\"ok\",\"d\":{\"count\":3,\"last_time\":" + std::to_string(last) + "}}"
                             : "{\"s\":\"ok\",\"d\":{\"last_time\":" + std::to_string(last) + "}}");
    int opened = 0;
    MenuScene::signinFactory = [&opened] {
        ++opened;
        engine::Node* n = engine::Node::create();
        n->setTag(kSigninTag);
        return n;
    };
    startMenu();
    seconds(1.5f);
    EXPECT_EQ(opened, c.opens ? 1 : 0);
    EXPECT_EQ(menu->getChildByTag(kSigninTag) != nullptr, c.opens);
    EXPECT_FALSE(menu->isScheduled(schedule_selector(MenuScene::checkSignin)));
}

INSTANTIATE_TEST_SUITE_P(Days, MenuSignin,
                         ::testing::Values(SigninCase{"Yesterday", 86400, true, true, true},
                                           SigninCase{"SameDayAYearEarlier", 365L * 86400, true, true, false},
                                           SigninCase{"EarlierToday", 60, true, true, false},
                                           SigninCase{"NoCount", 86400, false, true, false},
                                           SigninCase{"BeforeTheFirstGame", 86400, true, false, false},
                                           // 1 January: a never-signed player must not look signed "today".
                                           SigninCase{"NeverSignedOnFirstJanuary", 0, true, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- server error pop-up ----

TEST_F(MenuButtons, ServerErrorShowsItsMessageOnlyWhileARequestIsWaiting) {
    markSteps(0, 9);
    startMenu();
    auto* d = engine::Director::getInstance()->getEventDispatcher();
    const size_t before = running()->getChildrenCount();
    d->dispatchCustomEvent("EVT_RESPONSE_ST_NOT_OK", std::string("{\"msg\":\"busy\"}"));
    EXPECT_EQ(running()->getChildrenCount(), before);

    running()->addChild(PopLayer::create(), 10, TutorialHelper::kWaitingTag);
    d->dispatchCustomEvent("EVT_RESPONSE_ST_NOT_OK", std::string("{\"msg\":\"busy\"}"));
    EXPECT_EQ(running()->getChildByTag(TutorialHelper::kWaitingTag), nullptr);
    engine::Node* popup = nullptr;
    for (engine::Node* c : running()->getChildren())
        if (c->getLocalZOrder() == 10000) popup = c;
    ASSERT_NE(popup, nullptr);
    bool hasMessage = false;
    for (engine::Node* c : popup->getChildren())
        if (auto* l = dynamic_cast<engine::Label*>(c)) hasMessage |= l->getString() == "busy";
    EXPECT_TRUE(hasMessage);
}

}  // namespace
