// Recording and playback through the real `plonko` program: every game is kept as it is
// played, a replay plays back to the state it was recorded with (headless and in the
// window), the committed regression games still do, and what is not a faithful replay of
// this game is told apart.
#include <gtest/gtest.h>
#include <json/json.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "replay/ReplayFormat.h"

namespace fs = std::filesystem;
using namespace plonko::replay;

namespace {

const std::string kPlonko = PLONKO_BINARY_DIR "/plonko";
const fs::path kGames = fs::path(PLONKO_TEST_DATA) / "replay";

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

struct Outcome {
    int code = -1;
    std::string err;
    Json::Value report;
};

class ReplayProgram : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/plonko-replay-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        setenv("LSAN_OPTIONS", "suppressions=" PLONKO_SOURCE_DIR "/tests/lsan.supp", 0);
    }
    void TearDown() override {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    pid_t start(std::vector<std::string> args, const fs::path& errFile) {
        args.insert(args.begin(), kPlonko);
        pid_t pid = fork();
        if (pid == 0) {
            FILE* e = std::freopen(errFile.c_str(), "w", stderr);
            FILE* o = std::freopen("/dev/null", "w", stdout);
            (void)e;
            (void)o;
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(kPlonko.c_str(), argv.data());
            _exit(127);
        }
        return pid;
    }

    // Runs plonko to its end; the report is read when one was asked for with --report.
    Outcome run(std::vector<std::string> args) {
        const fs::path report = dir / ("report-" + std::to_string(++runs) + ".json");
        const fs::path err = dir / ("stderr-" + std::to_string(runs) + ".txt");
        args.push_back("--report");
        args.push_back(report.string());
        child = start(args, err);
        int status = 0;
        waitpid(child, &status, 0);
        child = -1;
        Outcome r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.err = readFile(err);
        Json::CharReaderBuilder b;
        std::string why;
        std::istringstream in(readFile(report));
        if (fs::exists(report)) Json::parseFromStream(b, in, &r.report, &why);
        return r;
    }

    Outcome replay(const fs::path& file, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--headless", "--replay", file.string()};
        args.insert(args.end(), more.begin(), more.end());
        return run(args);
    }

    fs::path dir;
    pid_t child = -1;
    int runs = 0;
};

std::vector<fs::path> regressionGames() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(kGames))
        if (e.path().extension() == ".plr") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// The committed bot games (levels 1-3, items and undos used, one ending with the program)
// must replay exactly: a change to the play scene, the physics or the engine that alters how
// a game plays shows here.
TEST_F(ReplayProgram, TheRegressionGamesReplayExactly) {
    const auto games = regressionGames();
    ASSERT_GE(games.size(), 3u);
    for (const fs::path& g : games) {
        SCOPED_TRACE(g.filename().string());
        Replay recorded;
        std::string err;
        ASSERT_TRUE(readReplayFile(g.string(), recorded, err)) << err;
        Outcome r = replay(g);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(r.report["replay_matches"].asBool()) << r.report.toStyledString();
        ASSERT_EQ(r.report["replay_games"].size(), recorded.games.size());
        const GameEnd& end = recorded.games.back().end;
        EXPECT_EQ(r.report["state_hash"].asString(), end.stateHash);
        EXPECT_EQ(r.report["score"].asInt(), end.score);
        EXPECT_EQ(r.report["rows_cleared"].asInt(), end.rowsCleared);
        EXPECT_EQ(r.report["pieces_dropped"].asInt(), end.piecesDropped);
    }
}

