// The start every panel test needs: a fresh data directory, a headless host, the game's search
// paths, the cube sheet and the loading animation, the framework's writable path in that
// directory, the null audio backend, first-run records and sound effects switched on.
// Fixtures call openGameWorld in SetUp and closeGameWorld in TearDown.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hosts/headless/HeadlessHost.h"

namespace engine {
class NullAudioBackend;
}

namespace testsupport {

struct GameWorld {
    std::string dataDir;  // ends in '/'
    std::unique_ptr<plonko::HeadlessHost> host;
    engine::NullAudioBackend* audio = nullptr;  // owned by the audio engine
};

// `name` tags the temporary directory (/tmp/plonko-<name>-XXXXXX). False when it cannot be made.
bool openGameWorld(GameWorld& world, const std::string& name, long seed);
// The host first, then the data directory.
void closeGameWorld(GameWorld& world);

// The GL draw calls the last frame's command list takes: its batches as the GL backend
// plans them, plus the quad that ends each nested clip. Works on the headless host, since
// pictures and text draw from the same atlas and text pages there.
int plannedDrawCalls();
// The most draw calls a frame of the play scene or of a panel may take.
constexpr int kDrawCallBudget = 15;
// Success when the last frame took at least one and at most kDrawCallBudget draw calls;
// the failure names the count.
::testing::AssertionResult drawCallsWithinBudget();

}  // namespace testsupport
