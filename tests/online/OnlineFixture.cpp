/*
 * Runs the online panels in a headless game whose script answers come from a table that the test
 * fills. Set-up opens the world, keeps copies of the configuration tables, routes both script
 * callers into one lookup and then installs the panels' factories. From there a test gives
 * answers, opens a panel, sends events or taps, and reads the recorded calls and sounds. The
 * singletons and static hooks outlive a test, so tear-down puts them back, and it must drop the
 * host before the script callers.
 */
#include "OnlineFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bridge/AudioHelper.h"
#include "config/ConfigHelper.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/platform/FileUtils.h"
#include "framework/AppInformation.h"
#include "panels/LevelLayer.h"
#include "panels/MenuScene.h"
#include "panels/OnlinePanels.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

namespace {

// No arguments and an empty first argument look the same to the lookup.
std::string firstText(const std::vector<engine::Value>& args) {
    if (args.empty()) return {};
    return args.front().asString();
}

}  // namespace

void OnlineTest::SetUp() {
    // A failed assertion leaves only this function, with both pointers still null. Tear-down runs
    // all the same, which is why it checks them.
    ASSERT_TRUE(testsupport::openGameWorld(*this, "online", 3));
    save = Singleton<SaveHelper>::GetInstance();
    save->leaderBoard.clear();
    config = Singleton<ConfigHelper>::GetInstance();
    // These are copies, so a test may load other tables over the shared ones and still have them
    // restored.
    savedActivities = config->activityTable;
    savedRankRewards = config->rankRewardTable;
    const engine::Size s = engine::Director::getInstance()->getVisibleSize();
    W = s.width;
    H = s.height;

    // The call is noted before the answer is looked up, so unanswered calls are counted too. The
    // lambda refers to this fixture, and both callers holding it must therefore be cleared before
    // the fixture is destroyed.
    auto lookup = [this](const std::string& module, const std::string& function, const std::string& arg) {
        const std::string call = module + "." + function;
        calls.push_back(arg.empty() ? call : call + ":" + arg);
        // A call of "logic.Level.checkRewards" with "week" first looks for the name ending in
        // ":week" and then for the plain one. Without an argument the first search is for a name
        // ending in a bare colon, and the plain name is the fallback.
        auto it = answers.find(call + ":" + arg);
        if (it == answers.end()) it = answers.find(call);
        return it == answers.end() ? std::string("error: script handler not set") : it->second;
    };
    plonko::setOnlineScriptCaller(
        [lookup](const std::string& m, const std::string& f, const std::vector<engine::Value>& args) {
            return lookup(m, f, firstText(args));
        });
    ConfigHelper::setScriptCaller(
        [lookup](const std::string& m, const std::string& f, const std::vector<std::string>& args) {
            return lookup(m, f, args.empty() ? std::string() : args.front());
        });
    // The hooks are emptied before the installation, so a test cannot pass on a factory left by an
    // earlier one.
    MenuScene::leaderboardFactory = nullptr;
    MenuScene::announcementFactory = nullptr;
    MenuScene::signinFactory = nullptr;
    MenuScene::gonggaoCheck = nullptr;
    LevelLayer::leaderboardFactory = nullptr;
    plonko::installMetaPanels_online();
    // Sounds played during set-up are dropped, so the counts in a test start at zero.
    clearSounds();
}

void OnlineTest::TearDown() {
    host.reset();  // before the fakes go: leaving panels may still call them
    plonko::setOnlineScriptCaller(nullptr);
    ConfigHelper::setScriptCaller(nullptr);
    if (config) {
        config->activityTable = savedActivities;
        config->rankRewardTable = savedRankRewards;
    }
    if (save) save->leaderBoard.clear();
    MenuScene::leaderboardFactory = nullptr;
    MenuScene::announcementFactory = nullptr;
    MenuScene::signinFactory = nullptr;
    MenuScene::gonggaoCheck = nullptr;
    LevelLayer::leaderboardFactory = nullptr;
    testsupport::closeGameWorld(*this);
}

void OnlineTest::prepareForEveryPanel() {
    answer("logic.Player.getUID", R"({"s":"ok","d":12345678})");
    answer("logic.Level.checkRewards", R"({"s":"ok","d":{"items":null,"ranking":-1}})");
    answer("logic.Gonggao.getGonggao", fixture("notices.json"));
    useActivities("activities.json");
    setNow(1800000000);
    runEmptyScene();
}

engine::Scene* OnlineTest::runEmptyScene() {
    engine::Scene* scene = engine::Scene::create();
    host->runScene(scene);
    host->step(1);
    return scene;
}

// The centre is taken in the node's own coordinates and then converted, so the result follows its
// place, scale and parents.
engine::Vec2 OnlineTest::centreInWorld(engine::Node* node) {
    const engine::Size s = node->getContentSize();
    return node->convertToWorldSpace(engine::Vec2(s.width / 2, s.height / 2));
}

// The tap is a touch at a place on the screen, not a direct call. A disabled button or one under
// an overlay therefore does not react, and tests rely on that.
void OnlineTest::tapNode(engine::Node* node) {
    ASSERT_NE(node, nullptr);
    host->tapWorld(centreInWorld(node));
}

int OnlineTest::effectCount(int id) const {
    return static_cast<int>(audio->count("playEffect", Singleton<AudioHelper>::GetInstance()->getFilename(id)));
}

void OnlineTest::clearSounds() { audio->clearCalls(); }

// The match is exact: a call made with "week" is counted under the name ending in ":week" and not
// under the plain name.
int OnlineTest::callCount(const std::string& call) const {
    int n = 0;
    for (const std::string& c : calls) n += c == call;
    return n;
}

void OnlineTest::dispatch(const std::string& event, const std::string& json) {
    engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(event, json);
}

// A file that cannot be opened gives an empty text and no error.
std::string OnlineTest::fixture(const std::string& name) {
    std::ifstream in(std::string(PLONKO_TEST_DATA) + "/online/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void OnlineTest::useActivities(const std::string& fixtureName) {
    const std::string text = fixture(fixtureName);
    ASSERT_FALSE(text.empty()) << fixtureName;
    config->loadActivities(text);
}

void OnlineTest::setNow(double t) { host->clock().setTime(t); }

engine::Node* OnlineTest::runningChild(int tag) const {
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    return scene ? scene->getChildByTag(tag) : nullptr;
}

engine::Scene* OnlineTest::scene() { return engine::Director::getInstance()->getRunningScene(); }