// A bot run: every game lands in replays/ and in the --record file as it is played, and the
// run's file replays to the same end of every game.
TEST_F(ReplayProgram, ARecordedRunReplaysToTheSameState) {
    const fs::path data = dir / "data", rec = dir / "run.plr";
    Outcome played = run({"--headless", "--autoplay", "--skip-tutorial", "--seed", "4", "--frames", "2400",
                          "--data-dir", data.string(), "--record", rec.string()});
    ASSERT_EQ(played.code, 0) << played.err;
    const fs::path own = data / "replays" / "game-000001.plr";
    ASSERT_TRUE(fs::exists(own));
    EXPECT_EQ(readFile(own), readFile(rec));  // one game: the same text in both
    Replay recorded;
    std::string err;
    ASSERT_TRUE(readReplayFile(rec.string(), recorded, err)) << err;
    ASSERT_EQ(recorded.games.size(), 1u);
    ASSERT_TRUE(recorded.games[0].end.present);
    EXPECT_EQ(recorded.games[0].end.how, "quit");  // still running when --frames stopped the program
    EXPECT_EQ(recorded.games[0].end.score, played.report["score"].asInt());

    Outcome back = replay(rec, {"--data-dir", (dir / "untouched").string()});
    ASSERT_EQ(back.code, 0) << back.err;
    EXPECT_TRUE(back.report["replay_matches"].asBool()) << back.report.toStyledString();
    EXPECT_EQ(back.report["state_hash"].asString(), recorded.games[0].end.stateHash);
    EXPECT_TRUE(back.report["replay_build_matches"].asBool());
    // Watching a replay leaves the player's data alone.
    EXPECT_FALSE(fs::exists(dir / "untouched"));
}

