// Recording and playback driven from the headless host in this process, for what the
// command line cannot do: sending the game to the background and back mid-game (which
// pauses it) must replay as it happened.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "engine/base/Report.h"
#include "engine/core/Director.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Menu.h"
#include "GameWorld.h"
#include "hosts/headless/HeadlessHost.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "panels/PauseLayer.h"
#include "play/HelloWorld.h"
#include "replay/ReplayFormat.h"
#include "replay/ReplayPlayer.h"
#include "replay/ReplayRun.h"

namespace fs = std::filesystem;
using namespace plonko::replay;

namespace {

plonko::HostOptions options(const fs::path& data, std::map<std::string, std::string> extra) {
    plonko::HostOptions o = testsupport::launchOptions(3, std::move(extra));
    o.dataDir = data.string();
    return o;
}

// Plays `recording` back in a launch of its own; returns the player's results.
std::vector<ReplayPlayer::Result> playBack(const fs::path& rec, const fs::path& data) {
    std::string err, warning;
    std::vector<ReplayPlayer::Result> out;
    {
        std::map<std::string, std::string> extra = {{"replay", rec.string()}};
        RunScope scope;
        EXPECT_TRUE(scope.prepare(extra, std::string(), err, warning)) << err;
        testsupport::LaunchedGame run(options(data, extra));
        EXPECT_TRUE(run.launch());
        plonko::HeadlessHost& host = run.host();
        ReplayPlayer* player = ReplayPlayer::instance();
        if (player) {
            for (int i = 0; i < 20000 && !player->finished(); ++i) host.step(1, player->beforeFrame());
            EXPECT_TRUE(player->finished());
            out = player->results();
        }
    }
    return out;
}

// A fresh directory per test (removed afterwards) and a recorded launch in it.
class ReplayHost : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/plonko-replay-host-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Launches a recorded play-scene game with the bot into `rec`, and hands its host to `play`.
    void record(const fs::path& rec, const std::function<void(plonko::HeadlessHost&)>& play) {
        std::string err, warning;
        std::map<std::string, std::string> extra = {
            {"scene", "play"}, {"skip-tutorial", ""}, {"autoplay", ""}, {"record", rec.string()}};
        RunScope scope;
        ASSERT_TRUE(scope.prepare(extra, (dir / "a").string(), err, warning)) << err;
        testsupport::LaunchedGame run(options(dir / "a", extra));
        ASSERT_TRUE(run.launch());
        play(run.host());
    }

    // Plays `rec` back and expects every recorded game to end in the state it was recorded with.
    void expectReplaysAsRecorded(const fs::path& rec, const Replay& recorded) {
        const auto results = playBack(rec, dir / "b");
        ASSERT_EQ(results.size(), recorded.games.size());
        for (size_t i = 0; i < results.size(); ++i) {
            EXPECT_TRUE(results[i].matches) << i << ": " << results[i].note;
            EXPECT_EQ(results[i].stateHash, recorded.games[i].end.stateHash);
        }
    }

    fs::path dir;
};

// The pause panel's retry leaves the game (it ends as "left") and starts the next one under
// a fade; in playback the replay starts that next game itself, in place of the retry's.
TEST_F(ReplayHost, AGameLeftThroughThePausePanelsRetryReplays) {
    const fs::path rec = dir / "retry.plr";
    record(rec, [](plonko::HeadlessHost& host) {
        host.step(600);
        HelloWorld* game = Singleton<SaveHelper>::GetInstance()->getGame();
        ASSERT_NE(game, nullptr);
        engine::Node* pause = game->getPauseButton();
        const engine::Size ps = pause->getContentSize();
        host.tapWorld(pause->convertToWorldSpace(engine::Vec2(ps.width / 2, ps.height / 2)), 5);
        host.step(2);
        engine::Node* panel = engine::Director::getInstance()->getRunningScene()->getChildByTag(PauseLayer::kTag);
        ASSERT_NE(panel, nullptr);
        engine::Node* retry = nullptr;
        std::vector<engine::Node*> open = {panel};
        while (!open.empty() && !retry) {
            engine::Node* n = open.back();
            open.pop_back();
            if (dynamic_cast<engine::Menu*>(n)) retry = n->getChildByTag(PauseLayer::kRetry);
            for (engine::Node* c : n->getChildren()) open.push_back(c);
        }
        ASSERT_NE(retry, nullptr);
        const engine::Size s = retry->getContentSize();
        host.tapWorld(retry->convertToWorldSpace(engine::Vec2(s.width / 2, s.height / 2)), 5);
        host.step(400);  // the retry's game runs
    });
    if (HasFatalFailure()) return;

    Replay recorded;
    std::string err;
    ASSERT_TRUE(readReplayFile(rec.string(), recorded, err)) << err;
    ASSERT_EQ(recorded.games.size(), 2u);
    EXPECT_EQ(recorded.games[0].end.how, "left");
    EXPECT_GT(recorded.games[1].fade, 0.0f);
    expectReplaysAsRecorded(rec, recorded);
}

TEST_F(ReplayHost, AGameSentToTheBackgroundAndBackReplays) {
    const fs::path rec = dir / "bg.plr";
    record(rec, [](plonko::HeadlessHost& host) {
        host.step(500);
        host.enterBackground();
        host.step(5);  // frames while away only dispatch input
        host.enterForeground();
        host.step(200);
        HelloWorld* game = Singleton<SaveHelper>::GetInstance()->getGame();
        ASSERT_NE(game, nullptr);
        EXPECT_TRUE(Singleton<SaveHelper>::GetInstance()->isPaused);  // going away paused the game
    });
    if (HasFatalFailure()) return;

    Replay recorded;
    std::string err;
    ASSERT_TRUE(readReplayFile(rec.string(), recorded, err)) << err;
    ASSERT_EQ(recorded.games.size(), 1u);
    int away = 0, back = 0;
    for (const Event& e : recorded.games[0].events) {
        away += e.kind == Event::Kind::Background;
        back += e.kind == Event::Kind::Foreground;
    }
    EXPECT_EQ(away, 1);
    EXPECT_EQ(back, 1);
    ASSERT_TRUE(recorded.games[0].end.present);
    EXPECT_EQ(recorded.games[0].end.how, "quit");

    expectReplaysAsRecorded(rec, recorded);
    EXPECT_TRUE(Singleton<SaveHelper>::GetInstance()->isPaused);  // the replay went away and came back too
}

}  // namespace
