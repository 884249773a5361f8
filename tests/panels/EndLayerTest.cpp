// The results screen: what it shows from the finished game, the ranking states and rows,
// the daily share reward, the channel's button layout and leaving it.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "PanelFixture.h"
#include "bridge/ScreenCapture.h"
#include "bridge/BridgeHooks.h"
#include "bridge/analytics/MobClickCpp.h"
#include "config/ConfigHelper.h"
#include "engine/base/Value.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/Scale9Sprite.h"
#include "engine/nodes/Sprite.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/Image.h"
#include "panels/EndLayer.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/HelloWorld.h"

using engine::Vec2;

namespace {

// Returns the raw text of a fixture, ready to be delivered as event data. A file that cannot be
// opened gives an empty string.
std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(PLONKO_TEST_DATA) + "/panels/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The clock handed to setTimeSource is a plain function and cannot capture, so tests move time by
// writing this variable.
time_t fakeNow = 0;
time_t fakeClock() { return fakeNow; }

// Local noon of a day in 2026, so a day later is always another day of the year.
time_t noon(int dayOfMonth) {
    // The year counts from 1900 and the month from 0, so 126 and 5 mean June 2026. With tm_isdst
    // at -1, mktime works out daylight saving itself.
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 5;
    t.tm_mday = dayOfMonth;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Local noon, in 2026, of the local day of time 0 (1 January, or 31 December west of UTC):
// the day on which a record never written would look like "today".
time_t noonOnTheDayOfTimeZero() {
    // Only the month and day survive from local time 0. Year and clock are overwritten, and mktime
    // ignores the week day left over from 1970.
    const time_t zero = 0;
    std::tm t{};
    localtime_r(&zero, &t);
    t.tm_year = 126;
    t.tm_hour = 12;
    t.tm_min = t.tm_sec = 0;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// A null node or one that is not a label gives "?", so a text comparison fails with a readable
// message where a direct call would crash.
std::string labelText(engine::Node* n) {
    auto* l = dynamic_cast<engine::Label*>(n);
    return l ? l->getString() : "?";
}

// Ends real games and inspects the results screen, with the scripts replaced by a table. A test
// fills `answers` before it calls endGame or presses a button, sends events with deliver, and
// reads back `calls`, the saved values and the analytics log.
class EndTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        save = Singleton<SaveHelper>::GetInstance();
        config = Singleton<ConfigHelper>::GetInstance();
        // Tests switch the channel on the shared config object, so its value is kept here and put
        // back in TearDown.
        official = config->isOfficial;
        answers.clear();
        calls.clear();
        // Each test starts with a fresh analytics session, so that coin reports are not mixed with
        // those of the test before.
        umeng::MobClickCpp::resetSession();
        umeng::MobClickCpp::doNotCallItFromYourCode("test-key", "test");
        bridgehooks::install();  // the coin reports reach analytics through the bridge, as in the game
        EndLayer::setScriptCaller(
            [this](const std::string& m, const std::string& f, const std::vector<engine::Value>& args) {
                // A call is logged as module, dot, function, then a space before each argument. An
                // empty argument therefore leaves a trailing space, which the share test without a
                // picture relies on.
                std::string call = m + "." + f;
                for (const auto& a : args) call += " " + a.asString();
                calls.push_back(call);
                auto it = answers.find(m + "." + f);
                // A function without an entry answers with an error text, so a test lists just the
                // answers it cares about.
                return it == answers.end() ? std::string("error: script handler not set") : it->second;
            });
    }
    void TearDown() override {
        // The caller holds `this`, so it must be gone before the fixture is destroyed. The time
        // source and the config are shared too and would leak into later tests.
        EndLayer::setScriptCaller(nullptr);
        SaveHelper::setTimeSource(nullptr);
        config->isOfficial = official;
        umeng::MobClickCpp::end();
        umeng::MobClickCpp::resetSession();
        PanelTest::TearDown();
    }
    // Plays a game of `level` to the end with the given score.
    EndLayer* endGame(int score, int level = 1) {
        // Gives null when the game does not start or no results screen turns up, so callers check
        // the result before using it. The score has to be set before showEnd, since that is the
        // value the finished game is judged by.
        HelloWorld* game = startGame(level);
        if (!game) return nullptr;
        untilPlaying();
        game->score.setInt(score);
        game->showEnd();
        host->step(1);
        return screen();
    }
    // Looks through the direct children of the running scene. Null means the screen has been left
    // or has not opened.
    static EndLayer* screen() {
        engine::Scene* s = engine::Director::getInstance()->getRunningScene();
        if (!s) return nullptr;
        for (engine::Node* n : s->getChildren())
            if (auto* e = dynamic_cast<EndLayer*>(n)) return e;
        return nullptr;
    }
    // The listeners run inside this call, so tests can check the rows straight afterwards without
    // stepping a frame.
    static void deliver(const std::string& event, const std::string& data) {
        engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(event, data);
    }
    static engine::Node* button(EndLayer* e, int tag) { return e->getButtonMenu()->getChildByTag(tag); }
    // Analytics coin bonuses of this amount reported so far.
    int coinBonuses(int amount) const {
        // Counts matching lines in the analytics log of this test's data folder. The amount must
        // be followed by a comma, ".0" or a closing brace, so a search for 3 does not count a
        // bonus of 30.
        std::ifstream in(dataDir + "analytics.log");
        std::string line;
        int n = 0;
        const std::string coin = "\"coin\":" + std::to_string(amount);
        while (std::getline(in, line))
            n += line.find("\"call\":\"bonus\"") != std::string::npos &&
                 (line.find(coin + ",") != std::string::npos || line.find(coin + ".0") != std::string::npos ||
                  line.find(coin + "}") != std::string::npos);
        return n;
    }
    // rfind with position 0 matches at the start of the string only. The prefix may include
    // arguments, as in "logic.Rank.getLevelRank level1".
    int callsOf(const std::string& prefix) const {
        int n = 0;
        for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
        return n;
    }

    SaveHelper* save = nullptr;
    ConfigHelper* config = nullptr;
    bool official = false;
    // Raw script replies by "module.function". They are looked up at the time of the call, so a
    // test may change them between two games.
    std::map<std::string, std::string> answers;
    // The script calls in the order they were made, so back() is the latest one.
    std::vector<std::string> calls;
};

}  // namespace

