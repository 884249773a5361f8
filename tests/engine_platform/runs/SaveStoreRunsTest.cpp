// The save store as a player meets it, through the real `plonko` program: play (the bot,
// headless), damage the store, look at it with --print-save, play on, look again. Also two
// copies of the game on one data directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "engine/platform/DataDirLock.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void overwrite(const std::string& path, long offset, size_t n) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f << std::string(n, '\xff');
}

// Every file of a directory (recursively) with its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[e.path().string()] = readAll(e.path().string());
    return out;
}

// A started `plonko`; killed when it goes out of scope, so a failing test leaves none behind.
class Program {
public:
    Program(const std::vector<std::string>& args, const std::string& outDir) {
        if (!std::getenv("LSAN_OPTIONS"))
            setenv("LSAN_OPTIONS", "suppressions=" PLONKO_SOURCE_DIR "/tests/lsan.supp", 1);
        static int serial = 0;
        _out = outDir + "out" + std::to_string(++serial);
        _err = _out + ".err";
        std::vector<std::string> all{PLONKO_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, _out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, _err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&_pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) _pid = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Program() {
        if (_pid > 0 && !_done) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
    }
    // The exit code (-signal when killed), or -1000 when it did not end in time.
    int wait(double seconds = 120) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!_done && _pid > 0) {
            int status = 0;
            pid_t r = waitpid(_pid, &status, WNOHANG);
            if (r == _pid) {
                _done = true;
                _code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > until) return -1000;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return _code;
    }
    void killNow() {
        if (_pid > 0 && !_done) {
            kill(_pid, SIGKILL);
            wait();
        }
    }
    pid_t pid() const { return _pid; }
    std::string out() const { return readAll(_out); }
    std::string err() const { return readAll(_err); }

private:
    pid_t _pid = -1;
    bool _done = false;
    int _code = -1;
    std::string _out, _err;
};

Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string err;
    r->parse(text.data(), text.data() + text.size(), &v, &err);
    return v;
}

// "section/name" -> value, over every section of a dump.
std::map<std::string, std::string> records(const Json::Value& dump) {
    std::map<std::string, std::string> out;
    for (const std::string& section : dump.getMemberNames())
        for (const std::string& name : dump[section].getMemberNames())
            out[section + "/" + name] = dump[section][name].asString();
    return out;
}

std::vector<std::string> keptCopies(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (n.rfind("UserDefault.sqlite.broken-", 0) == 0 && n.find("-wal") == std::string::npos &&
            n.find("-shm") == std::string::npos)
            out.push_back(n);
    }
    return out;
}

class SaveStoreRunsTest : public ::testing::Test {
public:
    TempDir tmp;
    std::string data() const { return tmp.path + "data/"; }
    std::string store() const { return data() + "UserDefault.sqlite"; }

    static std::vector<std::string> play(const std::string& dir, int frames, int seed) {
        return {"--headless", "--autoplay",
                "--scene",    "menu",
                "--data-dir", dir,
                "--frames",   std::to_string(frames),
                "--seed",     std::to_string(seed),
                "--assets",   PLONKO_BINARY_DIR "/assets"};
    }
    Program printSave() { return Program({"--print-save", "--data-dir", data()}, tmp.path); }

