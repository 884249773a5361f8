// The save store and real damaged files: a store of a few hundred records (a tree of several
// leaf pages, an index of its own) is made through UserDefault, damaged the way disks and
// crashes damage files, and opened again. Every record that SQLite itself can still read
// one by one must come back, saving must go on, the damaged files must be kept untouched
// under a name of their own, and the player must be told once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "TempDir.h"
#include "engine/host/HostCalls.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/StoreNotice.h"
#include "engine/platform/UserDefault.h"

using engine::FileUtils;
using engine::HostCalls;
using engine::UserDefault;
namespace fs = std::filesystem;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void overwrite(const std::string& path, long offset, size_t n, char byte = '\xff') {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f << std::string(n, byte);
}

// One query's first column as text, on a connection of its own.
std::vector<std::string> column(const std::string& path, const std::string& sql) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            out.push_back(t ? reinterpret_cast<const char*>(t) : "");
        }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// The value each record should read back as (getStringForKey), and its rowid in the file.
struct Record {
    int64_t rowid;
    std::string text;
    std::string raw;  // type and value as SQLite quotes them
};

class StoreDamageTest : public ::testing::Test {
public:
    TempDir dir;
    std::map<std::string, Record> records;
    int boxes = 0;  // message boxes the player was shown

    void SetUp() override {
        UserDefault::destroyInstance();
        FileUtils::getInstance()->reset();
        FileUtils::getInstance()->setWritablePath(dir.path);
        engine::resetStoreNoticesForTests();
        HostCalls::getInstance()->registerHandler("com/norvik/framework/AppInformation", "showMessageBox",
                                                  "(Ljava/lang/String;Ljava/lang/String;)V",
                                                  [this](const engine::HostArgs&) {
                                                      ++boxes;
                                                      return engine::HostValue();
                                                  });
    }
    void TearDown() override {
        UserDefault::destroyInstance();
        FileUtils::getInstance()->reset();
        HostCalls::getInstance()->clear();
        engine::resetStoreNoticesForTests();
    }
    std::string store() const { return dir.path + "UserDefault.sqlite"; }

    // 300 records of every kind, flushed one by one as the game does.
    static void writeRecords(UserDefault* ud) {
        for (int i = 0; i < 300; ++i) {
            std::string k = "k" + std::to_string(i);
            switch (i % 4) {
                case 0: ud->setBoolForKey(k, i % 8 == 0); break;
                case 1: ud->setIntegerForKey(k, i * 1000 - 7); break;
                case 2: ud->setDoubleForKey(k, i + 0.25); break;
                default: ud->setStringForKey(k, std::string(60, char('a' + i % 26)) + std::to_string(i)); break;
            }
            ud->flush();
        }
    }
    void remember(const std::string& file) {
        UserDefault* ud = UserDefault::getInstance();
        ud->flush();
        records.clear();
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT rowid, key, type || ':' || quote(value) FROM data", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string key = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            records[key] = {sqlite3_column_int64(st, 0), ud->getStringForKey(key),
                            reinterpret_cast<const char*>(sqlite3_column_text(st, 2))};
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    // A store closed cleanly: everything in the main file.
    void makeStore() {
        writeRecords(UserDefault::getInstance());
        remember(store());
        UserDefault::destroyInstance();
        ASSERT_EQ(records.size(), 300u);
    }
    // A store whose writer was killed after its commits, before any checkpoint: the newest
    // records are only in the log.
    void makeStoreKilledBeforeCheckpoint() {
        UserDefault::getInstance()->setIntegerForKey("base", 1);
        UserDefault::destroyInstance();
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            writeRecords(UserDefault::getInstance());
            char done = 1;
            if (write(fds[1], &done, 1) != 1) _exit(2);
            pause();
            _exit(0);
        }
        char done = 0;
        ASSERT_EQ(read(fds[0], &done, 1), 1);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(fds[0]);
        close(fds[1]);
        ASSERT_GT(fs::file_size(store() + "-wal"), 0u);
        // What the records are, from a copy (opening the store itself would fold the log in).
        std::string copyDir = dir.path + "copy/";
        fs::create_directory(copyDir);
        fs::copy_file(store(), copyDir + "UserDefault.sqlite");
        fs::copy_file(store() + "-wal", copyDir + "UserDefault.sqlite-wal");
        FileUtils::getInstance()->setWritablePath(copyDir);
        remember(copyDir + "UserDefault.sqlite");
        UserDefault::destroyInstance();
        FileUtils::getInstance()->setWritablePath(dir.path);
        records.erase("base");
        fs::remove_all(copyDir);
        ASSERT_EQ(records.size(), 300u);
    }
    uint32_t pageOf(const std::string& name, const std::string& type) {
        auto pages = column(
            store(), "SELECT pageno FROM dbstat WHERE name='" + name + "' AND pagetype='" + type + "' ORDER BY pageno");
        return pages.empty() ? 0 : uint32_t(std::stoul(pages[pages.size() / 2]));
    }
    // The records SQLite can still read from the damaged file, one by one by rowid, with the
    // value they had (on a copy, so the files under test stay as they are).
    std::map<std::string, std::string> readableOneByOne() {
        std::string copyDir = dir.path + "oracle/";
        fs::create_directory(copyDir);
        for (const char* s : {"", "-wal"})
            if (fs::exists(store() + s)) fs::copy_file(store() + s, copyDir + "UserDefault.sqlite" + s);
        std::map<std::string, std::string> out;
        sqlite3* db = nullptr;
        sqlite3_open_v2((copyDir + "UserDefault.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT key, type || ':' || quote(value) FROM data WHERE rowid = ?", -1, &st,
                               nullptr) == SQLITE_OK) {
            for (const auto& [key, r] : records) {
                sqlite3_reset(st);
                sqlite3_bind_int64(st, 1, r.rowid);
                if (sqlite3_step(st) != SQLITE_ROW) continue;
                const unsigned char* k = sqlite3_column_text(st, 0);
                const unsigned char* v = sqlite3_column_text(st, 1);
                if (k && v && key == reinterpret_cast<const char*>(k) && r.raw == reinterpret_cast<const char*>(v))
                    out[key] = r.text;
            }
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        fs::remove_all(copyDir);
        return out;
    }
    // The names damaged files were kept under (of the main file; its log adds "-wal").
    std::vector<std::string> keptCopies() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.path)) {
            std::string n = e.path().string();
            if (e.path().filename().string().rfind("UserDefault.sqlite.broken-", 0) != 0) continue;
            for (const char* suffix : {"-wal", "-shm"})
                if (n.size() > 4 && n.compare(n.size() - 4, 4, suffix) == 0) n.resize(n.size() - 4);
            out.insert(n);
        }
        return {out.begin(), out.end()};
    }
};

