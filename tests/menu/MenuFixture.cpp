/*
 * Puts the game into one known state before a menu test and takes it down afterwards. SetUp opens
 * the world, resets the singletons and static switches that tests change, and installs a Lua
 * handler whose answers come from a global table that scriptAnswer fills. SetUp creates no menu,
 * so startMenu must run before a test reads the menu pointer; makeHost clears that pointer, so a
 * test that restarts the app calls startMenu again.
 */
#include "MenuFixture.h"

#include "bridge/AudioHelper.h"
#include "bridge/LuaBridge.h"
#include "bridge/ScriptStartup.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/core/Director.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/script/ScriptEngine.h"
#include "framework/AppInformation.h"
#include "panels/LevelLayer.h"
#include "panels/MenuScene.h"
#include "panels/TutorialHelper.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/HelloWorld.h"

void MenuTest::SetUp() {
    // A fatal failure here leaves SetUp at once; GoogleTest then skips the test body but still
    // calls TearDown.
    ASSERT_TRUE(testsupport::openGameWorld(*this, "menu", 5));
    takeVisibleSize();
    save = Singleton<SaveHelper>::GetInstance();
    tutorial = Singleton<TutorialHelper>::GetInstance();
    // Singletons outlive a test: put back what earlier tests may have changed.
    tutorial->setSkipTutorial(false);
    tutorial->setSkipSequence(TutorialHelper::kDefaultSkipSequence);
    HelloWorld::setTutorialSkipped(false);
    HelloWorld::setClockReseeding(false);
    AppInformation::getInstance()->networkType = AppInformation::APP_NETWORK_WIFI;
    save->isPaused = false;
    save->useNet = false;
    // The sign-in test stores a lambda that captures a local by reference, so this static hook
    // must not survive into the next test.
    MenuScene::signinFactory = nullptr;
    MenuScene::gonggaoCheck = nullptr;

    // A script handler that answers from the table ANSWERS ("" when absent).
    scriptstartup::registerBindings();
    engine::ScriptEngine::getInstance()->executeString(
        "ANSWERS = {} "
        "LuaBridge:getInstance():registerLuaHandler(function(m, f) return ANSWERS[m .. '.' .. f] or '' end)");
}

void MenuTest::makeHost() {
    menu = nullptr;
    testsupport::restartGameHost(*this);
    takeVisibleSize();
}

void MenuTest::takeVisibleSize() {
    const engine::Size s = engine::Director::getInstance()->getVisibleSize();
    W = s.width;
    H = s.height;
}

void MenuTest::TearDown() {
    LuaBridge::getInstance()->unregisterLuaHandler();
    menu = nullptr;
    HelloWorld::setTutorialSkipped(false);
    testsupport::closeGameWorld(*this);
}

MenuScene* MenuTest::startMenu() {
    engine::Scene* scene = MenuScene::createScene();
    host->runScene(scene);
    host->step(1);
    menu = save->getMenu();
    return menu;
}

void MenuTest::markSteps(int from, int to) {
    for (int n = from; n <= to; ++n) save->saveInt(SaveId::kTutorialBase + n, 1);
}

void MenuTest::scriptAnswer(const std::string& module, const std::string& function, const std::string& json) {
    // The long bracket lets JSON quotes and backslashes through unescaped; only the sequence ]==]
    // inside the text would end it early. Module logic.Player with function getSignData gives the
    // key logic.Player.getSignData.
    engine::ScriptEngine::getInstance()->executeString("ANSWERS['" + module + "." + function + "'] = [==[" + json +
                                                       "]==]");
}

engine::Vec2 MenuTest::centreInWorld(engine::Node* node) {
    const engine::Size s = node->getContentSize();
    return node->convertToWorldSpace(engine::Vec2(s.width / 2, s.height / 2));
}

engine::Vec2 MenuTest::view(const engine::Vec2& world) { return engine::Director::getInstance()->convertToUI(world); }

void MenuTest::tapNode(engine::Node* node) { host->tapWorld(centreInWorld(node)); }

int MenuTest::effectCount(int id) const {
    return static_cast<int>(audio->count("playEffect", Singleton<AudioHelper>::GetInstance()->getFilename(id)));
}

engine::Scene* MenuTest::running() const { return engine::Director::getInstance()->getRunningScene(); }
