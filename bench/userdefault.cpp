// The cost of one durable setting write: UserDefault's set + flush next to the same write
// done with bare SQLite (WAL journal, synchronous=NORMAL, prepared statements, one
// transaction per write). The ratio between the two is the store's own overhead.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/platform/FileUtils.h"
#include "engine/platform/UserDefault.h"

namespace {

struct BenchDir {
    std::string path;
    BenchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "plonko-bench-XXXXXX").string();
        path = std::string(mkdtemp(tmpl.data())) + "/";
    }
    ~BenchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

void BM_UserDefaultFlushedWrite(benchmark::State& state) {
    BenchDir dir;
    engine::FileUtils::getInstance()->setWritablePath(dir.path);
    engine::UserDefault::destroyInstance();
    engine::UserDefault* ud = engine::UserDefault::getInstance();
    int i = 0;
    for (auto _ : state) {
        ud->setStringForKey("fs4", std::to_string(i++));
        ud->flush();
    }
    engine::UserDefault::destroyInstance();
}
BENCHMARK(BM_UserDefaultFlushedWrite);

void BM_SqliteWalCommit(benchmark::State& state) {
    BenchDir dir;
    sqlite3* db = nullptr;
    std::string file = dir.path + "raw.sqlite";
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "CREATE TABLE data(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *begin, *put, *commit;
    sqlite3_prepare_v2(db, "BEGIN", -1, &begin, nullptr);
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO data(key, type, value) VALUES(?1, ?2, ?3)", -1, &put, nullptr);
    sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
    int i = 0;
    for (auto _ : state) {
        std::string value = std::to_string(i++);
        sqlite3_step(begin);
        sqlite3_reset(begin);
        sqlite3_bind_text(put, 1, "fs4", 3, SQLITE_STATIC);
        sqlite3_bind_int(put, 2, 4);
        sqlite3_bind_text(put, 3, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
        if (sqlite3_step(put) != SQLITE_DONE) state.SkipWithError("insert failed");
        sqlite3_reset(put);
        if (sqlite3_step(commit) != SQLITE_DONE) state.SkipWithError("commit failed");
        sqlite3_reset(commit);
    }
    sqlite3_finalize(begin);
    sqlite3_finalize(put);
    sqlite3_finalize(commit);
    sqlite3_close(db);
}
BENCHMARK(BM_SqliteWalCommit);

}  // namespace