TEST_F(EndTest, ShowsScoreBestAndCoinsOfTheFinishedGame) {
    struct Case {
        int storedBest, score, expectedBest;
    };
    // A score of 120 leaves the stored best of 500 alone, while 800 replaces it.
    for (const Case& c : {Case{500, 120, 500}, Case{500, 800, 800}}) {
        SCOPED_TRACE(c.score);
        // Key 101 holds the best score of level 1, the level endGame plays by default.
        save->saveInt(101, c.storedBest);
        const int coins = save->loadInt(SaveId::kCoins);
        EndLayer* e = endGame(c.score);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(save->loadInt(101), c.expectedBest);
        engine::Scale9Sprite* bg = e->getBackground();
        EXPECT_EQ(labelText(bg->getChildByName("best")), "最高分 " + std::to_string(c.expectedBest));
        EXPECT_EQ(labelText(bg->getChildByName("coins")), "0");
        EXPECT_EQ(save->loadInt(SaveId::kCoins), coins) << "no lucky coins, none credited";
        // The log is not cleared between the two rounds, so the second round may find more than
        // one report.
        EXPECT_GE(coinBonuses(0), 1) << "a bonus of 0 coins is still reported";
        EXPECT_EQ(e->getLocalZOrder(), 10);
        EXPECT_EQ(save->getGame(), nullptr) << "the finished game cannot be paused any more";
        // The score's letters spring up from nothing.
        seconds(1.5f);
        bool scoreShown = false;
        // The score label is found by its text. The "best" label carries a prefix and cannot
        // match. The flag makes the test fail if no label matched and the checks in the loop never
        // ran.
        for (engine::Node* n : bg->getChildren())
            if (auto* l = dynamic_cast<engine::Label*>(n); l && l->getString() == std::to_string(c.score)) {
                scoreShown = true;
                ASSERT_GT(l->getStringLength(), 0);
                EXPECT_NEAR(l->getLetter(0)->getScale(), 1.0f, 1e-3);
            }
        EXPECT_TRUE(scoreShown);
    }
}

