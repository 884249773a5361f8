// Headless fixture of the panel tests: a fresh data directory, the built asset tree, the
// null audio backend (its calls tell which effects played), first-run records, and helpers
// that touch nodes where they are on screen.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/base/Geometry.h"
#include "GameWorld.h"
#include "hosts/headless/HeadlessHost.h"

namespace engine {
class NullAudioBackend;
class Node;
class Scene;
}  // namespace engine

class HelloWorld;

// The play scene of the running scene, if any.
HelloWorld* runningGame();
// First child of the running scene with this tag; how many children carry it.
engine::Node* runningChild(int tag);
int runningChildren(int tag);

class PanelTest : public ::testing::Test, protected testsupport::GameWorld {
protected:
    void SetUp() override;
    void TearDown() override;

    // A plain running scene to put panels on.
    engine::Scene* runEmptyScene();
    // A play scene of `level` (tutorial skipped, fixed seed, the game's panels hooked in),
    // running; null on failure.
    HelloWorld* startGame(int level = 1);
    // Runs until the play scene's frame update has begun and a first piece falls.
    void untilPlaying() { seconds(1.5f); }

    void seconds(float s) { host->stepSeconds(s); }
    // Taps the centre of a node (a menu item, a sprite) where it is drawn now.
    void tapNode(engine::Node* node);
    void tapWorld(const engine::Vec2& p) { host->tapWorld(p); }
    static engine::Vec2 centreInWorld(engine::Node* node);
    // How often the effect with this sound id was played since the last clearSounds().
    int effectCount(int id) const;
    void clearSounds();
    // Draw records of the last frame whose frame name is `name`, in draw order.
    int drawIndexOf(const std::string& frameName) const;
    bool drawn(const std::string& frameName) const { return drawIndexOf(frameName) >= 0; }
};
