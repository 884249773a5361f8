/*
 * Drives the host bridge and the analytics log from the game's side and checks what comes out at
 * the other end. `BridgeTest` gives each test its own temporary directory and an empty handler
 * table; `host` registers fake host methods that note their calls in `hostCalls`, and `log` reads
 * back the JSON lines written to that directory. A test registers the methods it needs, makes its
 * calls, then compares the records. The engine, the handlers and the analytics session are shared
 * by the whole process, so they are reset both before and after each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <json/json.h>

#include "bridge/AudioHelper.h"
#include "bridge/HostActivity.h"
#include "bridge/analytics/MobClickCpp.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/host/HostCalls.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/UserDefault.h"
#include "framework/AppInformation.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

namespace {

using engine::HostArgs;
using engine::HostCalls;
using engine::HostValue;
using umeng::MobClickCpp;

constexpr const char* kActivity = "com/corvane/plonko/AppActivity";

class BridgeTest : public ::testing::Test {
protected:
    std::string dir;
    std::vector<std::string> hostCalls;  // "method(arg)" in call order

    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "plonko-bridge-XXXXXX").string();
        // `mkdtemp` fills in the X's in place, which is why it gets a writable string and not a
        // literal. The trailing slash lets file names be appended directly.
        dir = std::string(mkdtemp(tmpl.data())) + "/";
        engine::UserDefault::destroyInstance();
        engine::FileUtils::getInstance()->reset();
        engine::FileUtils::getInstance()->setWritablePath(dir);
        engine::SimpleAudioEngine::getInstance()->useNullBackend();
        HostCalls::getInstance()->clear();
        HostActivity::setExitHandler(nullptr);
        MobClickCpp::resetSession();
    }
    void TearDown() override {
        // The session ends while its directory still exists, since ending a running one writes a
        // last line to the log there.
        MobClickCpp::end();
        HostCalls::getInstance()->clear();
        HostActivity::setExitHandler(nullptr);
        engine::SimpleAudioEngine::end();
        engine::UserDefault::destroyInstance();
        engine::FileUtils::getInstance()->reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Registers a recording handler for one method of the activity class.
    void host(const char* method, const char* sig, HostValue answer = {}) {
        // The handler keeps `this` and the bare `method` pointer. Callers therefore pass string
        // literals, and the handlers are cleared in `TearDown` before the fixture goes away.
        HostCalls::getInstance()->registerHandler(kActivity, method, sig, [this, method, answer](const HostArgs& a) {
            // The first argument, if there is one, has to hold a string; `std::get` throws on
            // another type. Later arguments are not recorded.
            std::string arg = a.empty() ? "" : std::get<std::string>(a[0]);
            hostCalls.push_back(std::string(method) + "(" + arg + ")");
            return answer;
        });
    }

    // Parses one JSON value per line. A line that doesn't parse fails the test but still adds a
    // null value, so indexes keep matching line numbers. With no log file the result is empty.
    std::vector<Json::Value> log() const {
        std::vector<Json::Value> out;
        std::ifstream in(dir + "analytics.log");
        std::string line;
        Json::CharReaderBuilder b;
        while (std::getline(in, line)) {
            Json::Value v;
            std::string err;
            std::unique_ptr<Json::CharReader> r(b.newCharReader());
            EXPECT_TRUE(r->parse(line.data(), line.data() + line.size(), &v, &err)) << line;
            out.push_back(v);
        }
        return out;
    }
    std::string rawLog() const {
        std::ifstream in(dir + "analytics.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// With no handler registered, calls that report success answer false and the channel falls back to
// "official".
TEST_F(BridgeTest, MethodsTheHostLacksAreSkipped) {
    EXPECT_FALSE(HostActivity::hasActivity());
    EXPECT_FALSE(HostActivity::showExit());
    EXPECT_EQ(HostActivity::getChannel(), "official");
    EXPECT_FALSE(HostActivity::openUrl("https://example.org/"));
    EXPECT_EQ(AudioHelper::getChannel(), "official");
}

// The game's own calls (AudioHelper) reach the host as the activity calls do: the exit
// prompt through the running activity, and only web addresses to the opener.
TEST_F(BridgeTest, TheGamesCallsReachTheHost) {
    // The signatures are JNI descriptors: "()Ljava/lang/Object;" takes nothing and returns an
    // object, "(Ljava/lang/String;)V" takes a string and returns nothing.
    host("rtnActivity", "()Ljava/lang/Object;");
    host("showExit", "()V");
    host("openUrl", "(Ljava/lang/String;)V");
    AudioHelper::showExit();
    AudioHelper::openUrl("https://example.org/");
    AudioHelper::openUrl("file:///etc/passwd");
    // The activity is fetched before `showExit` is called on it, and the file address leaves no
    // entry at all.
    const std::vector<std::string> expected = {"rtnActivity()", "showExit()", "openUrl(https://example.org/)"};
    EXPECT_EQ(hostCalls, expected);
}

TEST_F(BridgeTest, ShowExitGoesThroughTheRunningActivity) {
    host("showExit", "()V");
    EXPECT_FALSE(HostActivity::showExit());  // no activity to call it on
    EXPECT_TRUE(hostCalls.empty());
    // The fake answers with a default `HostValue`, and that is enough for the exit prompt to go
    // ahead. The failed try above recorded nothing, so the expected list starts here.
    host("rtnActivity", "()Ljava/lang/Object;");
    EXPECT_TRUE(HostActivity::showExit());
    const std::vector<std::string> expected = {"rtnActivity()", "showExit()"};
    EXPECT_EQ(hostCalls, expected);
}

TEST_F(BridgeTest, ChannelAndAddress) {
    host("getChannel", "()Ljava/lang/String;", HostValue(std::string("qihoo")));
    EXPECT_EQ(HostActivity::getChannel(), "qihoo");
    // Registering the same method again replaces its earlier answer.
    host("getChannel", "()Ljava/lang/String;", HostValue(std::string()));
    EXPECT_EQ(HostActivity::getChannel(), "official");  // an empty answer is no channel

    host("openUrl", "(Ljava/lang/String;)V");
    EXPECT_TRUE(HostActivity::openUrl("https://example.org/ad?x=1"));
    EXPECT_FALSE(HostActivity::openUrl(""));
    // `hostCalls` also holds the `getChannel` entries from above, so this looks at the last entry
    // and then counts "openUrl()" to show that the empty address was not passed on.
    EXPECT_EQ(hostCalls.back(), "openUrl(https://example.org/ad?x=1)");
    EXPECT_EQ(std::count(hostCalls.begin(), hostCalls.end(), "openUrl()"), 0);

    // Only web addresses reach the host's opener.
    const std::pair<const char*, bool> addresses[] = {
        {"http://example.org/", true},  {"HTTPS://Example.org/a b", true}, {"file:///etc/passwd", false},
        {"javascript:alert(1)", false}, {"market://details?id=x", false},  {"https://a/\nrm -rf ~", false},
        {"https://a/\x01", false},      {" https://example.org/", false},  {"https:", false},
    };
    for (const auto& [url, sent] : addresses) {
        // Cleared for each address, so the size below is 1 or 0 for this call alone.
        hostCalls.clear();
        EXPECT_EQ(HostActivity::openUrl(url), sent) << url;
        EXPECT_EQ(hostCalls.size(), sent ? 1u : 0u) << url;
    }
}

TEST_F(BridgeTest, NativesSetNetworkTypeAndSignIn) {
    AppInformation* app = AppInformation::getInstance();
    // The codes don't map in order: 0 becomes 1, 1 becomes 3 and 2 stays 2.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 3}, {2, 2}};
    for (const auto& [code, type] : cases) {
        setNetWorkType(code);
        EXPECT_EQ(app->networkType, type) << code;
    }
    // Puts a known 3 in place, so the loop can show that codes outside 0 to 2 leave the type as it
    // was.
    setNetWorkType(1);
    for (int ignored : {-1, 3, 99}) {
        setNetWorkType(ignored);
        EXPECT_EQ(app->networkType, 3) << ignored;
    }

    SaveHelper* save = Singleton<SaveHelper>::GetInstance();
    // State 1 alone means signed in. The second 1 sets the flag again before the 2, which proves
    // that 2 clears it and doesn't just leave it false.
    const std::pair<int, bool> logins[] = {{1, true}, {0, false}, {1, true}, {2, false}, {-1, false}};
    for (const auto& [state, flag] : logins) {
        switchLoginNative(state);
        EXPECT_EQ(save->isGameServiceSignedIn, flag) << state;
    }
}

TEST_F(BridgeTest, ExitAppEndsAnalyticsThenLeaves) {
    std::vector<std::string> order;
    MobClickCpp::doNotCallItFromYourCode("k", "c");
    // This handler runs instead of leaving the process, so the test can go on. It notes whether
    // analytics is still running at that moment, which pins down the order of the two steps.
    HostActivity::setExitHandler(
        [&] { order.push_back(MobClickCpp::isStarted() ? "exit while reporting" : "exit after end"); });
    exitApp();
    const std::vector<std::string> expected = {"exit after end"};
    EXPECT_EQ(order, expected);
    auto lines = log();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["call"].asString(), "end");
}

TEST_F(BridgeTest, ReportKindsBecomeLogLines) {
    MobClickCpp::doNotCallItFromYourCode("k", "c");
    AudioHelper::talkingdata(1, 0, 0, 0, "level2");
    AudioHelper::talkingdata(2, 0, 0, 0, "level2");
    AudioHelper::talkingdata(3, 0, 0, 0, "level3");
    // For kind 4 the first number is the score and the second the line count, but the log text
    // puts the line first: "line,12|score,3400".
    AudioHelper::talkingdata(4, 3400, 12, 0, "");
    // Kinds 5 and 7 take an amount, then a price, then the item name: (1, 5) is logged as amount
    // 1, price 5. Kind 6 reads its first number as coins.
    AudioHelper::talkingdata(5, 1, 5, 0, "wangge");
    AudioHelper::talkingdata(6, 10, 0, 0, "");
    AudioHelper::talkingdata(7, 2, 5, 0, "wangge");
    AudioHelper::talkingdata(11, 0, 0, 0, "10086");
    // These kinds add no line, which the exact count of 10 below confirms.
    for (int ignored : {0, 8, 9, 10, 12, -1}) AudioHelper::talkingdata(ignored, 1, 2, 3, "x");

    auto lines = log();
    ASSERT_EQ(lines.size(), 10u);  // start + 9 (kind 1 is two calls)
    struct Want {
        const char* call;
        const char* field;
        Json::Value value;
    };
    const Want want[] = {
        {"start", "channel", "c"},
        {"startLevel", "level", "level2"},
        {"setLogEnabled", "enabled", true},
        {"finishLevel", "level", "level2"},
        {"failLevel", "level", "level3"},
        {"event", "attributes", "line,12|score,3400"},
        {"use", "price", 5.0},
        {"bonus", "coin", 10.0},
        {"bonus", "price", 5.0},
        {"profileSignIn", "puid", "10086"},
    };
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(lines[i]["call"].asString(), want[i].call) << i;
        // `Json::Value` equality compares types as well, so 5.0 matches a number parsed as a real;
        // a plain 5 in the log would fail here.
        EXPECT_EQ(lines[i][want[i].field], want[i].value) << i;
        EXPECT_TRUE(lines[i]["t"].isIntegral()) << i;
    }
    // The table checks one field per line; the remaining fields of the event, use and priced bonus
    // lines follow, at indexes 5, 6 and 8.
    EXPECT_EQ(lines[5]["event"].asString(), "game_score_line");
    EXPECT_EQ(lines[5]["counter"].asInt(), 0);
    EXPECT_EQ(lines[6]["item"].asString(), "wangge");
    EXPECT_EQ(lines[6]["amount"].asInt(), 1);
    EXPECT_EQ(lines[8]["amount"].asInt(), 2);
    EXPECT_EQ(lines[8]["source"].asInt(), 0);
    EXPECT_EQ(AudioHelper::scoreAttributes(0, 0), "line,0|score,0");
}

TEST_F(BridgeTest, ReportsBeforeTheStartAreKeptAndAfterTheEndDropped) {
    AudioHelper::talkingdata(2, 0, 0, 0, "level1");
    MobClickCpp::applicationDidEnterBackground();
    EXPECT_EQ(rawLog(), "");      // nothing written before the start
    MobClickCpp::mainloop(5.0f);  // not counted: no session yet
    // The start line is written first, then the two waiting reports in the order they were made.
    MobClickCpp::doNotCallItFromYourCode("k", "c");
    MobClickCpp::mainloop(0.25f);
    MobClickCpp::mainloop(0.25f);
    MobClickCpp::applicationWillEnterForeground();
    MobClickCpp::end();
    // A second end adds no line, and the two reports after it are dropped, which leaves five
    // lines.
    MobClickCpp::end();
    AudioHelper::talkingdata(2, 0, 0, 0, "level1");
    MobClickCpp::applicationDidEnterBackground();

    auto lines = log();
    const char* expected[] = {"start", "finishLevel", "background", "foreground", "end"};
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i]["call"].asString(), expected[i]) << i;
    EXPECT_EQ(lines[1]["level"].asString(), "level1");
    // 0.25 + 0.25 from the two frames after the start; the 5 seconds before it don't count.
    EXPECT_DOUBLE_EQ(lines[4]["seconds"].asDouble(), 0.5);
}

TEST_F(BridgeTest, KeepsAtMostABoundedNumberOfEarlyReports) {
    // Far more reports than are kept. At least one must survive, and at most 256 may follow the
    // start line.
    for (int i = 0; i < 1000; ++i) AudioHelper::talkingdata(2, 0, 0, 0, "level1");
    MobClickCpp::doNotCallItFromYourCode("k", "c");
    auto lines = log();
    EXPECT_GT(lines.size(), 1u);
    EXPECT_LE(lines.size(), 1u + 256u);
}

TEST_F(BridgeTest, AnalyticsStartUsesTheKeySettingAndTheHostChannel) {
    host("getChannel", "()Ljava/lang/String;", HostValue(std::string("qihoo")));
    AudioHelper::initStat();
    auto lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["call"].asString(), "start");
    EXPECT_EQ(lines[0]["channel"].asString(), "qihoo");
    EXPECT_TRUE(lines[0]["app_key_set"].asBool());
    // The key is a setting handed to the library; it is not written to the log.
    EXPECT_EQ(rawLog().find(PLONKO_ANALYTICS_APP_KEY), std::string::npos);
    EXPECT_EQ(std::string(PLONKO_ANALYTICS_APP_KEY).size(), 24u);

    // The per-frame pump feeds the frame time into the session.
    engine::Scheduler* scheduler = engine::Director::getInstance()->getScheduler();
    ASSERT_NE(scheduler, nullptr);
    // Nothing here calls `mainloop` directly: the two updates must reach the session through the
    // scheduler, and 0.5 + 0.25 gives the 0.75 in the end line.
    scheduler->update(0.5f);
    scheduler->update(0.25f);
    MobClickCpp::end();
    // The fixture doesn't reset the scheduler, so the singleton is taken off it here; otherwise
    // updates in a later test would still reach it.
    scheduler->unscheduleUpdate(Singleton<AudioHelper>::GetInstance());
    lines = log();
    EXPECT_DOUBLE_EQ(lines.back()["seconds"].asDouble(), 0.75);
}

}  // namespace

#include "config/ConfigHelper.h"

namespace {

TEST_F(BridgeTest, TablesReadTheChannelAndTakeTheQuietPathWithoutScripts) {
    AppInformation* app = AppInformation::getInstance();
    // `AppInformation` is shared with the other tests, so the channel is put back below. The
    // checks in between are EXPECTs, which don't leave the test early, so a mismatch can't skip
    // that step.
    const std::string saved = app->app_channel_name;
    // The match is exact, including case. One `ConfigHelper` serves all the rows, so "qihoo" also
    // shows that a true left from the row before is overwritten.
    const std::pair<const char*, bool> cases[] = {
        {"official", true}, {"qihoo", false}, {"Official", false}, {"", false}};
    ConfigHelper config(std::string(PLONKO_TEST_DATA) + "/bridge_sound/no_tables");
    for (const auto& [channel, official] : cases) {
        app->app_channel_name = channel;
        config.loadIsOfficial();
        EXPECT_EQ(config.isOfficial, official) << channel;
    }
    app->app_channel_name = saved;

    // No script handler registered: the bridge answers an error text, so nothing is
    // collectable and the activity table stays as it is.
    ConfigHelper::setScriptCaller(nullptr);
    EXPECT_FALSE(config.getCanCollectToptenReward());
    config.loadOnlineActivity();
    EXPECT_TRUE(config.activityTable.empty());
}

}  // namespace
