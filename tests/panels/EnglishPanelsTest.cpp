// The play scene and the panels over it in an English run: the HUD, the pause panel, the
// results screen with a ranking and the shop show every text and every picture with a text
// in English (the player's own nickname excepted).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EnglishScreen.h"
#include "PanelFixture.h"
#include "config/Language.h"
#include "engine/base/Value.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scene.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"
#include "panels/EndLayer.h"
#include "panels/ShopLayer.h"
#include "play/HelloWorld.h"

namespace {

const std::string kNickname = "玩家4321";

class EnglishPanels : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        language::apply(language::kEnglish);
        EndLayer::setScriptCaller([](const std::string& m, const std::string& f, const std::vector<engine::Value>&) {
            return m + "." + f == "logic.Player.getName" ? R"({"s":"ok","d":")" + kNickname + R"("})"
                                                         : std::string("error: script handler not set");
        });
    }
    void TearDown() override {
        EndLayer::setScriptCaller(nullptr);
        language::apply(language::kChinese);
        PanelTest::TearDown();
    }
    void expectEnglish(const char* stop, int minLabels) {
        SCOPED_TRACE(stop);
        const testsupport::EnglishScreen screen =
            testsupport::englishScreen(engine::Director::getInstance()->getRunningScene(), {kNickname});
        EXPECT_GE(screen.labels, minLabels);
        for (const std::string& fault : screen.chinese) ADD_FAILURE() << "still Chinese: " << fault;
        // The run started in Chinese (the cube sheet and the loading ring were placed then):
        // after the switch the screen draws from the English atlas pages alone, in budget.
        for (const engine::RenderCommand& c : engine::Director::getInstance()->getRenderer()->getCommands())
            if (c.texture && c.texture->getName().find("-base-") != std::string::npos)
                ADD_FAILURE() << c.frameName << " is drawn from " << c.texture->getName();
        EXPECT_TRUE(testsupport::drawCallsWithinBudget());
    }
};

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(PLONKO_TEST_DATA) + "/panels/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(EnglishPanels, PlayPauseResultsAndShopShowOnlyEnglish) {
    HelloWorld* game = startGame(1);
    ASSERT_NE(game, nullptr);
    untilPlaying();
    expectEnglish("play", 6);
    game->unscheduleUpdate();
    engine::Scene* running = engine::Director::getInstance()->getRunningScene();
    ShopLayer* shop = ShopLayer::create();
    ASSERT_NE(shop, nullptr);
    running->addChild(shop, 10);
    seconds(2.0f);
    expectEnglish("shop", 10);
    shop->removeFromParent();
    game->score.setInt(1234);
    game->showEnd();
    seconds(0.5f);
    engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent("EVT_RECORD_SCORE_OK",
                                                                               fixture("rank_five.json"));
    seconds(1.5f);
    expectEnglish("results", 12);

    game = startGame(2);
    ASSERT_NE(game, nullptr);
    untilPlaying();
    game->pauseGame();
    seconds(0.5f);
    expectEnglish("pause", 6);
}

}  // namespace
