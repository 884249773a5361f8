/*
 * Holds the shared fixture behind the panel tests, plus the search helpers they use on the node
 * tree. SetUp opens a game world, installs a script caller that logs each call and answers from a
 * table, and runs an empty scene. Tests then act on that world through taps and custom events, and
 * read the results back as logged calls, recorded sounds and saved coins. TearDown unhooks the
 * script caller before closing the world, because the installed lambda points at the fixture.
 */
#include "MetaFixture.h"

#include <ctime>
#include <filesystem>

#include "bridge/AudioHelper.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/base/Value.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/platform/FileUtils.h"
#include "framework/AppInformation.h"
#include "panels/MetaPanels.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

// A child is tested before its own descendants, and a whole branch before the next sibling. The
// root itself is not tested, so a match on it goes unseen.
engine::Node* findNode(engine::Node* root, const std::function<bool(engine::Node*)>& match) {
    if (!root) return nullptr;
    for (engine::Node* c : root->getChildren()) {
        if (match(c)) return c;
        if (engine::Node* n = findNode(c, match)) return n;
    }
    return nullptr;
}

std::string labelText(engine::Node* root, const std::string& name) {
    auto* l = findOf<engine::Label>(root, [&](engine::Label* l) { return l->getName() == name; });
    return l ? l->getString() : std::string();
}

void MetaTest::SetUp() {
    ASSERT_TRUE(testsupport::openGameWorld(*this, "meta", 5));
    plonko::setMetaScriptCaller(
        [this](const std::string& m, const std::string& f, const std::vector<engine::Value>& args) {
            std::string call = m + "." + f;
            for (const engine::Value& a : args) call += " " + a.asString();
            calls.push_back(call);
            auto it = answers.find(m + "." + f);
            return it == answers.end() ? std::string("error: script handler not set") : it->second;
        });
    scene = engine::Scene::create();
    host->runScene(scene);
    host->step(1);
    // Sounds recorded while the world and scene start are dropped, so a test counts from zero.
    clearSounds();
}

void MetaTest::TearDown() {
    plonko::setMetaScriptCaller(nullptr);
    testsupport::closeGameWorld(*this);
}

// The name must match the whole call or be followed by a space. "logic.Player.setName" counts
// "logic.Player.setName Neu" but not "logic.Player.setNames", and fn may itself include leading
// arguments.
int MetaTest::callCount(const std::string& fn) const {
    int n = 0;
    for (const std::string& c : calls) n += c == fn || c.rfind(fn + " ", 0) == 0;
    return n;
}

engine::Vec2 MetaTest::centreInWorld(engine::Node* node) {
    const engine::Size s = node->getContentSize();
    return node->convertToWorldSpace(engine::Vec2(s.width / 2, s.height / 2));
}

void MetaTest::tapNode(engine::Node* node) {
    ASSERT_NE(node, nullptr);
    host->tapWorld(centreInWorld(node));
}

void MetaTest::dispatch(const std::string& name, const std::string& text) {
    engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(name, text);
}

int MetaTest::effectCount(int id) const {
    return static_cast<int>(audio->count("playEffect", Singleton<AudioHelper>::GetInstance()->getFilename(id)));
}

void MetaTest::clearSounds() { audio->clearCalls(); }

int MetaTest::coins() const { return Singleton<SaveHelper>::GetInstance()->loadInt(SaveId::kCoins); }

double MetaTest::localNoon(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    // A negative value lets mktime work out whether daylight saving applies, so the result is noon
    // on the wall clock in summer too.
    t.tm_isdst = -1;
    return static_cast<double>(std::mktime(&t));
}
