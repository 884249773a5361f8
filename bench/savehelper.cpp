// Save records and tables on their hot paths:
//   BM_SaveHelperSaveInt   one flushed save record (format, disguise, store write, commit)
//   BM_SqliteWalCommitRef  the same single-row commit with bare SQLite (WAL,
//                          synchronous=NORMAL, prepared statements): the floor. The save
//                          record should cost at most 1.2x this.
//   BM_FakeIntAdd          one guarded-integer add (decode, scale, bound, encode)
//   BM_GetTranslation      text lookups over the shipped translate.json, every key in turn
#include <benchmark/benchmark.h>

#include <string>

#include "SqliteWalReference.h"

#include "config/ConfigHelper.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/UserDefault.h"
#include "persist/FakeInt.h"
#include "persist/SaveHelper.h"
#include "persist/ZRUserDefault.h"

namespace {

using benchutil::BenchDir;

void BM_SaveHelperSaveInt(benchmark::State& state) {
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

void BM_SqliteWalCommitRef(benchmark::State& state) {
    // The same stored text a save record writes, so only the store's overhead differs.
    ZRUserDefault disguise;
    benchutil::runSqliteWalCommit(state,
                                  [&disguise](int i) { return disguise.encryp(zuriSaveData(std::to_string(i))); });
}
BENCHMARK(BM_SqliteWalCommitRef);

void BM_FakeIntAdd(benchmark::State& state) {
    FakeInt score;
    score.setMultiple(1.5f);
    for (auto _ : state) {
        score.add(3);
        if (score.getInt() >= 999999990) score.setInt(0);
        benchmark::DoNotOptimize(score);
    }
}
BENCHMARK(BM_FakeIntAdd);

void BM_GetTranslation(benchmark::State& state) {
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