struct DamageCase {
    const char* name;
    bool killedBeforeCheckpoint;  // the newest records only in the log
    std::function<void(StoreDamageTest&)> damage;
    size_t atLeast;  // records that must come back (300: all; the damage took none of the rows)
};

TEST_F(StoreDamageTest, EveryReadableRecordComesBackAndSavingGoesOn) {
    const DamageCase cases[] = {
        {"index page", false,
         [](StoreDamageTest& t) {
             overwrite(t.store(), long(t.pageOf("sqlite_autoindex_data_1", "leaf") - 1) * 4096 + 8, 40);
         },
         300},
        // 40 bytes in the middle of a leaf: the one or two records under them are gone.
        {"leaf page", false,
         [](StoreDamageTest& t) { overwrite(t.store(), long(t.pageOf("data", "leaf") - 1) * 4096 + 2000, 40); }, 297},
        {"header", false, [](StoreDamageTest& t) { overwrite(t.store(), 0, 40); }, 300},
        // The last leaf and a half gone: the records of the first leaves stay.
        {"truncated", false,
         [](StoreDamageTest& t) { fs::resize_file(t.store(), fs::file_size(t.store()) - 4096 - 1000); }, 100},
        {"empty file with its log", true, [](StoreDamageTest& t) { fs::resize_file(t.store(), 0); }, 300},
        {"killed before the checkpoint, file lost, log left", true, [](StoreDamageTest& t) { fs::remove(t.store()); },
         300},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        for (const auto& e : fs::directory_iterator(dir.path)) fs::remove_all(e.path());
        SetUp();
        boxes = 0;
        if (c.killedBeforeCheckpoint)
            makeStoreKilledBeforeCheckpoint();
        else
            makeStore();
        if (HasFatalFailure()) return;
        c.damage(*this);
        const std::map<std::string, std::string> readable = readableOneByOne();
        const bool hadMain = fs::exists(store());
        const std::string damagedMain = readAll(store());
        const bool hadLog = fs::exists(store() + "-wal");
        const std::string damagedLog = hadLog ? readAll(store() + "-wal") : "";

        UserDefault* ud = UserDefault::getInstance();
        size_t back = 0;
        for (const auto& [key, r] : records)
            if (ud->hasKey(key) && ud->getStringForKey(key) == r.text) ++back;
        for (const auto& [key, text] : readable) EXPECT_EQ(ud->getStringForKey(key, "<lost>"), text) << key;
        EXPECT_GE(back, readable.size());
        EXPECT_GE(back, c.atLeast);
        std::printf("[ %s: %zu of %zu records back, %zu readable by SQLite one by one ]\n", c.name, back,
                    records.size(), readable.size());

        // Saving goes on, into a sound file.
        ud->setIntegerForKey("after", 42);
        ud->setStringForKey("k3", "changed");
        ud->flush();
        UserDefault::destroyInstance();
        EXPECT_EQ(column(store(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        ud = UserDefault::getInstance();
        EXPECT_EQ(ud->getIntegerForKey("after"), 42);
        EXPECT_EQ(ud->getStringForKey("k3"), "changed");
        EXPECT_EQ(ud->getStringForKey("k1"), records["k1"].text);

        // The damaged files are kept as they were.
        auto kept = keptCopies();
        ASSERT_EQ(kept.size(), 1u);
        if (hadMain) {
            EXPECT_EQ(readAll(kept[0]), damagedMain);
        }
        if (hadLog) {
            EXPECT_EQ(readAll(kept[0] + "-wal"), damagedLog);
        }
        // The player was told, once.
        EXPECT_EQ(boxes, 1);
    }
}

TEST_F(StoreDamageTest, ASecondIncidentKeepsTheFirstCopy) {
    makeStore();
    overwrite(store(), 0, 40);
    UserDefault::getInstance();
    UserDefault::destroyInstance();
    overwrite(store(), 0, 40);
    UserDefault* ud = UserDefault::getInstance();
    EXPECT_EQ(ud->getStringForKey("k7"), records["k7"].text);
    auto kept = keptCopies();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_NE(kept[0], kept[1]);
    EXPECT_EQ(engine::storeNoticesShown(), 1);  // once per run
}

// An empty store file with nothing beside it: kept, a fresh store started, the player told
// that nothing could be recovered.
TEST_F(StoreDamageTest, AnEmptyFileIsKeptAndStartsAfresh) {
    std::ofstream(store()).close();
    UserDefault* ud = UserDefault::getInstance();
    EXPECT_FALSE(ud->hasKey("k1"));
    ud->setIntegerForKey("k1", 1);
    ud->flush();
    EXPECT_EQ(keptCopies().size(), 1u);
    EXPECT_EQ(boxes, 1);
}

// A new store comes into being whole: a directory with no store gets no notice and no copy.
TEST_F(StoreDamageTest, AFirstRunIsNotAnIncident) {
    UserDefault::getInstance()->setIntegerForKey("a", 1);
    UserDefault::destroyInstance();
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("a"), 1);
    EXPECT_TRUE(keptCopies().empty());
    EXPECT_EQ(boxes, 0);
}

// Damage that appears while the game runs: the next write fails on it, and the store writes
// a new file from what it holds in memory at once, the failed write included.
TEST_F(StoreDamageTest, DamageFoundWhileSavingIsAnsweredWithANewFileFromMemory) {
    makeStore();
    const uint32_t indexPage = pageOf("sqlite_autoindex_data_1", "leaf");
    UserDefault* ud = UserDefault::getInstance();
    // The index damaged on disk while the game runs, and a commit by another connection so
    // that this one reads the pages again.
    overwrite(store(), long(indexPage - 1) * 4096, 40);
    sqlite3* other = nullptr;
    sqlite3_open(store().c_str(), &other);
    sqlite3_exec(other, "PRAGMA user_version=7", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ud->setIntegerForKey("before", 1);
    ud->flush();
    for (int i = 0; i < 20; ++i) {
        ud->setIntegerForKey("during" + std::to_string(i), i);
        ud->flush();
    }
    UserDefault::destroyInstance();
    EXPECT_EQ(column(store(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    ud = UserDefault::getInstance();
    for (const auto& [key, r] : records) EXPECT_EQ(ud->getStringForKey(key), r.text) << key;
    EXPECT_EQ(ud->getIntegerForKey("before"), 1);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(ud->getIntegerForKey("during" + std::to_string(i), -1), i);
    EXPECT_EQ(keptCopies().size(), 1u);
    EXPECT_EQ(boxes, 1);
}

// The read-only view the save dump uses: every readable record, a verdict, and not one byte
// of the directory changed.
TEST_F(StoreDamageTest, ReadingTheFileForTheDumpChangesNothing) {
    makeStore();
    struct Case {
        const char* name;
        std::function<void(StoreDamageTest&)> damage;
        bool damaged;
    } cases[] = {
        {"sound", [](StoreDamageTest&) {}, false},
        {"index page",
         [](StoreDamageTest& t) {
             overwrite(t.store(), long(t.pageOf("sqlite_autoindex_data_1", "leaf") - 1) * 4096 + 8, 40);
         },
         true},
        {"header", [](StoreDamageTest& t) { overwrite(t.store(), 0, 40); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage(*this);
        std::map<std::string, std::string> before;
        for (const auto& e : fs::directory_iterator(dir.path)) before[e.path().string()] = readAll(e.path().string());
        UserDefault::FileContents contents = UserDefault::readStoreFile(dir.path);
        std::map<std::string, std::string> after;
        for (const auto& e : fs::directory_iterator(dir.path)) after[e.path().string()] = readAll(e.path().string());
        EXPECT_EQ(after, before);
        EXPECT_TRUE(contents.exists);
        EXPECT_EQ(contents.damaged, c.damaged) << contents.problem;
        EXPECT_EQ(contents.values.size(), records.size());
        EXPECT_EQ(contents.values["k3"], records["k3"].text);
    }
}

}  // namespace
