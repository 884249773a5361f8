// Headless fixture of the menu-panel tests: a fresh data directory, the built asset tree, the
// null audio backend (its calls tell which effects played), first-run records, a plain
// running scene, and a fake script caller that answers from a table and records the calls.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"
#include "GameWorld.h"
#include "hosts/headless/HeadlessHost.h"

namespace engine {
class NullAudioBackend;
class Node;
class Scene;
}  // namespace engine

// Depth-first search of the node tree under root.
engine::Node* findNode(engine::Node* root, const std::function<bool(engine::Node*)>& match);
template <class T>
T* findOf(engine::Node* root, const std::function<bool(T*)>& match = nullptr) {
    return dynamic_cast<T*>(findNode(root, [&](engine::Node* n) {
        auto* t = dynamic_cast<T*>(n);
        return t && (!match || match(t));
    }));
}
// Text of the first label named `name` under root ("" when none).
std::string labelText(engine::Node* root, const std::string& name);

class MetaTest : public ::testing::Test, protected testsupport::GameWorld {
protected:
    void SetUp() override;
    void TearDown() override;

    // The scripts: "module.function" -> answer text. Calls of functions not in the table
    // answer "error: script handler not set", as before the scripts are loaded.
    std::map<std::string, std::string> answers;
    // "module.function" and the text arguments of every call, in order.
    std::vector<std::string> calls;
    int callCount(const std::string& fn) const;

    engine::Scene* scene = nullptr;
    void seconds(float s) { host->stepSeconds(s); }
    void tapNode(engine::Node* node);
    static engine::Vec2 centreInWorld(engine::Node* node);
    // Sends a custom event with a text payload on the director's dispatcher.
    void dispatch(const std::string& name, const std::string& text);
    int effectCount(int id) const;
    void clearSounds();
    int coins() const;

    // Local midday of the given date, for the once-a-day rules.
    static double localNoon(int year, int month, int day);
};
