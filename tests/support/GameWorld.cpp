/*
 * Brings a game up and down for tests in two ways that share one temporary-directory helper. A
 * GameWorld is opened by making its directory and storing its seed; all other set-up sits in
 * restartGameHost, so a first start and a restart take the same steps. A LaunchedGame builds its
 * application and host in the constructor and runs the game in launch(). Much of what is set up
 * lives in process-wide singletons rather than in these objects, which is why order matters. The
 * draw-call functions read the command list the Director's renderer holds.
 */
#include "GameWorld.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "GameSearchPaths.h"
#include "app/GameApplication.h"
#include "bridge/AudioHelper.h"
#include "bridge/ScriptStartup.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/core/Director.h"
#include "engine/physics/PhysicsShapeCache.h"
#include "engine/render/DrawBatches.h"
#include "engine/render/Renderer.h"
#include "framework/AppInformation.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

namespace testsupport {

std::string makeDataDir(const std::string& name) {
    std::string tmpl = "/tmp/plonko-" + name + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer that ends in
    // a zero byte, not the string's constant data.
    buf.push_back('\0');
    const char* d = mkdtemp(buf.data());
    return d ? std::string(d) + "/" : std::string();
}

bool openGameWorld(GameWorld& world, const std::string& name, long seed) {
    world.dataDir = makeDataDir(name);
    if (world.dataDir.empty()) return false;
    world.seed = seed;
    restartGameHost(world);
    return true;
}

void restartGameHost(GameWorld& world) {
    world.host.reset();
    plonko::HostOptions o;
    o.dataDir = world.dataDir;
    o.assetsDir = PLONKO_BINARY_DIR "/assets";
    o.seed = world.seed;
    o.windowHeight = world.windowHeight;
    world.host = std::make_unique<plonko::HeadlessHost>(o);
    // The search paths must be in place before the three loads below, which name their files
    // relative to those folders.
    useGameSearchPaths();
    engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile("cubes.plist");
    engine::PhysicsShapeCache::getInstance()->addShapesWithFile("newboxes.plist");
    engine::ArmatureDataManager::getInstance()->addArmatureFileInfo("ef_loadingdata/ef_loadingdata0.png",
                                                                    "ef_loadingdata/ef_loadingdata0.plist",
                                                                    "ef_loadingdata/ef_loadingdata.ExportJson");
    AppInformation::getInstance()->setWriteablePath(world.dataDir);
    world.audio = engine::SimpleAudioEngine::getInstance()->useNullBackend();
    SaveHelper::firstRun();
    // The sound singleton reads its switches once; a test must hear effects.
    AudioHelper* sound = Singleton<AudioHelper>::GetInstance();
    if (!sound->getEffectSwitch()) sound->changeMute(false);
}

void closeGameWorld(GameWorld& world) {
    world.host.reset();
    world.audio = nullptr;
    if (world.dataDir.empty()) return;
    // With an error code remove_all reports a failure instead of throwing, so a leftover file
    // cannot end the tear-down with an exception.
    std::error_code ec;
    std::filesystem::remove_all(world.dataDir, ec);
    world.dataDir.clear();
}

plonko::HostOptions launchOptions(long seed, std::map<std::string, std::string> extra) {
    plonko::HostOptions o;
    o.assetsDir = PLONKO_BINARY_DIR "/assets";
    o.seed = seed;
    o.extra = std::move(extra);
    return o;
}

LaunchedGame::LaunchedGame(plonko::HostOptions options, const std::string& name) {
    if (options.dataDir.empty()) {
        options.dataDir = makeDataDir(name);
        _ownsDataDir = !options.dataDir.empty();
        if (!_ownsDataDir) return;  // launch() reports it
    }
    _dataDir = options.dataDir;
    // The application object is made before the host, and close() lets them go in the opposite
    // order.
    _app = std::make_unique<GameApplication>();
    _host = std::make_unique<plonko::HeadlessHost>(options);
    engine::SimpleAudioEngine::getInstance()->useNullBackend();
}

LaunchedGame::~LaunchedGame() {
    close();
    if (!_ownsDataDir) return;
    std::error_code ec;
    std::filesystem::remove_all(_dataDir, ec);
}

bool LaunchedGame::launch() {
    if (!_host) {
        std::fprintf(stderr, "LaunchedGame: no data directory under /tmp\n");
        return false;
    }
    if (_host->launch()) return true;
    std::fprintf(stderr, "LaunchedGame: the launch failed\n");
    return false;
}

void LaunchedGame::close() {
    // Both pointers are null after a first close() or when no directory could be made, so the
    // script engine is not shut down a second time.
    if (!_app && !_host) return;
    _host.reset();
    _app.reset();
    scriptstartup::shutdownScriptEngine();
}

int plannedDrawCalls() {
    const auto& commands = engine::Director::getInstance()->getRenderer()->getCommands();
    engine::BatchPlan plan;
    engine::planBatches(commands, plan);
    int calls = plan.drawSteps();
    // Counts how deep the clips are nested. For Begin, Begin, End, End the first End meets depth 2
    // and adds a call, the second meets depth 1 and adds none.
    int depth = 0;
    for (const engine::RenderCommand& c : commands) {
        if (c.kind == engine::RenderCommandKind::StencilBegin) ++depth;
        if (c.kind == engine::RenderCommandKind::StencilEnd) {
            if (depth >= 2) ++calls;  // a clip back to level 0 only clears the stencil
            --depth;
        }
    }
    return calls;
}

::testing::AssertionResult drawCallsWithinBudget() {
    const int calls = plannedDrawCalls();
    if (calls > 0 && calls <= kDrawCallBudget) return ::testing::AssertionSuccess() << calls << " draw calls";
    return ::testing::AssertionFailure() << calls << " draw calls (budget 1.." << kDrawCallBudget << ")";
}

}  // namespace testsupport
