// Autoplay soak: the whole game launched on the headless host with the bot playing.
// Long; runs only with PLONKO_PLAY_SOAK=<frames> set (e.g. 36000), and prints the figures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/base/Report.h"
#include "GameWorld.h"
#include "hosts/headless/HeadlessHost.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/AutoPlayer.h"
#include "play/HelloWorld.h"

namespace {

TEST(PlaySoak, TheBotPlaysWholeGames) {
    const char* env = std::getenv("PLONKO_PLAY_SOAK");
    if (!env) GTEST_SKIP() << "set PLONKO_PLAY_SOAK=<frames> to run";
    const int frames = std::atoi(env);
    for (int seed = 1; seed <= 5; ++seed) {
        engine::Report::getInstance()->clear();
        testsupport::LaunchedGame run(testsupport::launchOptions(seed, {{"scene", "play"},
                                                                        {"level", std::to_string(1 + (seed - 1) % 3)},
                                                                        {"skip-tutorial", ""},
                                                                        {"autoplay", ""}}),
                                      "soak");
        run.launch();
        plonko::HeadlessHost& host = run.host();
        host.step(frames);
        engine::Report* r = engine::Report::getInstance();
        r->refresh();
        int within90 = 0, landings = 0;
        const engine::Value rest = r->get("rest_frames");
        if (rest.getType() == engine::Value::Type::VECTOR)
            for (const auto& v : rest.asValueVector()) {
                ++landings;
                within90 += v.asInt() <= 90;
            }
        std::printf("seed %d level %d: %s\n  at rest within 90 frames: %d of %d\n", seed, 1 + (seed - 1) % 3,
                    r->toJson().c_str(), within90, landings);
        EXPECT_EQ(r->get("pieces_outside").asInt(), 0);
    }
}

// The unattended loop: game over shows the results screen and the bot retries from it.
TEST(PlayLoop, TheBotRetriesFromTheResultsScreen) {
    engine::Report::getInstance()->clear();
    testsupport::LaunchedGame run(
        testsupport::launchOptions(5, {{"scene", "play"}, {"level", "1"}, {"skip-tutorial", ""}, {"autoplay", ""}}),
        "loop");
    run.launch();
    plonko::HeadlessHost& host = run.host();
    engine::Report* r = engine::Report::getInstance();
    auto secondGameUp = [&] {
        r->refresh();  // the play figures are built when asked for
        return r->has("games") && r->get("games").asInt() >= 2 && Singleton<SaveHelper>::GetInstance()->getGame();
    };
    for (int i = 0; i < 20000 && !secondGameUp(); ++i) host.step(1);
    HelloWorld* second = Singleton<SaveHelper>::GetInstance()->getGame();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(r->get("games").asInt(), 2);
    EXPECT_EQ(r->get("games_over").asInt(), 1);
    EXPECT_GT(r->get("pieces_dropped").asInt(), 10);
    EXPECT_EQ(r->get("items_used").getType(), engine::Value::Type::MAP);
    host.step(120);  // the second game goes on
    EXPECT_FALSE(second->isGameOver());
    EXPECT_GT(second->piecesDropped.getInt(), 0);
    run.close();
    // The launch's hooks would put a bot into the scenes of later tests.
    HelloWorld::sceneReadyHook = nullptr;
    AutoPlayer::resultsHook = nullptr;
    HelloWorld::setTutorialSkipped(false);
}

}  // namespace
