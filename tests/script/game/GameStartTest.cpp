// The scripts as the game starts them: the application's launch on the headless host,
// from a fresh data directory, with the build's own settings (release mode, the custom
// loader on, no resource library listing the scripts).
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/GameApplication.h"
#include "bridge/LuaBridge.h"
#include "bridge/ScriptStartup.h"
#include "engine/base/Value.h"
#include "engine/core/Director.h"
#include "engine/core/Event.h"
#include "engine/core/EventDispatcher.h"
#include "framework/AppInformation.h"
#include "hosts/headless/HeadlessHost.h"
#include "hosts/headless/HostOptions.h"

namespace {

Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errs;
    r->parse(text.data(), text.data() + text.size(), &v, &errs);
    return v;
}

TEST(ScriptGameStart, FreshInstallAnswersOffline) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "plonko-script-game-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    std::string dir = tmpl + "/";
    {
        GameApplication app;
        plonko::HostOptions options;
        options.dataDir = dir;
        options.assetsDir = std::string(PLONKO_SOURCE_DIR) + "/assets";
        options.headless = true;
        plonko::HeadlessHost host(options);
        ASSERT_TRUE(host.launch()) << "require 'main' failed";

        LuaBridge* bridge = LuaBridge::getInstance();
        Json::Value name = parse(bridge->callFunc("logic.Player", "getName"));
        ASSERT_EQ(name["s"].asString(), "ok");
        EXPECT_FALSE(name["d"].asString().empty());
        EXPECT_EQ(parse(bridge->callFunc("logic.Player", "getSignData"))["d"]["count"].asInt(), 0);

        std::string data;
        engine::Director::getInstance()->getEventDispatcher()->addCustomEventListener(
            "EVT_RECORD_SCORE_OK", [&](engine::EventCustom* e) { data = e->getDataString(); });
        bridge->callFunc("logic.Level", "recordNewScore", {engine::Value("level1"), engine::Value(2000)});
        EXPECT_TRUE(data.empty());
        for (int i = 0; i < 60 && data.empty(); ++i)
            host.step();
        Json::Value ev = parse(data);
        ASSERT_EQ(ev["s"].asString(), "OK") << data;
        int rank = ev["d"]["myrank"]["level1"]["rank"].asInt();
        ASSERT_GE(rank, 1);
        EXPECT_EQ(ev["d"]["rank_info"]["level_rank"]["level1"][rank - 1]["name"].asString(), name["d"].asString());
        EXPECT_TRUE(std::filesystem::exists(dir + "plonko_player.db"));
    }
    scriptstartup::shutdownScriptEngine();
    std::filesystem::remove_all(dir);
}

}  // namespace
