// The pause panel over a running game: opening once, keeping the game as it was, and the
// three ways out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PanelFixture.h"
#include "engine/core/Director.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Menu.h"
#include "panels/PauseLayer.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/HelloWorld.h"

using engine::Vec2;

namespace {

Vec2 pauseButtonAt(HelloWorld* game) {
    return game->convertToWorldSpace(Vec2(0.926f * game->getVisible().width, game->getOy() + 998));
}

engine::Node* pauseButton(int tag) {
    auto* panel = dynamic_cast<PauseLayer*>(runningChild(PauseLayer::kTag));
    return panel ? panel->getButtonMenu()->getChildByTag(tag) : nullptr;
}

}  // namespace

TEST_F(PanelTest, PausingTwiceOrFromTheBackgroundOpensOnePanel) {
    HelloWorld* game = startGame();
    ASSERT_NE(game, nullptr);
    untilPlaying();
    clearSounds();
    tapWorld(pauseButtonAt(game));
    ASSERT_EQ(runningChildren(PauseLayer::kTag), 1);
    EXPECT_TRUE(Singleton<SaveHelper>::GetInstance()->isPaused);
    EXPECT_EQ(effectCount(1000), 1);
    auto* panel = dynamic_cast<PauseLayer*>(runningChild(PauseLayer::kTag));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getGame(), game);
    EXPECT_EQ(panel->getLocalZOrder(), 10);
    // A plain panel: full size at once, its own grey cover and no dimmer.
    EXPECT_FLOAT_EQ(panel->getScale(), 1.0f);
    EXPECT_EQ(panel->getChildByTag(PopLayer::kDimmerTag), nullptr);

    // The pause button lies under the panel now; the scene's own pause (as going to the
    // background calls it) finds the open panel.
    tapWorld(pauseButtonAt(game));
    game->pauseGame();
    seconds(0.5f);
    EXPECT_EQ(runningChildren(PauseLayer::kTag), 1);
    EXPECT_EQ(effectCount(1000), 1);
}

TEST_F(PanelTest, ResumeContinuesTheSameGame) {
    HelloWorld* game = startGame();
    ASSERT_NE(game, nullptr);
    untilPlaying();
    Ball* piece = game->getFallingPiece();
    ASSERT_NE(piece, nullptr);
    game->score.setInt(40);
    tapWorld(pauseButtonAt(game));
    const Vec2 at = piece->getPosition();
    const size_t pieces = game->getBalls().size();
    const long frames = game->getStats().frames;

    seconds(3.0f);  // long enough for a piece to land and a new one to spawn, were it running
    EXPECT_EQ(piece->getPosition(), at);
    EXPECT_EQ(game->getStats().frames, frames);
    EXPECT_EQ(game->getBalls().size(), pieces);

    engine::Node* resume = pauseButton(PauseLayer::kResume);
    ASSERT_NE(resume, nullptr);
    tapNode(resume);
    seconds(0.3f);
    EXPECT_EQ(runningChild(PauseLayer::kTag), nullptr);
    EXPECT_FALSE(Singleton<SaveHelper>::GetInstance()->isPaused);
    EXPECT_EQ(game->getFallingPiece(), piece);
    EXPECT_EQ(game->score.getInt(), 40);
    EXPECT_LT(piece->getPositionY(), at.y) << "the piece falls on";
    EXPECT_GT(game->getStats().frames, frames);
}

TEST_F(PanelTest, PauseRetryAndMenuLeaveTheGame) {
    struct Case {
        int tag;
        bool toMenu;
    };
    const auto keep = HelloWorld::menuSceneFactory;
    HelloWorld::menuSceneFactory = [] {
        engine::Scene* s = engine::Scene::create();
        s->setName("menu stand-in");
        return s;
    };
    for (const Case& c : {Case{PauseLayer::kRetry, false}, Case{PauseLayer::kMenu, true}}) {
        SCOPED_TRACE(c.tag);
        HelloWorld* game = startGame();
        ASSERT_NE(game, nullptr);
        untilPlaying();
        game->pauseGame();
        engine::Scene* before = engine::Director::getInstance()->getRunningScene();
        engine::Node* button = pauseButton(c.tag);
        ASSERT_NE(button, nullptr);
        tapNode(button);
        seconds(0.6f);
        engine::Scene* after = engine::Director::getInstance()->getRunningScene();
        ASSERT_NE(after, nullptr);
        EXPECT_NE(after, before);
        EXPECT_EQ(after->getName() == "menu stand-in", c.toMenu);
        EXPECT_EQ(runningGame() != nullptr, !c.toMenu);
        // Leaving for the menu keeps the paused flag for the menu to read.
        EXPECT_EQ(Singleton<SaveHelper>::GetInstance()->isPaused, true);
        Singleton<SaveHelper>::GetInstance()->isPaused = false;
    }
    HelloWorld::menuSceneFactory = keep;
}
