// The panels in the launched game (its own program: the scripts it starts live for the
// whole process). Going to the background pauses once; giving up shows the results with the
// ranking the scripts answer; retry starts a new game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/GameApplication.h"
#include "config/ConfigHelper.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/core/Director.h"
#include "engine/core/Scene.h"
#include "bridge/LuaBridge.h"
#include "engine/nodes/Menu.h"
#include "engine/script/ScriptEngine.h"
#include "hosts/headless/HeadlessHost.h"
#include "panels/EndLayer.h"
#include "panels/GamePanels.h"
#include "panels/PauseLayer.h"
#include "panels/PopLayer.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/HelloWorld.h"

using engine::Vec2;

namespace {

engine::Scene* running() { return engine::Director::getInstance()->getRunningScene(); }

template <class T>
T* inRunningScene() {
    if (!running()) return nullptr;
    for (engine::Node* n : running()->getChildren())
        if (auto* t = dynamic_cast<T*>(n)) return t;
    return nullptr;
}

int tagged(int tag) {
    int n = 0;
    if (running())
        for (engine::Node* c : running()->getChildren()) n += c->getTag() == tag;
    return n;
}

void tapCentre(plonko::HeadlessHost& host, engine::Node* n) {
    const engine::Size s = n->getContentSize();
    host.tapWorld(n->convertToWorldSpace(Vec2(s.width / 2, s.height / 2)));
}

TEST(AppFlow, BackgroundPausesOnceGiveUpShowsTheRankingAndRetryPlaysAgain) {
    char tmpl[] = "/tmp/plonko-panels-app-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    ASSERT_NE(dir, nullptr);
    plonko::HostOptions o;
    o.dataDir = dir;
    o.assetsDir = PLONKO_BINARY_DIR "/assets";
    o.seed = 3;
    o.extra = {{"scene", "play"}, {"level", "1"}, {"skip-tutorial", ""}};
    {
        GameApplication app;
        plonko::HeadlessHost host(o);
        engine::SimpleAudioEngine::getInstance()->useNullBackend();
        plonko::installGamePanels();
        ASSERT_TRUE(host.launch());
        host.stepSeconds(2.0f);
        HelloWorld* game = inRunningScene<HelloWorld>();
        ASSERT_NE(game, nullptr);

        // The phone goes to the background twice: one pause panel.
        host.enterBackground();
        host.enterForeground();
        host.step(2);
        host.enterBackground();
        host.enterForeground();
        host.step(2);
        ASSERT_EQ(tagged(PauseLayer::kTag), 1);
        auto* pause = dynamic_cast<PauseLayer*>(running()->getChildByTag(PauseLayer::kTag));
        tapCentre(host, pause->getButtonMenu()->getChildByTag(PauseLayer::kResume));
        host.stepSeconds(0.5f);
        EXPECT_EQ(tagged(PauseLayer::kTag), 0);

        // Give up: the results screen, then the scripts' ranking a moment later.
        const float w = game->getVisible().width;
        host.tapWorld(game->convertToWorldSpace(Vec2(0.07f * w, game->getOy() + 600)));
        host.step(1);
        EndLayer* end = inRunningScene<EndLayer>();
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(Singleton<SaveHelper>::GetInstance()->getGame(), nullptr);
        host.stepSeconds(1.0f);
        EXPECT_FALSE(end->getRows().empty()) << "the local scripts answer with their board";
        EXPECT_EQ(end->getChildByTag(EndLayer::kConnectingTag), nullptr);
        // Going to the background now pauses nothing.
        host.enterBackground();
        host.enterForeground();
        host.step(2);
        EXPECT_EQ(tagged(PauseLayer::kTag), 0);

        tapCentre(host, end->getButtonMenu()->getChildByTag(EndLayer::kRetry));
        host.stepSeconds(0.6f);
        EXPECT_EQ(inRunningScene<EndLayer>(), nullptr);
        HelloWorld* again = inRunningScene<HelloWorld>();
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(Singleton<SaveHelper>::GetInstance()->getGame(), again);
    }
    // The scripts' state (and their database) closes with the engine.
    LuaBridge::getInstance()->resetHandler();
    engine::ScriptEngine::destroyInstance();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST(AppFlow, ShareFromTheResultsScreenSavesAPictureAndThePlayerIsPaidOnceADay) {
    char tmpl[] = "/tmp/plonko-panels-share-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    ASSERT_NE(dir, nullptr);
    plonko::HostOptions o;
    o.dataDir = dir;
    o.assetsDir = PLONKO_BINARY_DIR "/assets";
    o.seed = 4;
    o.extra = {{"scene", "play"}, {"level", "1"}, {"skip-tutorial", ""}};
    {
        GameApplication app;
        plonko::HeadlessHost host(o);
        engine::SimpleAudioEngine::getInstance()->useNullBackend();
        plonko::installGamePanels();
        ASSERT_TRUE(host.launch());
        ConfigHelper* config = Singleton<ConfigHelper>::GetInstance();
        const bool official = config->isOfficial;
        config->isOfficial = true;   // the share button is the official channel's
        host.stepSeconds(2.0f);
        HelloWorld* game = inRunningScene<HelloWorld>();
        ASSERT_NE(game, nullptr);
        const float w = game->getVisible().width;
        host.tapWorld(game->convertToWorldSpace(Vec2(0.07f * w, game->getOy() + 600)));
        host.step(1);
        EndLayer* end = inRunningScene<EndLayer>();
        ASSERT_NE(end, nullptr);
        host.stepSeconds(1.0f);
        SaveHelper* save = Singleton<SaveHelper>::GetInstance();
        const int coins = save->loadInt(SaveId::kCoins);

        tapCentre(host, end->getButtonMenu()->getChildByTag(EndLayer::kShare));
        host.stepSeconds(1.0f);   // the scripts answer on a later frame
        const std::filesystem::path pictures = std::filesystem::path(dir) / "pictures";
        int pngs = 0;
        for (const auto& f : std::filesystem::directory_iterator(pictures)) pngs += f.path().extension() == ".png";
        EXPECT_EQ(pngs, 1) << "the results screen saved under the scripts' name";
        EXPECT_EQ(save->loadInt(SaveId::kCoins), coins + EndLayer::kShareReward);
        // Close the reward pop-up, share again the same day: no second reward.
        for (engine::Node* c : end->getChildren())
            if (auto* pop = dynamic_cast<PopLayer*>(c)) pop->removeFromParent();
        host.step(1);
        host.stepSeconds(1.0f);   // a new second: a new picture name
        tapCentre(host, end->getButtonMenu()->getChildByTag(EndLayer::kShare));
        host.stepSeconds(1.0f);
        EXPECT_EQ(save->loadInt(SaveId::kCoins), coins + EndLayer::kShareReward);
        config->isOfficial = official;
    }
    LuaBridge::getInstance()->resetHandler();
    engine::ScriptEngine::destroyInstance();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
