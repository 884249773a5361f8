// Shared by the store benchmarks: a temporary directory, and the floor every durable write is
// measured against — one row written and committed with bare SQLite (WAL journal,
// synchronous=NORMAL, prepared statements, one transaction per write), in the same table
// layout the engine's UserDefault uses.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

namespace benchutil {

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

// Writes valueOf(i) under one key per iteration, committing each write.
inline void runSqliteWalCommit(benchmark::State& state, const std::function<std::string(int)>& valueOf) {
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
        std::string value = valueOf(i++);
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

}  // namespace benchutil
