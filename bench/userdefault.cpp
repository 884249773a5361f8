// The cost of one durable setting write: UserDefault's set + flush next to the same write
// done with bare SQLite (WAL journal, synchronous=NORMAL, prepared statements, one
// transaction per write). The ratio between the two is the store's own overhead.
#include <benchmark/benchmark.h>

#include <string>

#include "SqliteWalReference.h"

#include "engine/platform/FileUtils.h"
#include "engine/platform/UserDefault.h"

namespace {

using benchutil::BenchDir;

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
    benchutil::runSqliteWalCommit(state, [](int i) { return std::to_string(i); });
}
BENCHMARK(BM_SqliteWalCommit);

}  // namespace
