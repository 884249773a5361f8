/*
 * Opens a game world around each test, drives it through the host and turns the state of the
 * running scene into plain values to assert on. SetUp has to succeed before the other helpers are
 * used, since they work on the host and audio it leaves behind. The free functions search only the
 * direct children of the running scene, and startGame ends with that same search.
 */
#include "PanelFixture.h"

#include <cstdlib>
#include <filesystem>

#include "bridge/AudioHelper.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/core/Director.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/physics/PhysicsShapeCache.h"
#include "framework/AppInformation.h"
#include "panels/GamePanels.h"
#include "play/HelloWorld.h"
#include "engine/platform/FileUtils.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

void PanelTest::SetUp() {
    // ASSERT_TRUE returns from SetUp on failure, so the sounds are cleared only once the world is
    // open.
    ASSERT_TRUE(testsupport::openGameWorld(*this, "panels", 11));
    clearSounds();
}

void PanelTest::TearDown() {
    // This flag is static and startGame turns it on, so it would otherwise carry over into the
    // next test.
    HelloWorld::setTutorialSkipped(false);
    testsupport::closeGameWorld(*this);
}

engine::Scene* PanelTest::runEmptyScene() {
    engine::Scene* scene = engine::Scene::create();
    host->runScene(scene);
    host->step(1);
    return scene;
}

engine::Vec2 PanelTest::centreInWorld(engine::Node* node) {
    const engine::Size s = node->getContentSize();
    return node->convertToWorldSpace(engine::Vec2(s.width / 2, s.height / 2));
}

void PanelTest::tapNode(engine::Node* node) { host->tapWorld(centreInWorld(node)); }

int PanelTest::effectCount(int id) const {
    // Plays are counted by file name, so ids that share a file are counted together.
    return static_cast<int>(audio->count("playEffect", Singleton<AudioHelper>::GetInstance()->getFilename(id)));
}

void PanelTest::clearSounds() { audio->clearCalls(); }

int PanelTest::drawIndexOf(const std::string& frameName) const {
    for (const auto& d : host->draws())
        if (d.frameName == frameName) return d.order;
    // An order of 0 is a valid hit, which is why absence is -1 and drawn() tests for >= 0.
    return -1;
}

HelloWorld* PanelTest::startGame(int level) {
    engine::PhysicsShapeCache::getInstance()->addShapesWithFile("newboxes.plist");
    // Level and flags live outside the scene, so they are set before createScene builds it.
    Singleton<SaveHelper>::GetInstance()->currentLevel = level;
    HelloWorld::setTutorialSkipped(true);
    HelloWorld::setClockReseeding(false);
    plonko::installGamePanels();
    engine::Scene* scene = HelloWorld::createScene();
    if (!scene) return nullptr;
    host->runScene(scene);
    host->step(1);
    return runningGame();
}

HelloWorld* runningGame() {
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    if (!scene) return nullptr;
    for (engine::Node* n : scene->getChildren())
        if (auto* g = dynamic_cast<HelloWorld*>(n)) return g;
    return nullptr;
}

engine::Node* runningChild(int tag) {
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    return scene ? scene->getChildByTag(tag) : nullptr;
}

int runningChildren(int tag) {
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    int n = 0;
    // Each comparison adds 0 or 1: tags 5, 7, 5 searched for 5 give 2. No running scene gives 0.
    if (scene)
        for (engine::Node* c : scene->getChildren()) n += c->getTag() == tag;
    return n;
}
