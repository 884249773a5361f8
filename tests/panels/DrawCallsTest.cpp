// Draw calls of a frame of the play scene (each level, with pieces landed) and of each panel
// that opens over it, counted as the GL backend batches the frame's list.
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "PanelFixture.h"
#include "engine/base/Value.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scene.h"
#include "panels/EndLayer.h"
#include "panels/ShopLayer.h"
#include "play/HelloWorld.h"

namespace {

// Reads the whole fixture as one string. A file that cannot be opened gives an empty string, not a
// failure here.
std::string rankFixture() {
    std::ifstream in(std::string(PLONKO_TEST_DATA) + "/panels/rank_five.json");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An empty subclass, so that the test runs under its own suite name with the set-up of PanelTest.
class DrawCalls : public PanelTest {};

}  // namespace

TEST_F(DrawCalls, PlaySceneAndItsPanelsStayWithinTheBudget) {
    // The scripts answer just the player's name. Other calls get the error text, so a ranking can
    // reach the screen only through the event dispatched below.
    EndLayer::setScriptCaller([](const std::string& m, const std::string& f, const std::vector<engine::Value>&) {
        return m + "." + f == "logic.Player.getName" ? std::string(R"({"s":"ok","d":"玩家4321"})")
                                                     : std::string("error: script handler not set");
    });
    struct Case {
        const char* what;
        int level;
        std::function<void(HelloWorld*)> open;  // null: the game alone
    } cases[] = {
        {"play, level 1", 1, nullptr},
        {"play, level 2", 2, nullptr},
        {"play, level 3", 3, nullptr},
        {"results with a ranking", 1,
         [this](HelloWorld* game) {
             // The score is set before showEnd, and the ranking event follows half a second later,
             // when the screen is already listening.
             game->score.setInt(1234);
             game->showEnd();
             seconds(0.5f);
             engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent("EVT_RECORD_SCORE_OK",
                                                                                        rankFixture());
             seconds(1.5f);
         }},
        {"results without data", 2,
         [this](HelloWorld* game) {
             game->score.setInt(88);
             game->showEnd();
             // This runs past the five seconds the results screen waits, so the frame counted is
             // the one without data.
             seconds(5.5f);
         }},
        {"pause", 1,
         [this](HelloWorld* game) {
             game->pauseGame();
             seconds(0.5f);
         }},
        {"shop", 3,
         [this](HelloWorld* game) {
             // The shop is put straight onto the scene, not opened by the game, so the game's own
             // update is stopped by hand.
             game->unscheduleUpdate();
             engine::Director::getInstance()->getRunningScene()->addChild(ShopLayer::create(), 10);
             seconds(2.0f);
         }},
    };
    for (const Case& c : cases) {
        HelloWorld* game = startGame(c.level);
        ASSERT_NE(game, nullptr) << c.what;
        untilPlaying();
        seconds(20);  // pieces landed, effects played
        if (c.open) c.open(game);
        // EXPECT lets the remaining cases run after one goes over the budget.
        EXPECT_TRUE(testsupport::drawCallsWithinBudget()) << c.what;
    }
    EndLayer::setScriptCaller(nullptr);
}
