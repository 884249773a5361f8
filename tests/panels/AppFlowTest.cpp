// The panels in the launched game (its own program: the scripts it starts live for the
// whole process). Going to the background pauses once; giving up shows the results with the
// ranking the scripts answer; retry starts a new game.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/ConfigHelper.h"
#include "engine/core/Director.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Menu.h"
#include "GameWorld.h"
#include "hosts/headless/HeadlessHost.h"
#include "panels/EndLayer.h"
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
    testsupport::LaunchedGame app(
        testsupport::launchOptions(3, {{"scene", "play"}, {"level", "1"}, {"skip-tutorial", ""}}), "panels-app");
    ASSERT_TRUE(app.launch());
    plonko::HeadlessHost& host = app.host();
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

TEST(AppFlow, ShareFromTheResultsScreenSavesAPictureAndThePlayerIsPaidOnceADay) {
    testsupport::LaunchedGame app(
        testsupport::launchOptions(4, {{"scene", "play"}, {"level", "1"}, {"skip-tutorial", ""}}), "panels-share");
    ASSERT_TRUE(app.launch());
    plonko::HeadlessHost& host = app.host();
    ConfigHelper* config = Singleton<ConfigHelper>::GetInstance();
    const bool official = config->isOfficial;
    config->isOfficial = true;  // the share button is the official channel's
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
    host.stepSeconds(1.0f);  // the scripts answer on a later frame
    const std::filesystem::path pictures = std::filesystem::path(app.dataDir()) / "pictures";
    int pngs = 0;
    for (const auto& f : std::filesystem::directory_iterator(pictures)) pngs += f.path().extension() == ".png";
    EXPECT_EQ(pngs, 1) << "the results screen saved under the scripts' name";
    EXPECT_EQ(save->loadInt(SaveId::kCoins), coins + EndLayer::kShareReward);
    // Close the reward pop-up, share again the same day: no second reward.
    for (engine::Node* c : end->getChildren())
        if (auto* pop = dynamic_cast<PopLayer*>(c)) pop->removeFromParent();
    host.step(1);
    host.stepSeconds(1.0f);  // a new second: a new picture name
    tapCentre(host, end->getButtonMenu()->getChildByTag(EndLayer::kShare));
    host.stepSeconds(1.0f);
    EXPECT_EQ(save->loadInt(SaveId::kCoins), coins + EndLayer::kShareReward);
    config->isOfficial = official;
}

}  // namespace