    // A data directory after a few minutes of the bot's play, closed cleanly.
    void played() {
        Program p(play(data(), 4000, 3), tmp.path);
        ASSERT_EQ(p.wait(), 0) << p.err();
    }
    // The same, but the game was killed while playing: its newest commits only in the log.
    void killedWhilePlaying() {
        played();
        if (HasFatalFailure()) return;
        Program p(play(data(), 1000000, 9), tmp.path);
        // Until it has written to the log, then a little longer.
        for (int i = 0; i < 1500 && !(fs::exists(store() + "-wal") && fs::file_size(store() + "-wal") > 40000); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        p.killNow();
        ASSERT_TRUE(fs::exists(store() + "-wal"));
        ASSERT_GT(fs::file_size(store() + "-wal"), 0u);
    }
};

struct RunCase {
    const char* name;
    bool killed;  // the game was killed while playing (its newest commits in the log)
    std::function<void(SaveStoreRunsTest&)> damage;
    bool damaged;      // --print-save must call the store damaged
    bool everyRecord;  // every record is still readable after the damage
};

// Each case as a player meets it, with the before/after figures printed for the record.
TEST_F(SaveStoreRunsTest, PlayDamagePlayOn) {
    const RunCase cases[] = {
        {"index page", false, [](SaveStoreRunsTest& t) { overwrite(t.store(), 2 * 4096 + 8, 40); }, true, true},
        {"leaf page", false, [](SaveStoreRunsTest& t) { overwrite(t.store(), 1 * 4096 + 3500, 40); }, true, false},
        {"header", false, [](SaveStoreRunsTest& t) { overwrite(t.store(), 0, 40); }, true, true},
        {"truncated", false, [](SaveStoreRunsTest& t) { fs::resize_file(t.store(), 2 * 4096); }, true, true},
        {"empty file with its log", true, [](SaveStoreRunsTest& t) { fs::resize_file(t.store(), 0); }, true, true},
        {"killed between commit and checkpoint", true, [](SaveStoreRunsTest&) {}, false, true},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data());
        if (c.killed)
            killedWhilePlaying();
        else
            played();
        if (HasFatalFailure()) return;
        Program before = printSave();
        ASSERT_EQ(before.wait(), 0) << before.err();
        const auto was = records(parse(before.out()));
        ASSERT_GE(was.size(), 20u);

        c.damage(*this);
        const auto files = snapshot(data());
        Program dump = printSave();
        const int dumpCode = dump.wait();
        EXPECT_EQ(snapshot(data()), files) << "--print-save changed the data directory";
        EXPECT_EQ(dumpCode, c.damaged ? 65 : 0) << dump.err();
        if (c.damaged) {
            EXPECT_NE(dump.err().find("damaged"), std::string::npos);
        }
        const auto readable = records(parse(dump.out()));
        if (c.everyRecord) {
            EXPECT_EQ(readable, was);
        }
        for (const auto& [k, v] : readable) EXPECT_EQ(was.count(k), 1u) << k;

        Program on(play(data(), 1500, 5), tmp.path);
        ASSERT_EQ(on.wait(), 0) << on.err();
        const std::string log = on.err();
        size_t notices = 0;
        for (size_t at = log.find("player notice:"); at != std::string::npos; at = log.find("player notice:", at + 1))
            ++notices;
        EXPECT_EQ(notices, c.damaged ? 1u : 0u) << log;
        EXPECT_EQ(keptCopies(data()).size(), c.damaged ? 1u : 0u);

        Program after = printSave();
        EXPECT_EQ(after.wait(), 0) << after.err();
        const auto now = records(parse(after.out()));
        for (const auto& [k, v] : readable) EXPECT_EQ(now.count(k), 1u) << k << " was lost";
        std::printf("[ %s: %zu records before the damage, %zu readable after it, %zu after playing on ]\n", c.name,
                    was.size(), readable.size(), now.size());
    }
}

// A directory whose lock is held: the game names the directory, exits non-zero, and does not
// touch a file there (no store made, none opened).
TEST_F(SaveStoreRunsTest, ASecondCopyStopsBeforeTouchingTheStore) {
    played();
    if (HasFatalFailure()) return;
    engine::DataDirLock lock;
    std::string why;
    ASSERT_TRUE(lock.acquire(data(), &why)) << why;
    const auto files = snapshot(data());
    Program second(play(data(), 600, 4), tmp.path);
    EXPECT_EQ(second.wait(), 75);
    EXPECT_NE(second.err().find(data()), std::string::npos) << second.err();
    EXPECT_NE(second.err().find("in use"), std::string::npos) << second.err();
    EXPECT_EQ(snapshot(data()), files);
    // The dump reads beside a running game.
    Program dump = printSave();
    EXPECT_EQ(dump.wait(), 0) << dump.err();
    lock.release();
    Program third(play(data(), 60, 4), tmp.path);
    EXPECT_EQ(third.wait(), 0) << third.err();
}

// Two real games on one directory: the second is turned away while the first plays, and
// the first keeps its progress.
TEST_F(SaveStoreRunsTest, TwoGamesOnOneDirectory) {
    Program first(play(data(), 1000000, 3), tmp.path);
    const std::string lockFile = data() + engine::DataDirLock::kFileName;
    const std::string pid = std::to_string(first.pid());
    for (int i = 0; i < 1500 && readAll(lockFile).rfind(pid, 0) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(readAll(lockFile).rfind(pid, 0), 0u) << "the first game never took the lock";
    Program second(play(data(), 600, 4), tmp.path);
    EXPECT_EQ(second.wait(), 75);
    EXPECT_NE(second.err().find("process " + pid), std::string::npos) << second.err();
    // The first game's progress, read beside it while it plays (it may still be starting).
    size_t seen = 0;
    for (int i = 0; i < 200 && seen < 10; ++i) {
        Program look = printSave();
        look.wait();
        seen = records(parse(look.out())).size();
        if (seen < 10) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(seen, 10u);
    first.killNow();
    Program dump = printSave();
    EXPECT_EQ(dump.wait(), 0) << dump.err();
    EXPECT_GE(records(parse(dump.out())).size(), seen);
}

}  // namespace
