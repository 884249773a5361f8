// The repair of databases whose layout the engine does not know: the scripts' player database
// (checked when a script opens it through lsqlite3) and the setting database. A damaged file
// is rebuilt with its own tables and indexes and every row that can still be read.
#include <gtest/gtest.h>
#include <lua.hpp>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "engine/host/HostCalls.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/SqliteSalvage.h"
#include "engine/platform/StoreNotice.h"
#include "engine/script/LuaSqlite3.h"

namespace fs = std::filesystem;
namespace salvage = engine::sqlitesalvage;

namespace {

// ASSERT_EQ returns from this helper alone, so a failed statement does not stop the caller. A test
// that cannot go on without the data has to look at HasFatalFailure itself.
void exec(sqlite3* db, const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
}

// Returns the first column of each row as text. A file that cannot be opened or a statement that
// does not compile gives an empty list, and an error while stepping ends the list early, so a
// comparison with the expected rows fails instead of the helper.
std::vector<std::string> column(const std::string& path, const std::string& sql) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    // Read-only, so that looking at a database does not create a missing file.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            // sqlite3_column_text gives a null pointer for SQL NULL, which a std::string must not
            // be built from.
            out.push_back(t ? reinterpret_cast<const char*>(t) : "<null>");
        }
    // Finalizing a null statement does nothing, so this also covers a failed prepare.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

void overwrite(const std::string& path, long offset, size_t n) {
    // Opening with in and out together keeps the present content; out alone would truncate the
    // file. The stream's destructor writes the bytes out before the caller goes on.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f << std::string(n, '\xff');
}

// Picks the middle one of the matching pages, e.g. the third of five (index 5 / 2 = 2). SQLite
// numbers pages from 1, so page 3 begins at (3 - 1) * 4096 = 8192, which is how the callers turn
// the result into an offset. 0 is not a page number and means that nothing matched. The query
// relies on SQLite being built with the dbstat table.
uint32_t pageOf(const std::string& path, const std::string& name, const std::string& type) {
    auto pages = column(path, "SELECT pageno FROM dbstat WHERE name='" + name + "' AND pagetype='" + type + "'");
    return pages.empty() ? 0 : uint32_t(std::stoul(pages[pages.size() / 2]));
}

// A database shaped like the scripts' player database: a one-row table keyed by an integer
// primary key, an AUTOINCREMENT table with an index, a table with a two-column key.
void makePlayerDatabase(const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // WAL mode is stored in the file, so later connections use it too and a repair can be checked
    // for keeping it.
    exec(db, "PRAGMA journal_mode=WAL");
    exec(db, "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    exec(db,
         "CREATE TABLE player (slot INTEGER PRIMARY KEY CHECK (slot = 1), uid INTEGER NOT NULL, name TEXT NOT NULL)");
    exec(db,
         "CREATE TABLE scores (id INTEGER PRIMARY KEY AUTOINCREMENT, level INTEGER NOT NULL, score INTEGER NOT NULL, t "
         "INTEGER NOT NULL)");
    exec(db, "CREATE INDEX scores_by_level_time ON scores (level, t)");
    exec(db,
         "CREATE TABLE rank_rewards (board TEXT NOT NULL, period TEXT NOT NULL, rank INTEGER NOT NULL, PRIMARY KEY "
         "(board, period))");
    exec(db, "INSERT INTO meta VALUES ('schema_version', '1')");
    exec(db, "INSERT INTO player VALUES (1, 12345678, 'player5678')");
    // One transaction for all the inserts; otherwise each would be committed by itself.
    exec(db, "BEGIN");
    for (int i = 0; i < 400; ++i)
        exec(db, "INSERT INTO scores (level, score, t) VALUES (" + std::to_string(1 + i % 3) + ", " +
                     std::to_string(i * 17) + ", " + std::to_string(1767225600 + i) + ")");
    for (int i = 0; i < 30; ++i)
        exec(db, "INSERT INTO rank_rewards VALUES ('level1', 'day" + std::to_string(i) + "', 3)");
    exec(db, "COMMIT");
    // Removes ids 50, 100 and so on up to 400, eight of the 400 rows, which leaves 392. The
    // highest id left is 399, while the AUTOINCREMENT sequence still stands at 400.
    exec(db, "DELETE FROM scores WHERE id % 50 = 0");  // freed cells, as old scores are dropped
    // Closing the last connection moves the log into the main file. The tests damage the main file
    // by offset, so the pages have to be there by then.
    sqlite3_close(db);
}

