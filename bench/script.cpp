// The script layer's hot paths: a direct answer through LuaBridge (handler, module call,
// JSON text), and a finished game's score with the rank data of every board built from
// the local database.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bridge/LuaBridge.h"
#include "bridge/ScriptStartup.h"
#include "engine/base/Value.h"
#include "engine/platform/FileUtils.h"
#include "engine/script/ScriptEngine.h"
#include "framework/AppInformation.h"

namespace {

// Times calls from C++ into the Lua modules, with a freshly started script engine and a temporary
// writable directory for each benchmark call. The fixture sets the resource and writable paths
// before it starts the engine, so the scripts run with them in place. The benchmarks then call
// module functions through the bridge and keep each text answer alive for the optimizer. Teardown
// runs in the opposite order: database, engine, directory.
struct ScriptSetup {
    std::string dir;
    ScriptSetup() {
        char tmpl[] = "/tmp/plonko-bench-script-XXXXXX";
        dir = std::string(mkdtemp(tmpl)) + "/";
        engine::FileUtils* fu = engine::FileUtils::getInstance();
        fu->setDefaultResourceRootPath(std::string(PLONKO_SOURCE_DIR) + "/assets");
        fu->setSearchPaths({"src"});
        fu->setWritablePath(dir);
        AppInformation::getInstance()->setWriteablePath(dir);
        // Discards script log lines, so output costs do not enter the timings.
        engine::ScriptEngine::setLogFunction([](int, const std::string&) {});
        scriptstartup::startScriptEngine();
    }
    ~ScriptSetup() {
        // Closing the backend needs a running engine, so it comes before the shutdown; the
        // directory goes last, once nothing should be using its files.
        engine::ScriptEngine::getInstance()->executeString("require('game.Backend').close()");
        scriptstartup::shutdownScriptEngine();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_CallFuncDirectAnswer(benchmark::State& state) {
    ScriptSetup setup;
    LuaBridge* bridge = LuaBridge::getInstance();
    for (auto _ : state) {
        std::string answer = bridge->callFunc("logic.Player", "getName");
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_CallFuncDirectAnswer);

void BM_RecordScoreWithRankData(benchmark::State& state) {
    ScriptSetup setup;
    LuaBridge* bridge = LuaBridge::getInstance();
    engine::ScriptEngine* se = engine::ScriptEngine::getInstance();
    int score = 0;
    for (auto _ : state) {
        // Scores run from 1000 to 5999 and then start again, so successive calls record different
        // values.
        std::string answer = bridge->callFunc("logic.Level", "recordNewScore",
                                              {engine::Value("level1"), engine::Value(1000 + (score++ % 5000))});
        benchmark::DoNotOptimize(answer);
        // Clearing the timer queue is housekeeping, so it is kept out of the measured time;
        // without it, queued events would pile up over the iterations.
        state.PauseTiming();
        se->executeString("require('game.Timer').reset()");  // no frames run here: drop the queued event
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RecordScoreWithRankData);

}  // namespace
