// Headless fixture of the online panel tests: a fresh data directory, the built asset tree,
// the null audio backend (its calls tell which effects played), first-run records, faked
// script answers, and helpers that touch nodes where they are drawn.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/ConfigItems.h"
#include "engine/base/Geometry.h"
#include "GameWorld.h"
#include "hosts/headless/HeadlessHost.h"

namespace engine {
class NullAudioBackend;
class Node;
class Scene;
}  // namespace engine

class ConfigHelper;
class SaveHelper;

class OnlineTest : public ::testing::Test, protected testsupport::GameWorld {
protected:
    void SetUp() override;
    void TearDown() override;

    engine::Scene* runEmptyScene();
    void seconds(float s) { host->stepSeconds(s); }
    void frames(int n) { host->step(n); }
    void tapNode(engine::Node* node);
    void tapWorldAt(const engine::Vec2& p) { host->tapWorld(p); }
    static engine::Vec2 centreInWorld(engine::Node* node);
    int effectCount(int id) const;
    void clearSounds();

    // Script answers by "module.function" or, taking precedence, "module.function:arg"
    // (first argument). Unanswered calls give "error: script handler not set".
    void answer(const std::string& call, const std::string& json) { answers[call] = json; }
    // The calls made, as "module.function" or "module.function:arg".
    int callCount(const std::string& call) const;
    void dispatch(const std::string& event, const std::string& json);
    // Test data file under tests/data/online/.
    static std::string fixture(const std::string& name);
    // Replaces the activity table with the one of a fixture file (put back in TearDown).
    void useActivities(const std::string& fixtureName);
    void setNow(double t);
    // The answers every online panel needs (a player id, no reward, the notices and activities
    // fixtures), a fixed time and an empty scene to open the panels over: the draw-call and
    // picture suites open each panel in turn on it.
    void prepareForEveryPanel();

    engine::Node* runningChild(int tag) const;
    static engine::Scene* scene();

    SaveHelper* save = nullptr;
    ConfigHelper* config = nullptr;
    std::map<std::string, std::string> answers;
    std::vector<std::string> calls;
    float W = 720, H = 1280;

private:
    std::vector<_JsonActivityItem> savedActivities;
    std::vector<_JsonRankReward> savedRankRewards;
};