TEST_F(EndTest, WithoutAnswerItTimesOutAfterFiveSecondsAndRefreshReconnects) {
    EndLayer* e = endGame(100);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->getRefreshButton(), nullptr);
    EXPECT_NE(e->getChildByTag(EndLayer::kConnectingTag), nullptr);
    EXPECT_FALSE(e->getRefreshButton()->isVisible());

    // Stops just short of the five-second limit. The next 0.4 seconds carry the wait past it, to
    // about 5.2 seconds.
    seconds(4.8f);
    EXPECT_EQ(e->getChildByTag(EndLayer::kNoDataTag), nullptr);
    seconds(0.4f);
    EXPECT_NE(e->getChildByTag(EndLayer::kNoDataTag), nullptr);
    EXPECT_EQ(e->getChildByTag(EndLayer::kConnectingTag), nullptr);
    EXPECT_TRUE(e->getRefreshButton()->isVisible());

    tapNode(e->getRefreshButton());
    EXPECT_FALSE(e->getRefreshButton()->isVisible());
    EXPECT_EQ(e->getChildByTag(EndLayer::kNoDataTag), nullptr);
    EXPECT_NE(e->getChildByTag(EndLayer::kConnectingTag), nullptr);
    // The log covers the whole game, so a count of 1 shows that this request came from the refresh
    // and not from the first wait. The scripts answer it with the error text, which leaves the
    // screen waiting.
    EXPECT_EQ(callsOf("logic.Rank.getLevelRank level1"), 1);
    // ... and times out again.
    seconds(5.2f);
    EXPECT_NE(e->getChildByTag(EndLayer::kNoDataTag), nullptr);
    EXPECT_TRUE(e->getRefreshButton()->isVisible());
}

