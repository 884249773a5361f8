// Pictures of the play scene through the GL backend, for looking at: a trash pick in
// progress, the undo button dimmed after an undo and lit again after the next landing (the
// side arrows hidden in both), and the results screen after a game of the bot. A tool rather than a test: it
// runs only with PLONKO_PLAY_SHOTS=<directory> and a display (xvfb-run works), e.g.
//   PLONKO_PLAY_SHOTS=/tmp/shots xvfb-run -a ./test_play_shots
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Report.h"
#include "engine/core/Director.h"
#include "GameWorld.h"
#include "GlShotSession.h"
#include "hosts/headless/HeadlessHost.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/AutoPlayer.h"
#include "play/HelloWorld.h"

namespace {

class PlayShots : public ::testing::Test {
protected:
    // Launches the game with `extra` options, then draws through GL.
    void launch(const std::map<std::string, std::string>& extra) {
        const char* dir = std::getenv("PLONKO_PLAY_SHOTS");
        if (!dir) GTEST_SKIP() << "set PLONKO_PLAY_SHOTS=<directory> to take the pictures";
        out = dir;
        run = std::make_unique<testsupport::LaunchedGame>(testsupport::launchOptions(5, extra), "shots");
        run->launch();
        host = &run->host();
        std::string why;
        if (!shots.open("plonko play", &why, false)) GTEST_SKIP() << why;
    }
    void TearDown() override {
        shots.detach();
        host = nullptr;
        run.reset();
        HelloWorld::setTutorialSkipped(false);
        shots.close();
    }
    void shoot(const std::string& name) {
        std::string why;
        ASSERT_TRUE(shots.shoot(out + "/" + name, &why)) << why;
    }
    HelloWorld* game() { return Singleton<SaveHelper>::GetInstance()->getGame(); }

    std::string out;
    std::unique_ptr<testsupport::LaunchedGame> run;
    plonko::HeadlessHost* host = nullptr;  // the game's
    testsupport::GlShotSession shots;
};

TEST_F(PlayShots, TrashPickInProgress) {
    launch({{"scene", "play"}, {"level", "1"}, {"skip-tutorial", ""}, {"autoplay", ""}});
    if (IsSkipped()) return;
    // The bot plays until it arms the trash can; the picture is taken while the hint shows.
    for (int i = 0; i < 36000 && !(game() && game()->trashArmed); ++i) host->step(1);
    ASSERT_TRUE(game() && game()->trashArmed);
    // Hold the bot (it picks within a few frames) so the hint can scale in.
    for (engine::Node* c : game()->getChildren())
        if (dynamic_cast<AutoPlayer*>(c)) c->unscheduleUpdate();
    host->step(15);
    ASSERT_TRUE(game()->trashArmed);
    shoot("trash-pick.png");
}

TEST_F(PlayShots, UndoSpentThenReadyAgain) {
    launch({{"scene", "play"}, {"level", "1"}, {"skip-tutorial", ""}, {"autoplay", ""}});
    if (IsSkipped()) return;
    // The bot plays until its first undo has rebuilt the stack and the piece falls again.
    auto rebuilt = [this] {
        HelloWorld* g = game();
        return g && g->getStats().undos >= 1 && g->getFallingPiece() && !g->canUndo();
    };
    for (int i = 0; i < 36000 && !rebuilt(); ++i) host->step(1);
    ASSERT_TRUE(rebuilt());
    host->step(10);
    shoot("undo-spent.png");
    for (int i = 0; i < 2000 && !game()->canUndo(); ++i) host->step(1);
    ASSERT_TRUE(game()->canUndo());
    host->step(10);
    shoot("undo-ready.png");
}

TEST_F(PlayShots, ResultsScreenAfterABotGame) {
    launch({{"scene", "play"}, {"level", "1"}, {"skip-tutorial", ""}, {"autoplay", ""}});
    if (IsSkipped()) return;
    engine::Report* r = engine::Report::getInstance();
    for (int i = 0; i < 36000 && !(r->has("games_over") && r->get("games_over").asInt() >= 1); ++i) host->step(1);
    ASSERT_GE(r->get("games_over").asInt(), 1);
    host->step(100);  // the screen is in; the bot retries at 120 frames
    shoot("results.png");
}

}  // namespace
