// Headless fixture of the menu tests: the shared game world (a fresh data directory, the built
// asset tree, the null audio backend, first-run records), a fake script handler with canned
// answers, and helpers that touch nodes where they are drawn.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GameWorld.h"
#include "engine/base/Geometry.h"
#include "hosts/headless/HeadlessHost.h"

namespace engine {
class NullAudioBackend;
class Node;
class Scene;
}  // namespace engine

class MenuScene;
class SaveHelper;
class TutorialHelper;

class MenuTest : public ::testing::Test, protected testsupport::GameWorld {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the host again on the fixture's data directory: an app restart.
    void makeHost();
    // W and H from the director's visible size.
    void takeVisibleSize();
    // Runs a new main menu scene and one frame.
    MenuScene* startMenu();
    // Marks tutorial steps [from, to] done.
    void markSteps(int from, int to);
    // What the fake script handler answers for module.function (JSON text).
    void scriptAnswer(const std::string& module, const std::string& function, const std::string& json);

    void seconds(float s) { host->stepSeconds(s); }
    void tapNode(engine::Node* node);
    void tapWorld(const engine::Vec2& p) { host->tapWorld(p); }
    // View point of a world point.
    static engine::Vec2 view(const engine::Vec2& world);
    static engine::Vec2 centreInWorld(engine::Node* node);
    int effectCount(int id) const;
    engine::Scene* running() const;

    SaveHelper* save = nullptr;
    TutorialHelper* tutorial = nullptr;
    MenuScene* menu = nullptr;
    float W = 720, H = 1280;
};