TEST_F(EndTest, RankingRowsComeFromTheEventForTheCurrentLevel) {
    struct Case {
        const char* fixture;
        int level;
        std::vector<std::string> names;
        std::vector<std::string> marks;  // pictures of the first rows, or the rank text
        std::string ownRank;             // "" for no own-rank row
    };
    // The own-rank row shows the name the scripts give for the player, not a name taken from the
    // ranking.
    answers["logic.Player.getName"] = R"({"s":"ok","d":"小明"})";
    // The same fixture gives different rows for levels 1 and 2 and none for a level it lacks. The
    // first three ranks are marked with pictures and the fourth with the text "4". Rows with an
    // empty name keep their place.
    const std::vector<Case> cases = {
        {"rank_two.json", 1, {"阿兰", "Bo"}, {"tip_top1.png", "tip_top2.png"}, ""},
        {"rank_two.json", 2, {"X", "Y", "Z"}, {"tip_top1.png", "tip_top2.png", "tip_top3.png"}, "2"},
        {"rank_five.json", 1, {"p1", "p2", "p3", "me"}, {"tip_top1.png", "tip_top2.png", "tip_top3.png", "4"}, "4"},
        {"rank_odd.json", 1, {"", "", "", "ok"}, {"tip_top1.png", "tip_top2.png", "tip_top3.png", "4"}, ""},
        {"rank_five.json", 3, {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fixture << " level " << c.level);
        EndLayer* e = endGame(100, c.level);
        ASSERT_NE(e, nullptr);
        deliver("EVT_RECORD_SCORE_OK", readFixture(c.fixture));
        host->step(1);
        EXPECT_EQ(e->getChildByTag(EndLayer::kConnectingTag), nullptr);
        // `names` may list just the first rows: rank_five.json holds five and four are checked.
        ASSERT_GE(e->getRows().size(), c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(e->getRows()[i].name, c.names[i]);
            EXPECT_EQ(e->getRows()[i].rank, static_cast<int>(i) + 1);
            engine::TableViewCell* cell = e->getTableView()->cellAtIndex(static_cast<ssize_t>(i));
            ASSERT_NE(cell, nullptr);
            engine::Node* mark = cell->getChildByName("mark");
            ASSERT_NE(mark, nullptr);
            // The second cast sends a label to the text branch even if the sprite cast accepts it
            // too.
            if (auto* s = dynamic_cast<engine::Sprite*>(mark); s && !dynamic_cast<engine::Label*>(mark))
                EXPECT_EQ(s->getDisplayName(), c.marks[i]);
            else
                EXPECT_EQ(labelText(mark), c.marks[i]);
        }
        // With no expected names the size check above passes for any list, so emptiness needs its
        // own check.
        if (c.names.empty()) {
            EXPECT_TRUE(e->getRows().empty());
        }
        engine::Node* own = e->getChildByTag(EndLayer::kOwnRankTag);
        EXPECT_EQ(own != nullptr, !c.ownRank.empty());
        if (own) {
            EXPECT_EQ(labelText(own->getChildByTag(1)), c.ownRank);
            EXPECT_EQ(labelText(own->getChildByTag(2)), "小明");
        }
        // The answer ends the wait: no time-out later.
        seconds(5.5f);
        // 5.5 seconds is longer than the whole wait, so a timer still running would have put up
        // the no-data notice by now.
        EXPECT_EQ(e->getChildByTag(EndLayer::kNoDataTag), nullptr);
        EXPECT_FALSE(e->getRefreshButton()->isVisible());
    }
}

TEST_F(EndTest, UnusableRankingEventsShowNothing) {
    EndLayer* e = endGame(100);
    ASSERT_NE(e, nullptr);
    // A failed status, an answer without data, text that is not JSON, JSON that is not an object,
    // and nothing at all. They go to the same screen one after another, so none may leave a row
    // behind for the next.
    for (const char* data : {R"({"s":"FAILED","d":{}})", R"({"s":"ok"})", "not json", "[1,2]", ""}) {
        SCOPED_TRACE(data);
        deliver("EVT_RECORD_SCORE_OK", data);
        EXPECT_TRUE(e->getRows().empty());
        EXPECT_EQ(e->getChildByTag(EndLayer::kOwnRankTag), nullptr);
    }
}

TEST_F(EndTest, RowScoresAreIntegersOrTextsOfAnIntAndZeroOtherwise) {
    struct Case {
        const char* score;  // as it stands in the event's JSON
        int shown;
    };
    // A whole number counts whether it comes as 310, "310" or 2.0. Values outside the int range,
    // such as "99999999999" or 1e30, become 0 and are not cut to the nearest limit. The smallest
    // int is written as a subtraction because 2147483648 does not fit an int literal.
    const std::vector<Case> cases = {
        {"310", 310},   {"\"310\"", 310},
        {"-5", -5},     {"\"-2147483648\"", -2147483647 - 1},
        {"2.0", 2},     {"\"99999999999\"", 0},
        {"1e30", 0},    {"\"\"", 0},
        {"\"abc\"", 0}, {"null", 0},
        {"[1]", 0},
    };
    EndLayer* e = endGame(100, 1);
    ASSERT_NE(e, nullptr);
    // All the scores travel in one event, one row each, so row i belongs to case i.
    std::string list;
    for (const Case& c : cases)
        list += std::string(list.empty() ? "" : ",") + R"({"name":"p","score":)" + c.score + "}";
    deliver("EVT_RECORD_SCORE_OK", R"({"s":"OK","d":{"rank_info":{"level_rank":{"level1":[)" + list + "]}}}}");
    // A row with an unusable score is kept and shows 0. Dropping it would shift the rows after it
    // against the cases.
    ASSERT_EQ(e->getRows().size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(e->getRows()[i].score, cases[i].shown) << cases[i].score;
}

TEST_F(EndTest, ANewAnswerReplacesTheShownRows) {
    EndLayer* e = endGame(100);
    ASSERT_NE(e, nullptr);
    // The refresh button appears after the time-out, so the wait has to run out before it can be
    // tapped.
    seconds(5.2f);
    tapNode(e->getRefreshButton());
    // The late answer to the score and the answer to the refresh both arrive.
    deliver("EVT_RECORD_SCORE_OK", readFixture("rank_five.json"));
    EXPECT_EQ(e->getRows().size(), 5u);
    EXPECT_NE(e->getChildByTag(EndLayer::kOwnRankTag), nullptr);
    deliver("EVT_RECORD_SCORE_OK", readFixture("rank_two.json"));
    host->step(1);
    // Two rows, not seven: the second answer replaces the five of the first. The own-rank row goes
    // as well, since this answer has no rank for the player.
    ASSERT_EQ(e->getRows().size(), 2u);
    EXPECT_EQ(e->getRows()[0].name, "阿兰");
    EXPECT_EQ(e->numberOfCellsInTableView(e->getTableView()), 2);
    EXPECT_EQ(e->getChildByTag(EndLayer::kOwnRankTag), nullptr) << "no rank in the newer answer";
}

TEST_F(EndTest, ShareRewardIsGrantedOnceADay) {
    // The first share of a new player pays on any day, the day of time 0 included.
    for (const time_t firstDay : {noon(10), noonOnTheDayOfTimeZero()}) {
        SCOPED_TRACE(testing::Message() << "first share at " << firstDay);
        SaveHelper::setTimeSource(fakeClock);
        fakeNow = firstDay;
        // The second round uses the same save, so the date written by the first has to be cleared.
        // 0 stands for no share yet and must not be read as a share on the day of time 0.
        save->saveInt(SaveId::kLastShareReward, 0);  // never shared
        EndLayer* e = endGame(100);
        ASSERT_NE(e, nullptr);
        const int coins = save->loadInt(SaveId::kCoins);
        // Counts the pop-ups directly on the screen. One opens with each reward, so the number
        // must stay the same when a share pays nothing.
        auto rewardPops = [&] {
            int n = 0;
            for (engine::Node* c : e->getChildren()) n += dynamic_cast<PopLayer*>(c) != nullptr;
            return n;
        };

        deliver("EVT_SHARE_WX_OK", R"({"s":"OK"})");
        EXPECT_EQ(save->loadInt(SaveId::kCoins), coins + 3);
        // The time of the reward is saved, and the next share is judged by it.
        EXPECT_EQ(save->loadInt(SaveId::kLastShareReward), static_cast<int>(fakeNow));
        EXPECT_EQ(rewardPops(), 1);
        // One hour after noon is still the same local day, so the second share pays nothing.
        fakeNow += 3600;
        deliver("EVT_SHARE_WX_OK", R"({"s":"OK"})");
        EXPECT_EQ(save->loadInt(SaveId::kCoins), coins + 3);
        EXPECT_EQ(rewardPops(), 1);
        // A day after noon is the next local day even if the clocks change by an hour in between.
        // The total is then two rewards of 3, so coins + 6.
        fakeNow = firstDay + 86400;
        deliver("EVT_SHARE_WX_OK", R"({"s":"OK"})");
        EXPECT_EQ(save->loadInt(SaveId::kCoins), coins + 6);
    }
}

TEST_F(EndTest, ButtonLayoutFollowsTheChannel) {
    struct Case {
        bool official;
        std::map<int, float> xs;  // tag -> fraction of the background width
    };
    const std::vector<Case> cases = {
        {false, {{EndLayer::kMenu, 0.3f}, {EndLayer::kRetry, 0.7f}}},
        {true, {{EndLayer::kMenu, 0.2f}, {EndLayer::kRetry, 0.5f}, {EndLayer::kShare, 0.8f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.official);
        // Set before endGame, so that the new screen is built for this channel.
        config->isOfficial = c.official;
        EndLayer* e = endGame(100);
        ASSERT_NE(e, nullptr);
        int shown = 0;
        for (engine::Node* b : e->getButtonMenu()->getChildren()) {
            // The refresh button sits in the same menu but is not part of the channel's layout.
            if (b->getTag() == EndLayer::kRefresh) continue;
            ++shown;
            ASSERT_TRUE(c.xs.count(b->getTag())) << b->getTag();
            // The positions are fractions of a background 591 wide and 1000 high: the menu button
            // at 0.2 stands at x = 118.2, and all the buttons at y = 560.
            EXPECT_FLOAT_EQ(b->getPositionX(), 591 * c.xs.at(b->getTag()));
            EXPECT_FLOAT_EQ(b->getPositionY(), 1000 - 440);
        }
        // The loop catches a button that should not be there, and this count catches one that is
        // absent.
        EXPECT_EQ(shown, static_cast<int>(c.xs.size()));
    }
}

TEST_F(EndTest, ScriptNamedPicturesMustBePlainNames) {
    // A climb out of the folder, a subfolder, the parent folder itself, an empty name and a
    // backslash path. Each is refused with an empty result.
    for (const char* name : {"../escape.png", "a/b.png", "..", "", "x\\y.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(EndLayer::saveScriptPicture(name), "");
    }
    // A refused advert name shows no advert; a refused share name gives a name of our own,
    // inside the pictures folder.
    config->isOfficial = true;
    answers["logic.PopupAd.getAdFileName"] = R"({"s":"ok","d":"../../ad.png"})";
    answers["logic.Share.getSharePicName"] = R"({"s":"ok","d":"../share.png"})";
    EndLayer* e = endGame(100);
    ASSERT_NE(e, nullptr);
    for (engine::Node* c : e->getChildren()) EXPECT_EQ(dynamic_cast<PopLayer*>(c), nullptr);
    tapNode(button(e, EndLayer::kShare));
    // The picture is taken after the next frame is drawn, so the share call comes with this step
    // and not with the tap.
    host->step(1);
    EXPECT_EQ(callsOf("logic.Share.getSharePicName"), 1);
    ASSERT_EQ(callsOf("logic.Share.wxShare"), 1);
    // This is where "../share.png" would land if it were simply appended to the pictures folder.
    EXPECT_FALSE(std::filesystem::exists(dataDir + "share.png"));
    int pictures = 0;
    for (const auto& f : std::filesystem::directory_iterator(dataDir + "pictures")) {
        ++pictures;
        EXPECT_EQ(f.path().filename().string().rfind("plonko-", 0), 0u) << f.path();
        EXPECT_EQ(f.path().extension(), ".png");
    }
    EXPECT_EQ(pictures, 1);
}

TEST_F(EndTest, LeavingDropsTheScreenAndItsListeners) {
    struct Case {
        int tag;
        bool toMenu;
    };
    // The factory is static and shared by the whole program, so the old one is kept and put back
    // at the end.
    const auto keep = HelloWorld::menuSceneFactory;
    HelloWorld::menuSceneFactory = [] {
        engine::Scene* s = engine::Scene::create();
        // The name is how the test tells the menu scene from a new game.
        s->setName("menu stand-in");
        return s;
    };
    engine::EventDispatcher* events = engine::Director::getInstance()->getEventDispatcher();
    for (const Case& c : {Case{EndLayer::kRetry, false}, Case{EndLayer::kMenu, true}}) {
        SCOPED_TRACE(c.tag);
        EndLayer* e = endGame(100);
        ASSERT_NE(e, nullptr);
        // Exactly one listener in the second round too, so the screen of the first round has let
        // go of its own.
        EXPECT_EQ(events->getCustomListenerCount("EVT_RECORD_SCORE_OK"), 1u);
        tapNode(button(e, c.tag));
        // Gives the scene change time to finish. Until then the old screen may still be alive.
        seconds(0.6f);
        EXPECT_EQ(screen(), nullptr);
        engine::Scene* now = engine::Director::getInstance()->getRunningScene();
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->getName() == "menu stand-in", c.toMenu);
        EXPECT_EQ(runningGame() != nullptr, !c.toMenu);
        EXPECT_EQ(events->getCustomListenerCount("EVT_RECORD_SCORE_OK"), 0u);
        EXPECT_EQ(events->getCustomListenerCount("EVT_SHARE_WX_OK"), 0u);
        // Late events find no screen.
        deliver("EVT_RECORD_SCORE_OK", readFixture("rank_two.json"));
        deliver("EVT_SHARE_WX_OK", "{}");
    }
    HelloWorld::menuSceneFactory = keep;
}

namespace {

// A downloaded single picture of the given short name, as the resource lookup finds it.
void downloadedPicture(const std::string& dataDir, const std::string& shortName, int w, int h) {
    // Writes a plain one-colour picture under the folder and "singleimage_" prefix that the lookup
    // expects. The data folder goes to the end of the search paths, so the paths already set are
    // tried first.
    std::filesystem::create_directories(dataDir + "asset/anim");
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 200);
    engine::Image image;
    ASSERT_TRUE(image.initWithRawData(px.data(), px.size(), w, h, true));
    ASSERT_TRUE(image.saveToFile(dataDir + "asset/anim/singleimage_" + shortName, false));
    auto paths = engine::FileUtils::getInstance()->getSearchPaths();
    paths.push_back(dataDir);
    engine::FileUtils::getInstance()->setSearchPaths(paths);
}

}  // namespace

TEST_F(EndTest, AdvertIsSavedShownAndOpensOnlyWebAddresses) {
    struct Case {
        const char* url;
        bool opens;
    };
    downloadedPicture(dataDir, "ad.png", 360, 200);
    std::vector<std::string> opened;
    // The opener holds a reference to the local list, so it has to be removed before the test
    // returns.
    EndLayer::setUrlOpener([&](const std::string& url) { opened.push_back(url); });
    answers["logic.PopupAd.getAdFileName"] = R"({"s":"ok","d":"ad.png"})";
    for (const Case& c :
         {Case{"https://example.org/promo", true}, Case{"file:///etc/passwd", false}, Case{"", false}}) {
        SCOPED_TRACE(c.url);
        opened.clear();
        answers["logic.PopupAd.getOpenUrl"] = std::string(R"({"s":"ok","d":")") + c.url + "\"}";
        EndLayer* e = endGame(100);
        ASSERT_NE(e, nullptr);
        // The picture came from asset/anim, so a file directly in the data folder shows that the
        // screen wrote its own copy.
        EXPECT_TRUE(std::filesystem::exists(dataDir + "ad.png")) << "saved into the writable directory";
        PopLayer* ad = nullptr;
        for (engine::Node* n : e->getChildren())
            if (auto* p = dynamic_cast<PopLayer*>(n)) ad = p;
        ASSERT_NE(ad, nullptr);
        EXPECT_EQ(ad->getLocalZOrder(), 10);
        engine::Sprite* picture = nullptr;
        for (engine::Node* n : ad->getChildren())
            if (auto* s = dynamic_cast<engine::Sprite*>(n)) picture = s;
        ASSERT_NE(picture, nullptr);
        // The picture is scaled to the 720 width of the screen: 360 wide gives a factor of 2.
        EXPECT_FLOAT_EQ(picture->getScale(), 720.0f / 360.0f);
        seconds(1.0f);
        EXPECT_EQ(picture->getOpacity(), 255);

        // Taps the middle of the 720 by 1280 screen, on the picture. Just the https address may
        // reach the opener. The file address and the empty one are dropped.
        tapWorld(Vec2(360, 640));
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
        // The close button takes its touch; the address is not opened again.
        ad->retain();
        tapNode(ad->getButtonMenu()->getChildren().front());
        seconds(0.3f);
        EXPECT_EQ(ad->getParent(), nullptr);
        ad->release();
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
    }
    EndLayer::setUrlOpener(nullptr);
}

TEST_F(EndTest, ShareSavesTheScreenAsAPictureSaysWhereAndShares) {
    SaveHelper::setTimeSource(fakeClock);
    fakeNow = noon(10);
    config->isOfficial = true;
    answers["logic.Share.getSharePicName"] = R"({"s":"ok","d":"plonko_share.jpg"})";
    answers["logic.Share.wxShare"] = R"({"s":"ok"})";
    EndLayer* e = endGame(100);
    ASSERT_NE(e, nullptr);
    const int coins = save->loadInt(SaveId::kCoins);
    // The scripts ask for a .jpg name, but the picture is a PNG and is saved under that ending.
    const std::string picture = dataDir + "pictures/plonko_share.png";

    tapNode(button(e, EndLayer::kShare));
    host->step(1);
    ASSERT_EQ(callsOf("logic.Share.wxShare"), 1);
    EXPECT_EQ(calls.back(), "logic.Share.wxShare " + picture) << "the script gets the saved picture";
    engine::Image saved;
    ASSERT_TRUE(saved.initWithImageFile(picture)) << "a PNG of the screen, named by the scripts";
    EXPECT_EQ(saved.getWidth(), 720);
    EXPECT_EQ(saved.getHeight(), 1280);
    // The results screen's background is in the picture: not all of it is black.
    bool drawnSomething = false;
    // Looks at every 16th pixel in both directions and stops at the first one that is not black.
    for (int y = 0; y < saved.getHeight() && !drawnSomething; y += 16)
        for (int x = 0; x < saved.getWidth() && !drawnSomething; x += 16)
            drawnSomething = saved.pixelAt(x, y)[0] + saved.pixelAt(x, y)[1] + saved.pixelAt(x, y)[2] > 0;
    EXPECT_TRUE(drawnSomething);
    engine::Node* notice = e->getChildByTag(EndLayer::kShareNoticeTag);
    ASSERT_NE(notice, nullptr);
    EXPECT_NE(labelText(notice).find(picture), std::string::npos) << labelText(notice);
    seconds(EndLayer::kShareNoticeTime + 1.0f);
    EXPECT_EQ(e->getChildByTag(EndLayer::kShareNoticeTag), nullptr) << "the notice is short";

    // The scripts' answer pays the reward, once that day, however often the player shares.
    tapNode(button(e, EndLayer::kShare));
    host->step(1);
    deliver("EVT_SHARE_WX_OK", R"({"s":"OK"})");
    // Two answers on the same fake day pay one reward. The first share paid nothing, since wxShare
    // returning ok is not the event that grants it.
    deliver("EVT_SHARE_WX_OK", R"({"s":"OK"})");
    EXPECT_EQ(callsOf("logic.Share.wxShare"), 2);
    EXPECT_EQ(save->loadInt(SaveId::kCoins), coins + EndLayer::kShareReward);
}

TEST_F(EndTest, ShareWithoutAScreenPictureStillShares) {
    config->isOfficial = true;
    answers["logic.Share.wxShare"] = R"({"s":"ok"})";  // and no picture name: {"s":"no"}
    EndLayer* e = endGame(100);
    ASSERT_NE(e, nullptr);
    // With no grabber the share must go on without a picture: an empty path for the script and no
    // notice for the player.
    screencapture::setGrabber(nullptr);  // a host that cannot read its frame
    // Two presses before the next frame is drawn: one share.
    e->btnListener(button(e, EndLayer::kShare));
    e->btnListener(button(e, EndLayer::kShare));
    EXPECT_EQ(callsOf("logic.Share.wxShare"), 0) << "the picture is taken after the draw";
    host->step(1);
    ASSERT_EQ(callsOf("logic.Share.wxShare"), 1);
    EXPECT_EQ(calls.back(), "logic.Share.wxShare ") << "no picture path";
    EXPECT_EQ(e->getChildByTag(EndLayer::kShareNoticeTag), nullptr);
    // The request has been used up although it gave no picture, so it cannot block the next press.
    EXPECT_EQ(screencapture::pendingCaptures(), 0u);
    // A request dropped unanswered (the host going away) lets go of the screen: the next
    // press shares again.
    e->btnListener(button(e, EndLayer::kShare));
    // Drops the request of the press above before any frame answers it. The total of 2 below is
    // the first share and the last. The dropped press adds none.
    screencapture::reset();
    e->btnListener(button(e, EndLayer::kShare));
    host->step(1);
    EXPECT_EQ(callsOf("logic.Share.wxShare"), 2);
}

TEST_F(EndTest, AdvertDownloadedByTheScriptsShowsOnlyFromTheWritableDirectory) {
    struct Case {
        std::string path;
        bool shown;
    };
    // The data path ends in a slash, so the first parent_path drops just the slash and the second
    // goes up one folder: /tmp/x/ gives /tmp. The process id keeps parallel runs from sharing the
    // file.
    const std::string outside = std::filesystem::path(dataDir).parent_path().parent_path().string() +
                                "/plonko-outside-ad-" + std::to_string(getpid()) + ".png";
    std::vector<uint8_t> px(120 * 60 * 4, 180);
    engine::Image image;
    ASSERT_TRUE(image.initWithRawData(px.data(), px.size(), 120, 60, true));
    ASSERT_TRUE(image.saveToFile(dataDir + "ad_7.png", false));
    ASSERT_TRUE(image.saveToFile(outside, false));
    // The first three paths lead to real pictures, so a refusal is about the place and not about a
    // file that is not there. The third begins with the data folder but climbs out through "..",
    // so comparing the start of the path would not be enough.
    for (const Case& c : {Case{dataDir + "ad_7.png", true}, Case{outside, false},
                          Case{dataDir + "../" + std::filesystem::path(outside).filename().string(), false},
                          Case{dataDir + "missing.png", false}}) {
        SCOPED_TRACE(c.path);
        answers["logic.PopupAd.getAdFileName"] = R"({"s":"ok","d":")" + c.path + "\"}";
        answers["logic.PopupAd.getOpenUrl"] = R"({"s":"ok","d":"https://example.org/"})";
        EndLayer* e = endGame(100);
        ASSERT_NE(e, nullptr);
        int popups = 0;
        for (engine::Node* n : e->getChildren()) popups += dynamic_cast<PopLayer*>(n) != nullptr;
        EXPECT_EQ(popups, c.shown ? 1 : 0);
    }
    // This file lies outside the test's data folder, so the test removes it itself.
    std::filesystem::remove(outside);
}
