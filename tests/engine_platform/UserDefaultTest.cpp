/*
 * Exercises a typed key-value store kept in a SQLite file, looking at it from two sides: through
 * the UserDefault singleton, which answers from its cache, and through a separate read-only
 * connection, which sees just what was committed. Each test gets an empty directory as the
 * writable path. That path has to be set before the first getInstance, because the file's place is
 * settled when the instance is made. Destroying the instance and asking for it again is how the
 * tests prove that a value came back from the file and not from memory.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>

#include "TempDir.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/UserDefault.h"

using engine::FileUtils;
using engine::UserDefault;
using VT = UserDefault::ValueType;

namespace {

// The directory is a member, so it is made before SetUp and removed after TearDown. The store is
// therefore closed before its file disappears.
class UserDefaultTest : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        // An instance left over from earlier would stay bound to its old file, so it goes before
        // the path is changed.
        UserDefault::destroyInstance();
        FileUtils::getInstance()->reset();
        FileUtils::getInstance()->setWritablePath(dir.path);
    }
    void TearDown() override {
        UserDefault::destroyInstance();
        FileUtils::getInstance()->reset();
    }
    // Drops the cache with the instance, so later reads have to come from the file. The old
    // pointer is no longer usable; callers go on with the returned one.
    UserDefault* reopen() {
        UserDefault::destroyInstance();
        return UserDefault::getInstance();
    }
    std::string dbPath() const { return dir.path + "UserDefault.sqlite"; }
};

// Reads the file with a connection of its own: sees only what was committed.
struct RawDb {
    sqlite3* db = nullptr;
    // Without the create flag a missing database is not made by the act of looking at it. A failed
    // open is not reported here: the next text() call then returns "<error>".
    explicit RawDb(const std::string& path) { sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr); }
    ~RawDb() { sqlite3_close(db); }
    std::string text(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        std::string out = "<error>";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            int rc = sqlite3_step(st);
            if (rc == SQLITE_ROW) {
                const unsigned char* t = sqlite3_column_text(st, 0);
                // SQLite owns the text and frees it in finalize, so it is copied first. The copy
                // ends at the first NUL byte, so this helper cannot show a value that contains
                // one.
                out = t ? reinterpret_cast<const char*>(t) : "<null>";
            } else if (rc == SQLITE_DONE) {
                out = "<none>";
            }
        }
        // After a failed prepare st is still null, and finalizing null does nothing, so each path
        // can end here.
        sqlite3_finalize(st);
        return out;
    }
};

TEST_F(UserDefaultTest, TypedValuesSurviveAReopenWithTheirTypes) {
    // The explicit length keeps all three bytes; built from the literal alone, the string would
    // end after "a".
    std::string withNul("a\0b", 3);
    {
        UserDefault* ud = UserDefault::getInstance();
        EXPECT_EQ(ud->getFilePath(), dbPath());
        ud->setBoolForKey("b", true);
        ud->setIntegerForKey("i", -5);
        // 2 to the 40th does not fit in 32 bits, so a store that narrowed integers on the way
        // would lose it.
        ud->setInt64ForKey("big", int64_t(1) << 40);
        ud->setFloatForKey("f", 0.1f);
        ud->setDoubleForKey("d", 1.0 / 3.0);
        ud->setStringForKey("s", "12");  // looks like a number, stays a string
        ud->setStringForKey("empty", "");
        ud->setStringForKey("nul", withNul);
        ud->setStringForKey("utf8", "\xe5\xb9\xb8\xe8\xbf\x90");
        ud->flush();
    }
    UserDefault* ud = reopen();
    struct Case {
        const char* key;
        VT type;
    } cases[] = {{"b", VT::Bool},      {"i", VT::Integer}, {"big", VT::Integer},  {"f", VT::Real},
                 {"d", VT::Real},      {"s", VT::String},  {"empty", VT::String}, {"nul", VT::String},
                 {"utf8", VT::String}, {"none", VT::None}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ud->getValueTypeForKey(c.key), c.type);
        EXPECT_EQ(ud->hasKey(c.key), c.type != VT::None);
    }
    EXPECT_TRUE(ud->getBoolForKey("b"));
    EXPECT_EQ(ud->getIntegerForKey("i"), -5);
    EXPECT_EQ(ud->getInt64ForKey("big"), int64_t(1) << 40);
    // Exact comparison is right here: a float widened to double for storage and narrowed again
    // gives the same float.
    EXPECT_EQ(ud->getFloatForKey("f"), 0.1f);
    EXPECT_EQ(ud->getDoubleForKey("d"), 1.0 / 3.0);
    EXPECT_EQ(ud->getStringForKey("s"), "12");
    EXPECT_EQ(ud->getStringForKey("empty", "dflt"), "");  // an empty value is not a missing one
    EXPECT_EQ(ud->getStringForKey("nul"), withNul);
    EXPECT_EQ(ud->getStringForKey("utf8"), "\xe5\xb9\xb8\xe8\xbf\x90");

    // The type travels in the file, not only in memory.
    RawDb raw(dbPath());
    EXPECT_EQ(raw.text("SELECT typeof(value) FROM data WHERE key='b'"), "integer");
    EXPECT_EQ(raw.text("SELECT typeof(value) FROM data WHERE key='s'"), "text");
    // SQLite has no boolean storage class, so a bool and an int both have typeof "integer". The
    // type column has to tell them apart after a reopen.
    EXPECT_NE(raw.text("SELECT type FROM data WHERE key='b'"), raw.text("SELECT type FROM data WHERE key='i'"));
}

TEST_F(UserDefaultTest, ReadsOfAnotherKindConvertOrFallBack) {
    UserDefault* ud = UserDefault::getInstance();
    ud->setStringForKey("num", "42");
    ud->setStringForKey("word", "abc");
    ud->setStringForKey("true", "true");
    ud->setStringForKey("partial", "12abc");
    ud->setIntegerForKey("int", 7);
    ud->setBoolForKey("flag", false);
    ud->setDoubleForKey("real", 2.75);
    ud->setDoubleForKey("huge", 1e300);
    ud->setDoubleForKey("nan", std::nan(""));
    ud->setInt64ForKey("wide", int64_t(1) << 40);

    EXPECT_EQ(ud->getIntegerForKey("num", -1), 42);
    EXPECT_EQ(ud->getIntegerForKey("word", -1), -1);
    // A leading number is not enough: the whole text must be numeric, so "12abc" gives the default
    // and not 12.
    EXPECT_EQ(ud->getIntegerForKey("partial", -1), -1);
    // The fraction is cut off, not rounded: 2.75 reads as 2.
    EXPECT_EQ(ud->getIntegerForKey("real", -1), 2);
    EXPECT_EQ(ud->getIntegerForKey("huge", -1), std::numeric_limits<int>::max());  // saturates
    EXPECT_EQ(ud->getInt64ForKey("huge", -1), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(ud->getIntegerForKey("nan", -1), -1);
    // Clamped to the int range. Plain truncation of 2 to the 40th to 32 bits would give 0, because
    // its low 32 bits are all zero.
    EXPECT_EQ(ud->getIntegerForKey("wide", -1), std::numeric_limits<int>::max());
    EXPECT_EQ(ud->getStringForKey("int"), "7");
    EXPECT_EQ(ud->getStringForKey("flag"), "false");
    EXPECT_EQ(ud->getStringForKey("real"), "2.75");
    EXPECT_TRUE(ud->getBoolForKey("true", false));
    EXPECT_TRUE(ud->getBoolForKey("int", false));
    // The default is the opposite of the stored value, so the stored false must win for this to
    // pass.
    EXPECT_FALSE(ud->getBoolForKey("flag", true));
    EXPECT_TRUE(ud->getBoolForKey("word", true));  // no boolean reading: the default
    EXPECT_DOUBLE_EQ(ud->getDoubleForKey("num"), 42.0);
    EXPECT_EQ(ud->getIntegerForKey("missing", 9), 9);
}

TEST_F(UserDefaultTest, FlushIsTheCommitPoint) {
    UserDefault* ud = UserDefault::getInstance();
    ud->setIntegerForKey("a", 1);
    ud->flush();
    ud->setIntegerForKey("a", 2);  // in the open transaction only
    ud->setIntegerForKey("b", 3);
    EXPECT_EQ(ud->getIntegerForKey("a"), 2);  // the cache answers at once
    {
        RawDb raw(dbPath());
        EXPECT_EQ(raw.text("SELECT value FROM data WHERE key='a'"), "1");
        EXPECT_EQ(raw.text("SELECT value FROM data WHERE key='b'"), "<none>");
        // In WAL mode a reader can work while the store's write transaction is open, which the two
        // reads above depend on. The mode is recorded in the file, so a separate connection
        // reports it too.
        EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
    }
    ud->flush();
    ud->flush();  // nothing pending: harmless
    RawDb raw(dbPath());
    EXPECT_EQ(raw.text("SELECT value FROM data WHERE key='a'"), "2");
    EXPECT_EQ(raw.text("SELECT value FROM data WHERE key='b'"), "3");
}

TEST_F(UserDefaultTest, DeletedKeysStayDeletedAfterReopen) {
    UserDefault* ud = UserDefault::getInstance();
    ud->setIntegerForKey("gone", 1);
    ud->setIntegerForKey("kept", 2);
    // Commits both rows first, so the deletion below has to remove a row that is really in the
    // file and not just drop a pending write.
    ud->flush();
    ud->deleteValueForKey("gone");
    ud->deleteValueForKey("never-there");
    EXPECT_FALSE(ud->hasKey("gone"));
    ud->flush();
    ud = reopen();
    EXPECT_FALSE(ud->hasKey("gone"));
    EXPECT_EQ(ud->getIntegerForKey("gone", -1), -1);
    EXPECT_EQ(ud->getIntegerForKey("kept"), 2);
}

TEST_F(UserDefaultTest, ReopenFollowsTheWritablePath) {
    UserDefault::getInstance()->setIntegerForKey("where", 1);
    UserDefault::getInstance()->flush();
    TempDir other;
    FileUtils::getInstance()->setWritablePath(other.path);
    UserDefault* ud = reopen();
    EXPECT_EQ(ud->getFilePath(), other.path + "UserDefault.sqlite");
    EXPECT_FALSE(ud->hasKey("where"));
    // The instance keeps the file it opened, so it must go before the path is switched back. It
    // also has to let go of the file in the second directory, which is removed when this test body
    // ends.
    UserDefault::destroyInstance();
    FileUtils::getInstance()->setWritablePath(dir.path);
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("where"), 1);
}

TEST_F(UserDefaultTest, ADamagedFileIsSetAsideAndTheStoreStillWorks) {
    {
        // The inner scope closes the stream, so all 8192 bytes are on disk before the store opens
        // the file. They do not start with SQLite's header, so it is not accepted as a database.
        std::ofstream garbage(dbPath(), std::ios::binary);
        garbage << std::string(8192, 'x');
    }
    UserDefault* ud = UserDefault::getInstance();
    ud->setIntegerForKey("k", 5);
    ud->flush();
    bool kept = false;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        kept = kept || e.path().filename().string().rfind("UserDefault.sqlite.broken-", 0) == 0;
    // The damaged file must still exist under its new name; deleting it would also have let the
    // store start afresh.
    EXPECT_TRUE(kept);
    EXPECT_EQ(reopen()->getIntegerForKey("k"), 5);
}

TEST_F(UserDefaultTest, WithoutAWritableDirectoryValuesLiveInMemory) {
    std::ofstream(dir.path + "file") << "x";
    // A regular file stands where a parent directory is needed, so creating the path fails
    // whatever the permissions are.
    FileUtils::getInstance()->setWritablePath(dir.path + "file/sub");  // cannot be created
    UserDefault* ud = reopen();
    ud->setStringForKey("k", "v");
    ud->flush();
    EXPECT_EQ(ud->getStringForKey("k"), "v");
}

// Another connection holding the write lock makes a write fail (after the busy wait).
// The value must not be lost: once the lock is gone, the next flush writes it.
TEST_F(UserDefaultTest, AWriteThatFailedWhileLockedReachesTheFileAtTheNextFlush) {
    UserDefault* ud = UserDefault::getInstance();
    ud->setIntegerForKey("before", 1);
    ud->flush();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock now; a plain BEGIN would wait for the first write. A WAL
    // database has one writer at a time, so the store is shut out until the rollback.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    ud->setIntegerForKey("during", 2);  // waits, then fails: the file is locked
    ud->flush();
    EXPECT_EQ(ud->getIntegerForKey("during"), 2);  // the cache still has it
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // "during" is not set again, so it can reach the file only if the store remembered the failed
    // write by itself.
    ud->setIntegerForKey("after", 3);
    ud->flush();
    RawDb raw(dbPath());
    EXPECT_EQ(raw.text("SELECT value FROM data WHERE key='before'"), "1");
    EXPECT_EQ(raw.text("SELECT value FROM data WHERE key='during'"), "2");
    EXPECT_EQ(raw.text("SELECT value FROM data WHERE key='after'"), "3");
    EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
}

// The child writes and flushes in a loop and reports each flushed index through a pipe;
// the parent kills it with SIGKILL mid-loop. Every reported value must be there after,
// and the file must pass SQLite's integrity check. Unflushed writes may be lost.
TEST_F(UserDefaultTest, SurvivesSigkillInTheMiddleOfAWriteLoop) {
    // A SQLite connection must not be carried across fork, so the parent has none open when it
    // forks. The end of each round closes the parent's instance again for the same reason.
    UserDefault::destroyInstance();  // the child opens its own connection
    // How many reports to wait for in each round before the kill: the first flush, an early one,
    // and one well into the loop.
    const int killAfter[] = {1, 37, 400};
    // Kept across the rounds, so each later round also checks that values from earlier kills are
    // still there.
    std::map<std::string, int> expected;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // With this end closed, the parent holds the only reader. If the parent goes away, the
            // next write fails and the child does not loop on alone.
            close(fds[0]);
            UserDefault* ud = UserDefault::getInstance();
            std::string pad(200, char('a' + round));
            for (int i = 0; i < 1000000; ++i) {
                // Round 1 with i = 37 stores "r1_37" = 111 and "r1_37s" = 200 letters b followed
                // by 37.
                std::string k = "r" + std::to_string(round) + "_" + std::to_string(i);
                ud->setIntegerForKey(k, i * 3);
                ud->setStringForKey(k + "s", pad + std::to_string(i));
                ud->flush();
                // Reported after the flush, never before, so an index in the pipe stands for
                // committed values. A write this small to a pipe is atomic, so the parent does not
                // see half an index.
                if (write(fds[1], &i, sizeof i) != sizeof i) _exit(2);
                ud->setIntegerForKey("unflushed" + std::to_string(i), i);  // may be lost
            }
            // _exit skips the exit handlers and static destructors the child inherited from the
            // test program.
            _exit(0);
        }
        // The parent's copy of the write end must be closed, or the draining loop below would wait
        // for ever instead of seeing end of file once the child is dead.
        close(fds[1]);
        // last is an index, so last + 1 is the number of reports: with 37 wanted, the loop stops
        // at last = 36. A child that dies early ends the read loop, and the check on last below
        // fails.
        int last = -1, got;
        while (last + 1 < killAfter[round] && read(fds[0], &got, sizeof got) == sizeof got) last = got;
        kill(pid, SIGKILL);
        int status = 0;
        // Reaping the child makes sure that it is gone, and its file locks with it, before the
        // database is opened here.
        waitpid(pid, &status, 0);
        // False if the child left by itself, for example through _exit(2) after a failed report;
        // the round would then have tested no kill.
        EXPECT_TRUE(WIFSIGNALED(status));
        while (read(fds[0], &got, sizeof got) == sizeof got) last = got;  // reported before it died
        close(fds[0]);
        ASSERT_GE(last, killAfter[round] - 1);
        // An index above last may have been committed without being reported, so nothing is
        // expected of it either way.
        for (int i = 0; i <= last; ++i) expected["r" + std::to_string(round) + "_" + std::to_string(i)] = i;

        {
            RawDb raw(dbPath());
            EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
        }
        UserDefault* ud = UserDefault::getInstance();
        for (const auto& [k, i] : expected) {
            ASSERT_EQ(ud->getIntegerForKey(k, -1), i * 3) << k;
            // Cuts off the 200 padding letters. A shorter text makes substr throw, which fails the
            // test as well.
            ASSERT_EQ(ud->getStringForKey(k + "s").substr(200), std::to_string(i)) << k;
        }
        UserDefault::destroyInstance();
    }
}

}  // namespace
