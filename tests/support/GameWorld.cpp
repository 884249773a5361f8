#include "GameWorld.h"

#include <stdlib.h>

#include <filesystem>
#include <vector>

#include "bridge/AudioHelper.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/core/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/DrawBatches.h"
#include "engine/render/Renderer.h"
#include "framework/AppInformation.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

namespace testsupport {

bool openGameWorld(GameWorld& world, const std::string& name, long seed) {
    std::string tmpl = "/tmp/plonko-" + name + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const char* d = mkdtemp(buf.data());
    if (!d) return false;
    world.dataDir = std::string(d) + "/";
    plonko::HostOptions o;
    o.dataDir = world.dataDir;
    o.assetsDir = PLONKO_BINARY_DIR "/assets";
    o.seed = seed;
    world.host = std::make_unique<plonko::HeadlessHost>(o);
    engine::FileUtils::getInstance()->setSearchPaths(
        {"fonts", "particles", "audios", "src", "game", "level", "animations", ""});
    engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile("cubes.plist");
    engine::ArmatureDataManager::getInstance()->addArmatureFileInfo(
        "ef_loadingdata/ef_loadingdata0.png", "ef_loadingdata/ef_loadingdata0.plist",
        "ef_loadingdata/ef_loadingdata.ExportJson");
    AppInformation::getInstance()->setWriteablePath(world.dataDir);
    world.audio = engine::SimpleAudioEngine::getInstance()->useNullBackend();
    SaveHelper::firstRun();
    // The sound singleton reads its switches once; a test must hear effects.
    AudioHelper* sound = Singleton<AudioHelper>::GetInstance();
    if (!sound->getEffectSwitch()) sound->changeMute(false);
    return true;
}

void closeGameWorld(GameWorld& world) {
    world.host.reset();
    world.audio = nullptr;
    if (world.dataDir.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(world.dataDir, ec);
    world.dataDir.clear();
}

int plannedDrawCalls() {
    const auto& commands = engine::Director::getInstance()->getRenderer()->getCommands();
    engine::BatchPlan plan;
    engine::planBatches(commands, plan);
    int calls = plan.drawSteps();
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
