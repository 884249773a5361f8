// Pictures of the panels through the GL backend, for looking at: the results screen with a
// ranking, the pause panel and the shop, each over a game. A tool rather than a test: it
// runs only with PLONKO_PANEL_SHOTS=<directory> and a display (xvfb-run works), e.g.
//   PLONKO_PANEL_SHOTS=/tmp/shots xvfb-run -a ./test_panels --gtest_filter='PanelShots*'
// PLONKO_PANEL_SHOTS_LANG=en_US takes the panels in English.

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PanelFixture.h"
#include "ShotFixture.h"
#include "engine/base/Value.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/GLView.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/nodes/TextureCache.h"
#include "engine/render/Renderer.h"
#include "panels/EndLayer.h"
#include "panels/ShopLayer.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/HelloWorld.h"

namespace {

// Layers the picture taking of ShotFixture over PanelTest, so a test can use startGame and seconds
// and then shoot.
class PanelShots : public testsupport::ShotFixture<PanelTest> {
protected:
    void SetUp() override {
        setUpShots("PLONKO_PANEL_SHOTS", "plonko panels", "PLONKO_PANEL_SHOTS_LANG");
        // A skip inside setUpShots ends only that function, so SetUp has to check for it and
        // return by itself.
        if (IsSkipped()) return;
        // Answers the nickname query alone, matched on module and function joined by a dot; any
        // other script call gets the error text.
        EndLayer::setScriptCaller([](const std::string& m, const std::string& f, const std::vector<engine::Value>&) {
            return m + "." + f == "logic.Player.getName" ? std::string(R"({"s":"ok","d":"玩家4321"})")
                                                         : std::string("error: script handler not set");
        });
    }
    void TearDown() override {
        // GoogleTest runs TearDown after a skipped SetUp too, so this line is also reached when no
        // caller was installed.
        EndLayer::setScriptCaller(nullptr);
        ShotFixture::TearDown();
    }
};

// Reads a whole file from the panels test data; one that cannot be opened yields an empty string.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(PLONKO_TEST_DATA) + "/panels/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST_F(PanelShots, ResultsScreen) {
    HelloWorld* game = startGame(1);
    ASSERT_NE(game, nullptr);
    untilPlaying();
    seconds(3);
    game->score.setInt(1234);
    game->showEnd();
    seconds(0.5f);
    // The ranking arrives as this event, sent by hand half a second after showEnd so that the
    // results screen is already up.
    engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent("EVT_RECORD_SCORE_OK",
                                                                               fixture("rank_five.json"));
    seconds(1.5f);
    shoot("results.png");
    // The second picture is taken 6.5 seconds after the event, 1.5 from the earlier wait plus
    // these 5.
    seconds(5);
    shoot("results-waiting.png");
}

TEST_F(PanelShots, ResultsScreenTimedOut) {
    HelloWorld* game = startGame(2);
    ASSERT_NE(game, nullptr);
    untilPlaying();
    game->score.setInt(88);
    game->showEnd();
    // No ranking event is sent here, so the picture shows the results screen after 5.5 seconds
    // without data.
    seconds(5.5f);
    shoot("results-nodata.png");
}

TEST_F(PanelShots, PausePanel) {
    HelloWorld* game = startGame(1);
    ASSERT_NE(game, nullptr);
    untilPlaying();
    // With the 1.5 seconds of untilPlaying, the game has run for about 5.5 seconds when it is
    // paused.
    seconds(4);
    game->pauseGame();
    seconds(0.5f);
    shoot("pause.png");
}

TEST_F(PanelShots, Shop) {
    HelloWorld* game = startGame(3);
    ASSERT_NE(game, nullptr);
    untilPlaying();
    // Stops the play scene's own frame update, so the game does not play on during the two seconds
    // the shop is given. Calling pauseGame instead would put the pause panel into the picture.
    game->unscheduleUpdate();
    engine::Director::getInstance()->getRunningScene()->addChild(ShopLayer::create(), 10);
    seconds(2.0f);
    shoot("shop.png");
}