class DatabaseRepairTest : public ::testing::Test {
protected:
    TempDir dir;
    // Counts the message boxes asked of the host, which is how the tests see whether the player
    // was told of a repair.
    int boxes = 0;
    void SetUp() override {
        engine::resetStoreNoticesForTests();
        engine::FileUtils::getInstance()->reset();
        engine::FileUtils::getInstance()->setWritablePath(dir.path);
        engine::HostCalls::getInstance()->registerHandler("com/norvik/framework/AppInformation", "showMessageBox",
                                                          "(Ljava/lang/String;Ljava/lang/String;)V",
                                                          [this](const engine::HostArgs&) {
                                                              ++boxes;
                                                              return engine::HostValue();
                                                          });
    }
    void TearDown() override {
        // The handler registered in SetUp captures this fixture, so it has to be gone from the
        // shared registry before the fixture is destroyed.
        engine::HostCalls::getInstance()->clear();
        engine::FileUtils::getInstance()->reset();
        engine::resetStoreNoticesForTests();
    }
    // Lists the damaged originals that a repair set aside under the name plus ".broken-". Their
    // -wal and -shm companions are left out, so one repair counts as one entry even if it kept the
    // log as well.
    std::vector<std::string> kept(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.path)) {
            std::string n = e.path().filename().string();
            // rfind with position 0 can match at the start alone, which makes it a prefix test.
            if (n.rfind(name + ".broken-", 0) == 0 && n.find("-wal") == std::string::npos &&
                n.find("-shm") == std::string::npos)
                out.push_back(n);
        }
        return out;
    }
};

