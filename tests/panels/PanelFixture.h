// Headless fixture of the panel tests: a fresh data directory, the built asset tree, the
// null audio backend (its calls tell which effects played), first-run records, and helpers
// that touch nodes where they are on screen.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/base/Geometry.h"
#include "hosts/headless/HeadlessHost.h"

namespace engine {
class NullAudioBackend;
class Node;
class Scene;
}  // namespace engine

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A plain running scene to put panels on.
    engine::Scene* runEmptyScene();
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

    std::string dataDir;
    std::unique_ptr<plonko::HeadlessHost> host;
    engine::NullAudioBackend* audio = nullptr;
};
