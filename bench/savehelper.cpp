// Save records and tables on their hot paths:
//   BM_SaveHelperSaveInt   one flushed save record (format, disguise, store write, commit)
//   BM_SqliteWalCommitRef  the same single-row commit with bare SQLite (WAL,
//                          synchronous=NORMAL, prepared statements): the floor. The save
//                          record should cost at most 1.2x this.
//   BM_FakeIntAdd          one guarded-integer add (decode, scale, bound, encode)
//   BM_GetTranslation      text lookups over the shipped translate.json, every key in turn
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "config/ConfigHelper.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/UserDefault.h"
#include "persist/FakeInt.h"
#include "persist/SaveHelper.h"
#include "persist/ZRUserDefault.h"

namespace {

struct BenchDir {
    std::string path;
    BenchDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "plonko-bench-XXXXXX").string();
        path = std::string(mkdtemp(tmpl.data())) + "/";
    }
    ~BenchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

void BM_SaveHelperSaveInt(benchmark::State& state)
{
    BenchDir dir;
    engine::FileUtils::getInstance()->setWritablePath(dir.path);
    engine::UserDefault::destroyInstance();
    SaveHelper save;
    int i = 0;
    for (auto _ : state) save.saveInt(4, i++);
    if (save.loadInt(4) != i - 1) state.SkipWithError("value not stored");
    engine::UserDefault::destroyInstance();
}
BENCHMARK(BM_SaveHelperSaveInt);

void BM_SqliteWalCommitRef(benchmark::State& state)
{
    BenchDir dir;
    sqlite3* db = nullptr;
    std::string file = dir.path + "ref.sqlite";
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "CREATE TABLE data(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *begin, *put, *commit;
    sqlite3_prepare_v2(db, "BEGIN", -1, &begin, nullptr);
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO data(key, type, value) VALUES(?1, ?2, ?3)", -1, &put, nullptr);
    sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
    ZRUserDefault disguise;
    int i = 0;
    for (auto _ : state) {
        // The same stored text a save record writes, so only the store's overhead differs.
        std::string value = disguise.encryp(zuriSaveData(std::to_string(i++)));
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
BENCHMARK(BM_SqliteWalCommitRef);

void BM_FakeIntAdd(benchmark::State& state)
{
    FakeInt score;
    score.setMultiple(1.5f);
    for (auto _ : state) {
        score.add(3);
        if (score.getInt() >= 999999990) score.setInt(0);
        benchmark::DoNotOptimize(score);
    }
}
BENCHMARK(BM_FakeIntAdd);

void BM_GetTranslation(benchmark::State& state)
{
    const std::string assets = std::string(PLONKO_SOURCE_DIR) + "/assets";
    ConfigHelper config(assets);
    if (config.translationTable.empty()) {
        state.SkipWithError("assets/jsonconfig/translate.json missing or empty");
        return;
    }
    size_t i = 0;
    const size_t n = config.translationTable.size();
    for (auto _ : state) {
        // Every key in turn, so the average covers the whole linear search.
        benchmark::DoNotOptimize(config.getTranslation(config.translationTable[i].key));
        if (++i == n) i = 0;
    }
    state.counters["entries"] = double(n);
}
BENCHMARK(BM_GetTranslation);

}  // namespace