TEST_F(DatabaseRepairTest, APlayerDatabaseKeepsEveryReadableRowAndItsSchema) {
    const std::string path = dir.path + "plonko_player.db";
    struct Case {
        const char* name;
        // Run after the database is made, because pageOf has to look up page numbers in the
        // finished file.
        std::function<void()> damage;
        // Damage to the index or the header touches no row of scores, so all 392 must come back.
        // The leaf page holds rows itself, and there up to 92 may be lost.
        size_t scoresAtLeast;
    } cases[] = {
        {"index page", [&] { overwrite(path, long(pageOf(path, "scores_by_level_time", "leaf") - 1) * 4096, 40); },
         392},
        {"header", [&] { overwrite(path, 0, 40); }, 392},
        {"leaf page", [&] { overwrite(path, long(pageOf(path, "scores", "leaf") - 1) * 4096 + 3000, 40); }, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty directory, since the end of the loop expects exactly one
        // kept file and one message box.
        for (const auto& e : fs::directory_iterator(dir.path)) fs::remove_all(e.path());
        engine::resetStoreNoticesForTests();
        boxes = 0;
        makePlayerDatabase(path);
        // makePlayerDatabase reports failures through assertions that do not leave this function.
        if (HasFatalFailure()) return;
        // Id and score joined, e.g. "2:17" for the second row, so that a recovered row can be
        // compared with the original as one string.
        const auto scores = column(path, "SELECT id || ':' || score FROM scores ORDER BY id");
        ASSERT_EQ(scores.size(), 392u);
        c.damage();
        // Makes sure that the damage was noticed at all; without this a repair that did nothing
        // could pass some of the checks below.
        ASSERT_EQ(salvage::checkDatabase(path, nullptr), salvage::Health::Damaged);

        // The last argument goes with the notice: true here, where one message box is expected,
        // and false for the settings, where none is.
        EXPECT_TRUE(salvage::repairIfDamaged(path, "player database", false, true));
        EXPECT_EQ(column(path, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        // The journal mode is in the header (a damaged one loses it; the scripts set it again).
        if (std::string(c.name) != "header") {
            EXPECT_EQ(column(path, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
        }
        EXPECT_EQ(column(path, "SELECT uid || name FROM player WHERE slot = 1"),
                  std::vector<std::string>{"12345678player5678"});
        EXPECT_EQ(column(path, "SELECT value FROM meta WHERE key = 'schema_version'"), std::vector<std::string>{"1"});
        const auto now = column(path, "SELECT id || ':' || score FROM scores ORDER BY id");
        EXPECT_GE(now.size(), c.scoresAtLeast);
        // Rows may be missing, but one with a changed id or score must not appear.
        for (const std::string& s : now) EXPECT_TRUE(std::find(scores.begin(), scores.end(), s) != scores.end()) << s;
        EXPECT_EQ(column(path, "SELECT count(*) FROM rank_rewards"), std::vector<std::string>{"30"});
        // The schema came back whole: the index, the key constraints, the id sequence.
        EXPECT_EQ(column(path, "SELECT count(*) FROM sqlite_schema WHERE name = 'scores_by_level_time'"),
                  std::vector<std::string>{"1"});
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // Plain sqlite3_exec, because these two statements must fail. Slot 2 breaks CHECK (slot =
        // 1), and the pair level1 and day3 is already in the table.
        EXPECT_NE(sqlite3_exec(db, "INSERT INTO player VALUES (2, 1, 'x')", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_NE(sqlite3_exec(db, "INSERT INTO rank_rewards VALUES ('level1', 'day3', 1)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        exec(db, "INSERT INTO scores (level, score, t) VALUES (1, 5, 0)");
        // Shows that the id sequence was restored as well: going by the highest row left, 399, the
        // new id would be 400, one that had been used before.
        EXPECT_GT(sqlite3_last_insert_rowid(db), 400);
        sqlite3_close(db);
        // The damaged file is kept beside the rebuilt one and not deleted.
        EXPECT_EQ(kept("plonko_player.db").size(), 1u);
        EXPECT_EQ(boxes, 1);
    }
}

// The setting database is no progress of the player's: repaired and logged, no notice.
TEST_F(DatabaseRepairTest, ASettingDatabaseIsRepairedWithoutANotice) {
    const std::string path = dir.path + "setting";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    exec(db, "CREATE TABLE app_setting (name VARCHAR(64) PRIMARY KEY, value VARCHAR(128))");
    exec(db, "INSERT INTO app_setting VALUES ('BundleVersion', '423'), ('version', 'dev'), ('apk_extracted', '0')");
    sqlite3_close(db);
    // Spoils the first 40 bytes of the file header and leaves the table's rows alone.
    overwrite(path, 0, 40);
    EXPECT_TRUE(salvage::repairIfDamaged(path, "settings", false, false));
    EXPECT_EQ(column(path, "SELECT value FROM app_setting WHERE name = 'BundleVersion'"),
              std::vector<std::string>{"423"});
    // This database was made in SQLite's default journal mode, and the repair must not turn it
    // into a WAL one.
    EXPECT_EQ(column(path, "PRAGMA journal_mode"), std::vector<std::string>{"delete"});
    EXPECT_EQ(kept("setting").size(), 1u);
    EXPECT_EQ(boxes, 0);
    // A sound file is left alone.
    EXPECT_TRUE(salvage::repairIfDamaged(path, "settings", false, false));
    // A second kept file would mean that the sound database had been rebuilt again.
    EXPECT_EQ(kept("setting").size(), 1u);
}

// Schema text from a damaged file is run only as single table and index definitions.
TEST_F(DatabaseRepairTest, OnlyTableAndIndexDefinitionsAreRunFromADamagedFile) {
    const std::string path = dir.path + "x.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    exec(db, "CREATE TABLE t (a)");
    exec(db, "INSERT INTO t VALUES (1)");
    // If this trigger were carried over, any later insert into the rebuilt table would empty it.
    exec(db, "CREATE TRIGGER tr AFTER INSERT ON t BEGIN DELETE FROM t; END");
    exec(db, "CREATE VIEW v AS SELECT a FROM t");
    sqlite3_close(db);
    // The file is sound here: the scan goes straight to rebuildDatabase, so the choice of schema
    // entries is tested apart from the detection of damage.
    salvage::Scan scan = salvage::scanDatabase(path);
    std::string error;
    ASSERT_EQ(salvage::rebuildDatabase(scan, dir.path + "y.db", false, &error), 1) << error;
    // The list must match exactly, so the trigger and the view are shown to be absent and the
    // table to be present.
    EXPECT_EQ(column(dir.path + "y.db", "SELECT type || ' ' || name FROM sqlite_schema"),
              std::vector<std::string>{"table t"});
}

// Through the scripts' own module: a damaged player database in the writable directory is
// rebuilt before the script's connection opens it, so its statements work.
TEST_F(DatabaseRepairTest, TheScriptsOpenARebuiltFile) {
    const std::string path = dir.path + "plonko_player.db";
    makePlayerDatabase(path);
    // Spoils the start of an index page. The script's INSERT has to update that index, so it
    // depends on the rebuild.
    overwrite(path, long(pageOf(path, "scores_by_level_time", "leaf") - 1) * 4096, 40);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushcfunction(L, luaopen_lsqlite3);
    // The module's open function returns its table, which becomes the global the script uses.
    lua_call(L, 0, 1);
    lua_setglobal(L, "sqlite3");
    // The path is placed in a single-quoted Lua string, so it must contain no quote or backslash.
    const std::string script = "local db = assert(sqlite3.open('" + path +
                               "'))\n"
                               "assert(db:exec('INSERT INTO scores (level, score, t) VALUES (2, 99, 1)') == sqlite3.OK,"
                               " db:errmsg())\n"
                               "local n = 0\n"
                               "for row in db:nrows('SELECT id FROM scores') do n = n + 1 end\n"
                               "db:close()\n"
                               "return n\n";
    ASSERT_EQ(luaL_dostring(L, script.c_str()), 0) << lua_tostring(L, -1);
    // The 392 rows that were there, all kept because only the index was hit, plus the one the
    // script inserted. The script's return value is on top of the stack.
    EXPECT_EQ(lua_tointeger(L, -1), 393);
    lua_close(L);
    EXPECT_EQ(kept("plonko_player.db").size(), 1u);
    EXPECT_EQ(boxes, 1);
}

}  // namespace

namespace {

// The page reader takes bytes from a damaged file at their word: runs of random damage over a
// real database (and its log) must never read out of bounds or loop (the sanitizers watch),
// and what it reads back from the schema must still be what was there.
TEST(SqliteSalvageTest, RandomDamageIsReadSafely) {
    TempDir dir;
    const std::string path = dir.path + "p.db";
    makePlayerDatabase(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // Closing the last connection would normally write the log back and delete it; this setting
    // keeps it beside the file for the scans.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    exec(db, "INSERT INTO scores (level, score, t) VALUES (1, 1, 1)");  // a log beside the file
    sqlite3_close(db);
    // The undamaged main file is held in memory, so each round starts from the same bytes and
    // damage does not pile up.
    const std::string original = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // A fixed seed gives the same damage on each run, so a failing round can be repeated. It must
    // not be zero, as the shifts and XORs below would then yield zero for ever.
    uint64_t seed = 0x9e3779b97f4a7c15ull;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    for (int round = 0; round < 150; ++round) {
        std::string bytes = original;
        // One to eight damaged runs in a round.
        const int hits = 1 + int(next() % 8);
        for (int h = 0; h < hits; ++h) {
            size_t at = size_t(next() % bytes.size());
            // One to 64 bytes, cut at the end of the file: a run that starts 10 bytes before the
            // end covers at most 10.
            size_t n = std::min<size_t>(bytes.size() - at, 1 + next() % 64);
            for (size_t i = 0; i < n; ++i) bytes[at + i] = char(next());
        }
        // Rounds 9, 19 and so on up to 149 also cut the file short, at any length from zero to one
        // byte less than the whole.
        if (round % 10 == 9) bytes.resize(size_t(next() % bytes.size()));
        // The test rewrites the main file alone, so the log no longer fits the pages beside it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        salvage::Scan scan = salvage::scanDatabase(path);
        EXPECT_TRUE(scan.found);
        // A root beyond the last page would send a reader outside the file. The round number in
        // the message tells which damage led to it.
        for (const salvage::SchemaEntry& e : scan.schema) EXPECT_LE(e.root, scan.pageCount) << round;
    }
}

}  // namespace
