// The play scene's hot paths on the headless host:
//   BM_PlayFrame/60       one frame of the scene's update over a settled stack of 60 pieces
//   BM_PlayFrameAwake/60  the same with every body woken first (the stack moving)
//   BM_WorldStep/60       the raw world step of the same world (settled), the floor
//   BM_WorldStepAwake/60  the raw step with every body woken
//   BM_ClearPass          one clear pass of two full rows, with all its save writes
//   BM_GameFrameAfterPlay/M  one whole director frame of the launched game (bot playing)
//                         after M game-minutes of landings were fed into the run's figures
// Goals: PlayFrame within 1.3x WorldStep and under 1 ms; ClearPass under 2 ms;
// GameFrameAfterPlay/600 within 1.1x GameFrameAfterPlay/1 (nothing per frame grows with play).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <set>
#include <vector>
#include <string>

#include "app/GameApplication.h"
#include "bridge/ScriptStartup.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/core/ActionManager.h"
#include "engine/core/Director.h"
#include "engine/core/Scene.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/physics/PhysicsShapeCache.h"
#include "GameSearchPaths.h"
#include "hosts/headless/HeadlessHost.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/HelloWorld.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;

struct Field {
    std::unique_ptr<plonko::HeadlessHost> host;
    HelloWorld* game = nullptr;

    Field() {
        char tmpl[] = "/tmp/plonko-bench-play-XXXXXX";
        plonko::HostOptions o;
        o.dataDir = mkdtemp(tmpl);
        o.assetsDir = PLONKO_DEFAULT_ASSETS_DIR;
        host = std::make_unique<plonko::HeadlessHost>(o);
        testsupport::useGameSearchPaths();
        engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile("cubes.plist");
        engine::PhysicsShapeCache::getInstance()->addShapesWithFile("newboxes.plist");
        Singleton<SaveHelper>::GetInstance()->currentLevel = 1;
        HelloWorld::setTutorialSkipped(true);
        HelloWorld::setClockReseeding(false);
        engine::Scene* scene = HelloWorld::createScene();
        host->runScene(scene);
        game = dynamic_cast<HelloWorld*>(scene->getChildren().front());
    }

    Ball* cube(float x, float y) {
        Ball* b = game->placePiece(1, 0, engine::Vec2(x + 30, y + 30), 0);
        for (int i = 1; i < 4; ++i) b->removeCube(i);
        return b;
    }

    // `pieces` single-cube pieces in seven of the eight columns (so no row is ever full),
    // stepped until every body sleeps.
    void stack(int pieces) {
        for (int i = 0; i < pieces; ++i)
            cube(game->getInnerLeft() + 30 + 60 * (i % 7), game->getFloorTop() + 30 + 60 * (i / 7));
        for (int f = 0; f < 1200; ++f) {
            game->update(kDt);
            bool asleep = true;
            for (Ball* b : game->getBalls()) asleep = asleep && !b->getBody()->IsAwake();
            if (asleep && f > 60) break;
        }
    }
    void wakeAll() {
        for (Ball* b : game->getBalls()) b->getBody()->SetAwake(true);
    }
};

void BM_PlayFrame(benchmark::State& state) {
    Field f;
    f.stack(static_cast<int>(state.range(0)));
    for (auto _ : state) f.game->update(kDt);
    state.counters["pieces"] = static_cast<double>(f.game->getBalls().size());
}
BENCHMARK(BM_PlayFrame)->Arg(60)->Unit(benchmark::kMicrosecond);

void BM_PlayFrameAwake(benchmark::State& state) {
    Field f;
    f.stack(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        f.wakeAll();
        f.game->update(kDt);
    }
}
BENCHMARK(BM_PlayFrameAwake)->Arg(60)->Unit(benchmark::kMicrosecond);

void BM_WorldStep(benchmark::State& state) {
    Field f;
    f.stack(static_cast<int>(state.range(0)));
    b2World* world = f.game->getWorld();
    for (auto _ : state) world->Step(kDt, 20, 30);
}
BENCHMARK(BM_WorldStep)->Arg(60)->Unit(benchmark::kMicrosecond);

void BM_WorldStepAwake(benchmark::State& state) {
    Field f;
    f.stack(static_cast<int>(state.range(0)));
    b2World* world = f.game->getWorld();
    for (auto _ : state) {
        f.wakeAll();
        world->Step(kDt, 20, 30);
    }
}
BENCHMARK(BM_WorldStepAwake)->Arg(60)->Unit(benchmark::kMicrosecond);

void BM_ClearPass(benchmark::State& state) {
    Field f;
    const std::set<engine::Node*> keep(f.game->getChildren().begin(), f.game->getChildren().end());
    for (auto _ : state) {
        state.PauseTiming();
        // The effects of the previous pass would run for a second in the game; here they
        // are dropped so passes do not pile up (the host is not stepping frames).
        engine::Director::getInstance()->getActionManager()->removeAllActions();
        for (engine::Node* n : std::vector<engine::Node*>(f.game->getChildren()))
            if (!keep.count(n)) n->removeFromParent();
        engine::AutoreleasePool::getInstance()->clear();
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 8; ++c)
                f.cube(f.game->getInnerLeft() + 30 + 60 * c, f.game->getFloorTop() + 30 + 60 * r);
        f.game->checkClear();
        state.ResumeTiming();
        f.game->clearPass();
    }
}
BENCHMARK(BM_ClearPass)->Unit(benchmark::kMicrosecond)->Iterations(200);

// The launched game, as `plonko --headless --autoplay --scene play` runs it, with the
// landings of M game-minutes of play added to the game in progress (a game-hour of bot play
// has about 850 landings). The frames measured are the same in both sizes: the same seed,
// and the bot sees nothing of the fed figures.
void BM_GameFrameAfterPlay(benchmark::State& state) {
    const long minutes = state.range(0);
    char tmpl[] = "/tmp/plonko-bench-game-XXXXXX";
    plonko::HostOptions o;
    o.dataDir = mkdtemp(tmpl);
    o.assetsDir = PLONKO_DEFAULT_ASSETS_DIR;
    o.seed = 3;
    o.extra = {{"scene", "play"}, {"level", "1"}, {"skip-tutorial", ""}, {"autoplay", ""}};
    {
        GameApplication app;
        plonko::HeadlessHost host(o);
        host.launch();
        host.step(600);
        if (HelloWorld* game = Singleton<SaveHelper>::GetInstance()->getGame()) {
            HelloWorld::Stats& s = game->statsForReport();
            const long landings = minutes * 850 / 60;
            for (long i = 0; i < landings; ++i) s.restFrames.push_back(40 + static_cast<int>(i % 50));
            s.landings += static_cast<int>(landings);
        } else {
            state.SkipWithError("no game in progress");
        }
        for (auto _ : state) host.step(1);
    }
    scriptstartup::shutdownScriptEngine();
}
BENCHMARK(BM_GameFrameAfterPlay)->Arg(1)->Arg(600)->Iterations(3000)->Unit(benchmark::kMicrosecond);

}  // namespace
