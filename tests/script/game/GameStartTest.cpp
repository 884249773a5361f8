// The scripts as the game starts them: the application's launch on the headless host,
// from a fresh data directory, with the build's own settings (release mode, the custom
// loader on, no resource library listing the scripts).
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bridge/LuaBridge.h"
#include "engine/base/Value.h"
#include "engine/core/Director.h"
#include "engine/core/Event.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scene.h"
#include "framework/AppInformation.h"
#include "GameWorld.h"
#include "hosts/headless/HeadlessHost.h"
#include "hosts/headless/HostOptions.h"
#include "engine/ui/EditBox.h"
#include "panels/EndLayer.h"

namespace {

// Text that fails to parse is not reported here; the callers' checks on the fields are what catch
// it.
Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errs;
    r->parse(text.data(), text.data() + text.size(), &v, &errs);
    return v;
}

TEST(ScriptGameStart, FreshInstallAnswersOffline) {
    plonko::HostOptions options = testsupport::launchOptions();
    options.assetsDir = std::string(PLONKO_SOURCE_DIR) + "/assets";
    options.headless = true;
    testsupport::LaunchedGame run(options, "script-game");
    ASSERT_TRUE(run.launch()) << "require 'main' failed";
    plonko::HeadlessHost& host = run.host();

    LuaBridge* bridge = LuaBridge::getInstance();
    Json::Value name = parse(bridge->callFunc("logic.Player", "getName"));
    // Direct calls answer with a lowercase ok, the score event below with OK, and both are
    // compared exactly.
    ASSERT_EQ(name["s"].asString(), "ok");
    EXPECT_FALSE(name["d"].asString().empty());
    EXPECT_EQ(parse(bridge->callFunc("logic.Player", "getSignData"))["d"]["count"].asInt(), 0);

    std::string data;
    // The result of recordNewScore arrives as this event on a later frame, not as a return value.
    // data must still be empty right after the call, then up to 60 frames are stepped until it
    // fills.
    engine::Director::getInstance()->getEventDispatcher()->addCustomEventListener(
        "EVT_RECORD_SCORE_OK", [&](engine::EventCustom* e) { data = e->getDataString(); });
    bridge->callFunc("logic.Level", "recordNewScore", {engine::Value("level1"), engine::Value(2000)});
    EXPECT_TRUE(data.empty());
    for (int i = 0; i < 60 && data.empty(); ++i) host.step();
    Json::Value ev = parse(data);
    ASSERT_EQ(ev["s"].asString(), "OK") << data;
    int rank = ev["d"]["myrank"]["level1"]["rank"].asInt();
    // Ranks count from 1 and rows from 0, so rank 1 is read from row 0. Stopping on anything below
    // 1, such as the 0 read from a missing field, keeps the index from going negative.
    ASSERT_GE(rank, 1);
    EXPECT_EQ(ev["d"]["rank_info"]["level_rank"]["level1"][rank - 1]["name"].asString(), name["d"].asString());
    EXPECT_TRUE(std::filesystem::exists(run.dataDir() + "plonko_player.db"));
}

// Searches depth first, a parent before its children. A null node gives null, so the running scene
// can be passed in even when there is none.
EndLayer* findEndLayer(engine::Node* node) {
    if (!node) return nullptr;
    if (auto* end = dynamic_cast<EndLayer*>(node)) return end;
    for (engine::Node* child : node->getChildren())
        if (EndLayer* end = findEndLayer(child)) return end;
    return nullptr;
}

// Uses the same order, so if several nodes share the tag, the first one met is returned.
engine::Node* findTag(engine::Node* node, int tag) {
    if (!node) return nullptr;
    if (node->getTag() == tag) return node;
    for (engine::Node* child : node->getChildren())
        if (engine::Node* found = findTag(child, tag)) return found;
    return nullptr;
}

// Unlike the two searches above, this needs a node that is not null; the test asserts the dialog
// before calling it.
engine::EditBox* findEditBox(engine::Node* node) {
    if (auto* box = dynamic_cast<engine::EditBox*>(node)) return box;
    for (engine::Node* child : node->getChildren())
        if (engine::EditBox* box = findEditBox(child)) return box;
    return nullptr;
}

TEST(ScriptGameStart, NicknameDialogTakesAName) {
    plonko::HostOptions options = testsupport::launchOptions();
    options.headless = true;
    testsupport::LaunchedGame run(options, "script-game");
    ASSERT_TRUE(run.launch());
    plonko::HeadlessHost& host = run.host();
    host.step(60);
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    engine::Node* dialog = findTag(scene, 137);
    ASSERT_NE(dialog, nullptr) << "a first start asks for a nickname";
    engine::EditBox* box = findEditBox(dialog);
    ASSERT_NE(box, nullptr);
    box->setText("小明");
    const engine::Size vs = engine::Director::getInstance()->getVisibleSize();
    // The position follows the visible size: 1000 by 600 gives (800, 250). If the button moves in
    // the dialog's layout, this point has to move with it.
    host.tapWorld(engine::Vec2(0.8f * vs.width, vs.height / 2 - 50));  // the dialog's OK button
    for (int i = 0; i < 60 && findTag(scene, 137); ++i) host.step();
    EXPECT_EQ(findTag(scene, 137), nullptr) << "the scripts' answer closes the dialog";
    EXPECT_EQ(parse(LuaBridge::getInstance()->callFunc("logic.Player", "getName"))["d"].asString(), "小明");
}

TEST(ScriptGameStart, ResultsScreenRanksTheFinishedGame) {
    plonko::HostOptions options =
        testsupport::launchOptions(1, {{"scene", "play"}, {"autoplay", ""}, {"skip-tutorial", ""}});
    options.headless = true;
    testsupport::LaunchedGame run(options, "script-game");
    ASSERT_TRUE(run.launch());
    plonko::HeadlessHost& host = run.host();
    EndLayer* end = nullptr;
    // The frame limit turns a game that never ends into a failure instead of a hang. The running
    // scene is fetched anew each frame, so the layer is found even if the scene changes.
    for (int frame = 0; frame < 20000 && !end; ++frame) {
        host.step();
        end = findEndLayer(engine::Director::getInstance()->getRunningScene());
    }
    ASSERT_NE(end, nullptr) << "the bot's game never ended";
    // Keeps the layer alive through the frames stepped below, even if its scene drops it. The
    // checks up to the release are EXPECTs, which carry on after a failure, so the release is
    // still reached.
    end->retain();
    EXPECT_TRUE(end->getRows().empty()) << "the ranking is an answer that comes later";
    std::string me = parse(LuaBridge::getInstance()->callFunc("logic.Player", "getName"))["d"].asString();
    for (int i = 0; i < 60 && end->getRows().empty(); ++i) host.step();
    bool ownRow = false;
    for (const auto& row : end->getRows()) ownRow = ownRow || row.name == me;
    // A board holding just this one game is not enough: at least one more row has to be there.
    EXPECT_GE(end->getRows().size(), 2u);
    EXPECT_TRUE(ownRow) << "the player's game is on the board";
    end->release();
}

}  // namespace