// The recording is flushed frame by frame: a program killed mid-game leaves a replay that
// reads up to the kill, and plays back as far as it goes.
TEST_F(ReplayProgram, AKilledRunLeavesAReadableReplay) {
    const fs::path data = dir / "data";
    const fs::path own = data / "replays" / "game-000001.plr";
    child = start({"--headless", "--autoplay", "--skip-tutorial", "--frames", "1000000", "--data-dir", data.string()},
                  dir / "killed.txt");
    for (int i = 0; i < 600; ++i) {
        std::error_code ec;
        if (fs::exists(own, ec) && fs::file_size(own, ec) > 3000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    child = -1;

    Replay cut;
    std::string err;
    ASSERT_TRUE(readReplayFile(own.string(), cut, err)) << err;
    ASSERT_EQ(cut.games.size(), 1u);
    EXPECT_FALSE(cut.games[0].end.present);
    EXPECT_GT(cut.games[0].events.size(), 20u);

    Outcome r = replay(own);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(r.report["replay_matches"].asBool());
    EXPECT_EQ(r.report["replay_games"][0]["end"].asString(), "cut");
    EXPECT_GT(r.report["pieces_dropped"].asInt(), 0);
}

// A replay whose inputs or settings were changed does not reach the recorded end.
TEST_F(ReplayProgram, AChangedReplayDoesNotMatch) {
    const std::string original = readFile(kGames / "bot-level1.plr");
    struct Case {
        const char* what;
        std::string (*change)(const std::string&);
    } cases[] = {
        {"a drag moved by 40 points",
         [](const std::string& t) {
             // The first finger move of a drag: its x 40 points further.
             size_t at = t.find(" m 0 ");
             size_t x = at + 5, end = t.find(' ', x);
             const float v = std::strtof(t.substr(x, end - x).c_str(), nullptr) + 40;
             return t.substr(0, x) + std::to_string(v) + t.substr(end);
         }},
        {"heavier pieces",
         [](const std::string& t) {
             size_t at = t.find("save 12 ");
             return t.substr(0, at) + "save 12 70" + t.substr(t.find('\n', at));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path f = dir / "changed.plr";
        writeFile(f, c.change(original));
        Outcome r = replay(f);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_FALSE(r.report["replay_matches"].asBool());
        EXPECT_FALSE(r.report["replay_games"][0]["note"].asString().empty());
    }
}

TEST_F(ReplayProgram, AReplayOfAnotherBuildPlaysWithAWarning) {
    std::string text = readFile(kGames / "short-level2.plr");
    const size_t b = text.find("build ");
    text = text.substr(0, b) + "build plonko-1-000000000000" + text.substr(text.find('\n', b));
    const fs::path f = dir / "other-build.plr";
    writeFile(f, text);
    Outcome r = replay(f);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("warning: this replay was recorded by build plonko-1-000000000000"), std::string::npos)
        << r.err;
    EXPECT_FALSE(r.report["replay_build_matches"].asBool());
    EXPECT_TRUE(r.report["replay_matches"].asBool());
}

TEST_F(ReplayProgram, WhatIsNotAReplayIsRefused) {
    writeFile(dir / "notes.txt", "hello\n");
    struct Case {
        fs::path file;
        const char* message;
    } cases[] = {
        {dir / "notes.txt", "not a plonko replay"},
        {dir / "missing.plr", "cannot open"},
    };
    for (const Case& c : cases) {
        Outcome r = replay(c.file);
        EXPECT_EQ(r.code, 65);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// replays/ keeps the newest 20 games and the best finished game of each level.
TEST_F(ReplayProgram, TheNewestTwentyAndTheBestOfTheLevelAreKept) {
    const fs::path replays = dir / "data" / "replays";
    fs::create_directories(replays);
    const std::string old = readFile(kGames / "short-level2.plr");
    for (int n = 1; n <= 25; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "game-%06d.plr", n);
        writeFile(replays / name, old);
    }
    // A kept best of level 1 with a poor score.
    std::string poor = old;
    poor = poor.substr(0, poor.find("end ")) + "end over 10 1 0 1 0000000000000000\n";
    writeFile(replays / "best-level1.plr", poor);

    Outcome played = run({"--headless", "--autoplay", "--skip-tutorial", "--scene", "play", "--level", "1", "--seed",
                          "11", "--frames", "12000", "--data-dir", (dir / "data").string()});
    ASSERT_EQ(played.code, 0) << played.err;
    ASSERT_GE(played.report["games_over"].asInt(), 1);

    std::vector<std::string> games;
    for (const auto& e : fs::directory_iterator(replays))
        if (e.path().filename().string().rfind("game-", 0) == 0) games.push_back(e.path().filename().string());
    std::sort(games.begin(), games.end());
    ASSERT_EQ(games.size(), 20u);
    EXPECT_EQ(games.front(), "game-000008.plr");
    EXPECT_EQ(games.back(), "game-000027.plr");  // the run's two games follow the 25 there were

    Replay best;
    std::string err;
    ASSERT_TRUE(readReplayFile((replays / "best-level1.plr").string(), best, err)) << err;
    ASSERT_EQ(best.games.size(), 1u);
    EXPECT_EQ(best.games[0].end.how, "over");
    EXPECT_GT(best.games[0].end.score, 1);
    EXPECT_EQ(readFile(replays / "best-level1.plr"), readFile(replays / "game-000026.plr"));
}

// The window plays the same game as the headless host: a replay in the GL window (at 4x)
// reaches the state its recording ended with. Needs a display (./test provides Xvfb).
TEST_F(ReplayProgram, TheWindowReplaysToTheSameState) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    const fs::path g = kGames / "short-level2.plr";
    Replay recorded;
    std::string err;
    ASSERT_TRUE(readReplayFile(g.string(), recorded, err)) << err;
    // The GL driver is unloaded before the leak check runs, so its own leaks show without a
    // module to suppress them by; the headless runs above check the game's.
    const char* before = std::getenv("ASAN_OPTIONS");
    const std::string saved = before ? before : "";
    setenv("ASAN_OPTIONS", (saved.empty() ? std::string("detect_leaks=0") : saved + ":detect_leaks=0").c_str(), 1);
    Outcome r = run({"--replay", g.string(), "--replay-speed", "4", "--window", "360x640"});
    if (before)
        setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.report["replay_matches"].asBool()) << r.report.toStyledString();
    EXPECT_EQ(r.report["state_hash"].asString(), recorded.games[0].end.stateHash);
}

}  // namespace
