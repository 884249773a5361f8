// Recording and playback driven from the headless host in this process, for what the
// command line cannot do: sending the game to the background and back mid-game (which
// pauses it) must replay as it happened.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/GameApplication.h"
#include "bridge/ScriptStartup.h"
#include "engine/base/Report.h"
#include "hosts/headless/HeadlessHost.h"
#include "persist/SaveHelper.h"
#include "persist/Singleton.h"
#include "play/HelloWorld.h"
#include "replay/ReplayFormat.h"
#include "replay/ReplayPlayer.h"
#include "replay/ReplayRun.h"

namespace fs = std::filesystem;
using namespace plonko::replay;

namespace {

// Records a bot game through a headless host in this process, with a trip to the background in the
// middle, then plays the file back in a second host and compares the final state hash and the
// pause. Each half has its own block, so host, application and RunScope are destroyed in that
// order before the script engine is shut down. The recording is read only after that shutdown.
// options() gives both halves the same seed and assets; the data directory and the extra options
// differ.
plonko::HostOptions options(const fs::path& data, std::map<std::string, std::string> extra) {
    plonko::HostOptions o;
    o.dataDir = data.string();
    o.assetsDir = PLONKO_BINARY_DIR "/assets";
    o.seed = 3;
    o.extra = std::move(extra);
    return o;
}

TEST(ReplayHost, AGameSentToTheBackgroundAndBackReplays) {
    char tmpl[] = "/tmp/plonko-replay-host-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl, rec = dir / "bg.plr";
    std::string err, warning;
    {
        std::map<std::string, std::string> extra = {
            {"scene", "play"}, {"skip-tutorial", ""}, {"autoplay", ""}, {"record", rec.string()}};
        RunScope scope;
        // prepare() comes before options() copies the map, so the host sees the map as prepare()
        // left it.
        ASSERT_TRUE(scope.prepare(extra, (dir / "a").string(), err, warning)) << err;
        GameApplication app;
        plonko::HeadlessHost host(options(dir / "a", extra));
        ASSERT_TRUE(host.launch());
        host.step(500);
        host.enterBackground();
        host.step(5);   // frames while away only dispatch input
        host.enterForeground();
        host.step(200);
        HelloWorld* game = Singleton<SaveHelper>::GetInstance()->getGame();
        ASSERT_NE(game, nullptr);
        EXPECT_TRUE(Singleton<SaveHelper>::GetInstance()->isPaused);   // going away paused the game
    }
    scriptstartup::shutdownScriptEngine();

    Replay recorded;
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
    // No game over came within the 500 + 5 + 200 steps, so closing the program is what ended the
    // game.
    EXPECT_EQ(recorded.games[0].end.how, "quit");

    {
        std::map<std::string, std::string> extra = {{"replay", rec.string()}};
        RunScope scope;
        ASSERT_TRUE(scope.prepare(extra, std::string(), err, warning)) << err;
        EXPECT_TRUE(warning.empty()) << warning;
        GameApplication app;
        plonko::HeadlessHost host(options(dir / "b", extra));
        ASSERT_TRUE(host.launch());
        ReplayPlayer* player = ReplayPlayer::instance();
        ASSERT_NE(player, nullptr);
        // beforeFrame() is evaluated before the step it feeds. The cap turns a replay that never
        // finishes into a failed assertion instead of a hang.
        for (int i = 0; i < 5000 && !player->finished(); ++i) host.step(1, player->beforeFrame());
        ASSERT_TRUE(player->finished());
        ASSERT_EQ(player->results().size(), 1u);
        EXPECT_TRUE(player->matches()) << player->results()[0].note;
        EXPECT_EQ(player->results()[0].stateHash, recorded.games[0].end.stateHash);
        // Nothing in this half calls enterBackground(), so the pause can only come from the
        // replayed event.
        EXPECT_TRUE(Singleton<SaveHelper>::GetInstance()->isPaused);
    }
    scriptstartup::shutdownScriptEngine();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
