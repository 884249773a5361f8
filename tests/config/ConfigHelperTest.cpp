/*
 * Checks how ConfigHelper turns the data files of a fixture directory, or JSON text handed to its
 * load functions, into tables, and what its lookups return when a key is absent. Later tests
 * combine those tables with state from outside: progress in SaveHelper, a replaceable clock and a
 * replaceable script caller. These three are process-wide, so the test class resets them around
 * each test and points the writable path at a new directory. A typical test builds a ConfigHelper,
 * plants records or answers, makes the call, then reads the result or the saved record back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "bridge/analytics/MobClickCpp.h"
#include "config/ConfigHelper.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/UserDefault.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

namespace {

// Builds the path without checking that it exists, which lets one test pass "no_such_dir" on
// purpose.
std::string fixture(const char* set) { return std::string(PLONKO_TEST_DATA) + "/config/" + set; }

// Fresh writable directory for the save records the tables read and write.
class ConfigTest : public ::testing::Test {
protected:
    // Ends in a slash, added in SetUp because mkdtemp returns the path without one.
    std::string dir;
    // The singletons outlive a single test, so the cached instance and both hooks are dropped
    // before the test body builds its ConfigHelper. The path is set after reset(), so that the
    // reset cannot undo it.
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "plonko-config-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs the mutable buffer of tmpl
        // and not a literal.
        dir = std::string(mkdtemp(tmpl.data())) + "/";
        engine::UserDefault::destroyInstance();
        engine::FileUtils::getInstance()->reset();
        engine::FileUtils::getInstance()->setWritablePath(dir);
        SaveHelper::setTimeSource(nullptr);
        ConfigHelper::setScriptCaller(nullptr);
    }
    // The hooks go first: a script caller made by FakeScripts points at an object local to the
    // test body, which is already destroyed when this runs.
    void TearDown() override {
        ConfigHelper::setScriptCaller(nullptr);
        SaveHelper::setTimeSource(nullptr);
        engine::UserDefault::destroyInstance();
        engine::FileUtils::getInstance()->reset();
        std::error_code ec;
        // The error_code overload keeps a failed clean-up from throwing; the result is ignored
        // because a leftover temporary directory does not affect the outcome.
        std::filesystem::remove_all(dir, ec);
    }
    // The same shared store that ConfigHelper works on, so a value written here is seen by
    // getAchievementNew() and one raised by addActivity() can be read back here.
    SaveHelper* save() { return Singleton<SaveHelper>::GetInstance(); }
};

TEST_F(ConfigTest, LevelsFollowByteWiseKeyOrderAndReadNumbersLeniently) {
    ConfigHelper c(fixture("full"));
    // ASSERT and not EXPECT, because the lines below index the table and must not run on a shorter
    // one.
    ASSERT_EQ(c.levelTable.size(), 4u);
    const int order[] = {1, 10, 2, 3};  // "10" sorts between "1" and "2"
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(c.levelTable[i].id, order[i]) << i;

    const _JsonLevelItem& l1 = c.levelTable[0];
    EXPECT_EQ(l1.luckycoin_prob, 5);
    EXPECT_EQ(l1.luckycoin_eachmax, 2);
    EXPECT_FLOAT_EQ(l1.score_modulus, 1.0f);  // an integer accepted as the factor
    EXPECT_EQ(l1.regret, 3);                  // a real gives its integer part
    EXPECT_EQ(l1.level_name, "level_name_1");
    EXPECT_EQ(l1.level_desc, "level_desc_1");

    EXPECT_FLOAT_EQ(c.levelTable[1].score_modulus, 2.25f);
    EXPECT_EQ(c.levelTable[1].regret, 0);  // missing fields read 0 / empty
    EXPECT_EQ(c.levelTable[1].level_name, "");
    const _JsonLevelItem& l2 = c.levelTable[2];
    EXPECT_FLOAT_EQ(l2.score_modulus, 1.5f);
    EXPECT_EQ(l2.unlock_row, 40);
    EXPECT_EQ(l2.unlock_coin, 200);
    EXPECT_EQ(c.levelTable[3].luckycoin_prob, 0);  // a number written as text is not a number
}

TEST_F(ConfigTest, TranslationsLookUpTheTextOfTheLanguageByExactKey) {
    ConfigHelper c(fixture("full"));
    EXPECT_EQ(c.language, "zh_CN");
    struct Case {
        const char* key;
        const char* chinese;
        const char* english;
    };
    // Each key is tried in both languages. "btn_ok" and "Btn_ok" differ only in case and must give
    // different texts. The fallback goes one way: "only_zh" shows its Chinese text in English,
    // while "no_zh" stays empty in Chinese.
    const Case cases[] = {
        {"btn_ok", "确定", "OK"},
        {"Btn_ok", "大写", "Upper"},
        {"only_zh", "只有中文", "只有中文"},  // an empty en_US text falls back to the Chinese one
        {"no_zh", "", "English only"},        // present without zh_CN
        {"missing_key", "", ""},
        {"", "", ""},
    };
    for (const Case& t : cases) EXPECT_EQ(c.getTranslation(t.key), t.chinese) << t.key;
    ASSERT_TRUE(c.setLanguage("en_US"));
    for (const Case& t : cases) EXPECT_EQ(c.getTranslation(t.key), t.english) << t.key;
    // Only the table's two codes are taken; anything else leaves the language as it was.
    for (const char* code : {"en", "fr_FR", "zh_TW", "", "EN_US"}) EXPECT_FALSE(c.setLanguage(code)) << code;
    EXPECT_EQ(c.language, "en_US");
    // Reading a text again after the refused codes shows that the lookup still uses en_US, not
    // just that the field kept its value.
    EXPECT_EQ(c.getTranslation("btn_ok"), "OK");
    // A language set by hand that the table lacks reads as missing everywhere.
    c.language = "fr_FR";
    // "btn_ok" has a Chinese text and the result is still empty, so the fallback for an empty
    // en_US text does not extend to a language the table lacks.
    EXPECT_EQ(c.getTranslation("btn_ok"), "");
}

// Runs on the set that loads no tables, so these icons and ids cannot depend on loaded data. An
// unknown or empty key gives the same pair as "xingyunbi", coin.png and -1, so the result alone
// does not tell a caller that the key was wrong.
TEST_F(ConfigTest, ItemIconsAndSaveIds) {
    ConfigHelper c(fixture("empty"));
    struct Case {
        const char* key;
        const char* icon;
        int id;
    };
    const Case cases[] = {
        {"xingyunbi", "coin.png", -1},      {"jiaohuanqiu", "item_change.png", 14},
        {"lajitong", "item_trash.png", 15}, {"wangge", "item_net.png", 16},
        {"nothing", "coin.png", -1},        {"", "coin.png", -1},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(c.getItemIcon(k.key), k.icon) << k.key;
        EXPECT_EQ(c.getItemSaveID(k.key), k.id) << k.key;
    }
}

TEST_F(ConfigTest, MallEntriesAndLookupById) {
    ConfigHelper c(fixture("full"));
    ASSERT_EQ(c.mallTable.size(), 3u);
    EXPECT_EQ(c.mallTable[0].id, 1);
    const _JsonMallItem m1 = c.getMallByID(1);
    EXPECT_EQ(m1.tag, "wangge");
    EXPECT_EQ(m1.price, 50);
    EXPECT_EQ(m1.props_way, 1);
    EXPECT_EQ(m1.num, 1);
    EXPECT_TRUE(m1.hot);
    EXPECT_TRUE(m1.isDouble);
    EXPECT_EQ(m1.desc2, "d2_1");
    EXPECT_FALSE(c.getMallByID(3).hot);  // "Yes" is not "yes"
    EXPECT_FALSE(c.getMallByID(2).hot);  // a JSON true is not the text "yes"
    EXPECT_EQ(c.getMallByID(2).num, 0);  // no "num": sells nothing
    _JsonMallItem fallback;
    fallback.id = -9;
    fallback.name = "keep";
    // An id that is not in the table hands back the caller's fallback with its fields intact, so a
    // marker such as -9 reveals the miss.
    const _JsonMallItem none = c.getMallByID(42, fallback);
    EXPECT_EQ(none.id, -9);
    EXPECT_EQ(none.name, "keep");
}

TEST_F(ConfigTest, SigninByDayFallsBackToTheFirstDayAndCopesWithAnEmptyTable) {
    ConfigHelper c(fixture("full"));
    ASSERT_EQ(c.signinTable.size(), 3u);
    const _JsonSigninItem d2 = c.getSigninByDay(2);
    EXPECT_EQ(d2.day, 2);
    ASSERT_EQ(d2.rewards.size(), 2u);
    EXPECT_EQ(d2.rewards[0].tag, "wangge");  // array order is file order
    EXPECT_EQ(d2.rewards[1].num, 5);
    // Day 99 is not in the table, so the entry for day 1 comes back instead of an empty one.
    EXPECT_EQ(c.getSigninByDay(99).day, 1);
    EXPECT_TRUE(c.getSigninByDay(7).rewards.empty());

    ConfigHelper none(fixture("empty"));
    const _JsonSigninItem e = none.getSigninByDay(1);
    // With no first entry to fall back to, the result is a blank item with day 0.
    EXPECT_EQ(e.day, 0);
    EXPECT_TRUE(e.rewards.empty());
}

TEST_F(ConfigTest, DailyTasksByLevelAndTag) {
    ConfigHelper c(fixture("full"));
    const auto tasks = c.getDailyTaskByLevel(1);
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].tag, "game_play_count");  // key order
    EXPECT_EQ(tasks[1].tag, "remove_line");
    EXPECT_EQ(tasks[1].count, 10);
    const RewardList expected = {{"lajitong", 1}, {"xingyunbi", 5}};
    EXPECT_EQ(tasks[1].rewards, expected);
    // A level without tasks gives an empty list, not an error.
    EXPECT_TRUE(c.getDailyTaskByLevel(3).empty());
    EXPECT_EQ(c.getDailyTaskByLevelTag(2, "rm_block_red").count, 20);
    EXPECT_TRUE(c.getDailyTaskByLevelTag(2, "rm_block_red").rewards.empty());
    _DailyTaskItem fallback;
    fallback.tag = "default";
    // The fallback is returned both when level 2 lacks the tag and when nothing is found for level
    // 9.
    EXPECT_EQ(c.getDailyTaskByLevelTag(2, "remove_line", fallback).tag, "default");
    EXPECT_EQ(c.getDailyTaskByLevelTag(9, "remove_line", fallback).tag, "default");
}

TEST_F(ConfigTest, AchievementsKeepTierOrderAndMissingFields) {
    ConfigHelper c(fixture("full"));
    ASSERT_EQ(c.achievementTable.size(), 3u);
    EXPECT_EQ(c.achievementTable[0].achievement_id, 1);  // member "a" first
    const _JsonAchievementItem& a2 = c.achievementTable[1];
    EXPECT_EQ(a2.level, 1);
    EXPECT_EQ(a2.type, 3);
    ASSERT_EQ(a2.content.size(), 3u);
    EXPECT_EQ(a2.content[1].target, 50);
    EXPECT_EQ(a2.content[1].reward, "wangge");
    EXPECT_EQ(a2.content[2].num, 20);
    // An achievement without tiers still takes its place in the table, so code that walks the
    // tiers has to accept an empty content.
    EXPECT_TRUE(c.achievementTable[2].content.empty());
    EXPECT_EQ(c.achievementTable[2].desc, "");
}

// The number of tiers already collected is the index of the next one, and the badge shows when
// progress has reached that tier's target. With 1 collected the next target is 50, so 49 gives
// false; with 2 collected it is 100, so 100 gives true. Once the count is at or past the number of
// tiers, there is no next target and progress no longer matters.
TEST_F(ConfigTest, AchievementBadgeNeedsTheNextTierReached) {
    // Achievement 2 has tiers at 10, 50 and 100; achievement 1 one tier at 5.
    struct Case {
        int progress2, collected2, progress1, collected1;
        bool expected;
        const char* why;
    };
    const Case cases[] = {
        {0, 0, 0, 0, false, "nothing reached"},
        {10, 0, 0, 0, true, "first tier reached"},
        {49, 1, 0, 0, false, "second tier not reached"},
        {100, 2, 0, 0, true, "two of three collected, third reached"},
        {500, 3, 0, 0, false, "all collected"},
        {0, 0, 5, 0, true, "a one-tier achievement"},
        {0, 0, 5, 1, false, "its only tier collected"},
        {100, -1, 0, 0, true, "a negative tier count reads as none collected"},
        {100, 7, 0, 0, false, "more collected than tiers"},
    };
    ConfigHelper c(fixture("full"));
    for (const auto& k : cases) {
        // All four records are rewritten for each row, since the store keeps its values between
        // rows and a leftover from either achievement could light the badge.
        save()->saveAchi(2, k.progress2);
        save()->saveAchiLevel(2, k.collected2);
        save()->saveAchi(1, k.progress1);
        save()->saveAchiLevel(1, k.collected1);
        EXPECT_EQ(c.getAchievementNew(), k.expected) << k.why;
    }
}

// A rank earns the reward of the first bracket whose number is not below it. The week board has
// brackets 1, 3 and 10, so rank 2 falls in bracket 3 (wangge, 2) and rank 4 in bracket 10
// (xingyunbi, 5). That search relies on numeric order: in text order "10" would come before "3",
// and rank 2 would stop at the wrong bracket.
TEST_F(ConfigTest, RankRewardBrackets) {
    ConfigHelper c(fixture("full"));
    const _JsonRankReward week = c.getRankRewardByTag("week");
    ASSERT_EQ(week.rewards.size(), 3u);
    EXPECT_EQ(week.rewards[0].rank, 1);  // sorted by number, not by key text ("10" < "3")
    EXPECT_EQ(week.rewards[1].rank, 3);
    EXPECT_EQ(week.rewards[2].rank, 10);

    struct Case {
        const char* board;
        int rank;
        const char* item;
        int num;
    };
    // Rank 0 lands in the first bracket. A rank past the last bracket, such as 11 on week or 3 on
    // level1, gives "xingyunbi" with a count of 0, so callers must look at the count to see
    // whether there is a reward.
    const Case cases[] = {
        {"week", 0, "xingyunbi", 50},  {"week", 1, "xingyunbi", 50}, {"week", 2, "wangge", 2},
        {"week", 3, "wangge", 2},      {"week", 4, "xingyunbi", 5},  {"week", 10, "xingyunbi", 5},
        {"week", 11, "xingyunbi", 0},  {"level1", 2, "lajitong", 1}, {"level1", 3, "xingyunbi", 0},
        {"level2", 1, "xingyunbi", 0},
    };
    for (const auto& k : cases) {
        auto r = c.getRankRewardByRank(k.board, k.rank);
        EXPECT_EQ(r.first, k.item) << k.board << " rank " << k.rank;
        EXPECT_EQ(r.second, k.num) << k.board << " rank " << k.rank;
    }
    _JsonRankReward fallback;
    fallback.tag = "fallback";
    EXPECT_EQ(c.getRankRewardByTag("month", fallback).tag, "fallback");
}

TEST_F(ConfigTest, MissingOrBrokenFilesGiveEmptyTables) {
    for (const char* set : {"empty", "broken", "no_such_dir"}) {
        ConfigHelper c(fixture(set));
        EXPECT_TRUE(c.levelTable.empty()) << set;
        EXPECT_TRUE(c.translationTable.empty()) << set;
        EXPECT_TRUE(c.mallTable.empty()) << set;
        EXPECT_TRUE(c.signinTable.empty()) << set;
        EXPECT_TRUE(c.dailyTaskTable.empty()) << set;
        EXPECT_TRUE(c.achievementTable.empty()) << set;
        EXPECT_TRUE(c.activityTable.empty()) << set;
        EXPECT_TRUE(c.rankRewardTable.empty()) << set;
        EXPECT_EQ(c.getTranslation("btn_ok"), "") << set;
        // With no achievements loaded there is no tier to reach, so the badge stays off.
        EXPECT_FALSE(c.getAchievementNew()) << set;
        EXPECT_EQ(c.getRankRewardByRank("week", 1), std::make_pair(std::string("xingyunbi"), 0)) << set;
    }
}

TEST_F(ConfigTest, ValuesOfTheWrongShapeAreSkippedNotFatal) {
    ConfigHelper c(fixture("empty"));
    // Members "1" and "2" are not objects, yet they still take up places in the table; only their
    // values are lost. That is why the third member is at index 2.
    c.loadLevels(R"({"1": 5, "2": [1, 2], "3": {"regret": {"x": 1}, "level_name": 7}})");
    ASSERT_EQ(c.levelTable.size(), 3u);
    EXPECT_EQ(c.levelTable[2].regret, 0);
    EXPECT_EQ(c.levelTable[2].level_name, "");
    // An object where the reward array belongs gives no rewards. Inside a real array the stray 5
    // still becomes an item, so the item with the oversized number is at index 1.
    c.loadSignin(R"({"1": {"rewards": {"tag": "x"}}, "2": {"rewards": [5, {"num": 1e30}]}})");
    ASSERT_EQ(c.signinTable.size(), 2u);
    EXPECT_TRUE(c.signinTable[0].rewards.empty());
    ASSERT_EQ(c.signinTable[1].rewards.size(), 2u);
    EXPECT_EQ(c.signinTable[1].rewards[1].num, 0);  // out of int range reads 0
    // Unlike a stray sign-in reward, a bracket whose value is not an object is dropped, so level1
    // ends up with no brackets at all.
    c.loadRankRewards(R"({"week": [1, 2], "level1": {"1": 5}})");
    ASSERT_EQ(c.rankRewardTable.size(), 2u);
    EXPECT_TRUE(c.rankRewardTable[0].rewards.empty());
    EXPECT_TRUE(c.rankRewardTable[1].rewards.empty());
}

// ---- activities ----

time_t g_now = 0;
// Reads a global, so a test installs it once and then moves the clock by assigning g_now.
time_t fakeNow() { return g_now; }

TEST_F(ConfigTest, ActivityTableReadsTimesAsMinusOneWhenAbsentOrZero) {
    ConfigHelper c(fixture("full"));
    ASSERT_EQ(c.activityTable.size(), 3u);
    const _JsonActivityItem always = c.getActivityByTag("always");
    EXPECT_EQ(always.start_t, -1);
    EXPECT_EQ(always.end_t, -1);
    const _JsonActivityItem spring = c.getActivityByTag("spring");
    EXPECT_EQ(spring.start_t, 1000);
    EXPECT_EQ(spring.end_t, 2000);
    EXPECT_EQ(spring.subtitle, "sub_spring");
    ASSERT_EQ(spring.conditions.size(), 2u);
    const RewardList rewards = {{"lajitong", 2}, {"wangge", 1}};
    EXPECT_EQ(spring.conditions[1].rewards, rewards);
    EXPECT_EQ(c.getActivityIndexByTag("always"), 0);
    EXPECT_EQ(c.getActivityIndexByTag("spring"), 2);
    // An unknown tag gives 0, the same as the position of "always", so an index of 0 does not
    // prove that the tag was found.
    EXPECT_EQ(c.getActivityIndexByTag("nope"), 0);
    _JsonActivityItem fallback;
    fallback.tag = "fb";
    EXPECT_EQ(c.getActivityByTag("nope", fallback).tag, "fb");

    // Both ends belong to the running period: 1000 and 2000 are inside, 999 and 2001 outside.
    const std::pair<long long, bool> running[] = {{999, false}, {1000, true}, {2000, true}, {2001, false}};
    for (const auto& [t, on] : running) EXPECT_EQ(spring.isRunning(t), on) << t;
}

TEST_F(ConfigTest, AddActivityRaisesTheSharedRecordOncePerRunningActivity) {
    // "always" (no end) and "spring" (1000..2000) both hold "challenge_rulvbobing";
    // "old" (10..20) holds "challenge_xiaoshiniudao".
    struct Case {
        time_t now;
        // Category 0 is a finished game and 4 is removed rows, both with the level in sub; 1 and 2
        // are the use of a net or trash item, with sub 0.
        int category, sub, amount;
        int record_category, record_sub;
        int expected;
        const char* why;
    };
    // Each running activity with a matching condition adds the amount once. In the first row both
    // hold the level 2 condition at time 1500, so 1 is added twice and the record reads 2. At 3000
    // spring is over and the same call adds 1.
    const Case cases[] = {
        {1500, 0, 2, 1, 0, 2, 2, "level 2 game ends with two running activities"},
        {3000, 0, 2, 1, 0, 2, 1, "spring has ended: only always counts"},
        {500, 0, 2, 1, 0, 2, 1, "spring not started yet"},
        {1500, 0, 1, 1, 0, 1, 0, "level 1: only the ended activity has that condition"},
        {15, 0, 1, 1, 0, 1, 1, "level 1 while old was running"},
        {1500, 0, 3, 1, 0, 3, 0, "no condition for level 3 games"},
        {1500, 4, 3, 4, 4, 3, 4, "rows on level 3 add the row count"},
        {1500, 4, 2, 4, 4, 2, 0, "rows on level 2: nothing matches"},
        {1500, 1, 0, 1, 1, 0, 1, "net used: spring's use condition"},
        {1500, 2, 0, 1, 2, 0, 1, "trash used: any use condition matches its category"},
        {3000, 1, 0, 1, 1, 0, 0, "net used after spring ended"},
        {1500, 5, 0, 1, 5, 0, 0, "unknown category"},
    };
    ConfigHelper c(fixture("full"));
    SaveHelper::setTimeSource(fakeNow);
    for (const auto& k : cases) {
        // Zeroed before each call, so that the expected number is the increase from this row
        // alone.
        save()->saveActivity(k.record_category, k.record_sub, 0);
        g_now = k.now;
        c.addActivity(k.category, k.sub, k.amount);
        EXPECT_EQ(save()->loadActivity(k.record_category, k.record_sub), k.expected) << k.why;
    }
}

TEST_F(ConfigTest, AddActivityKeepsProgressOfEndedActivities) {
    ConfigHelper c(fixture("full"));
    SaveHelper::setTimeSource(fakeNow);
    // Starts from 6 and not 0, so that a call which wrongly cleared the record would show as well
    // as one which raised it.
    save()->saveActivity(0, 1, 6);
    g_now = 100;  // "old" ended at 20
    c.addActivity(0, 1, 1);
    EXPECT_EQ(save()->loadActivity(0, 1), 6);
    EXPECT_EQ(save()->loadAchi(0), 0);  // the "a%d" family is untouched
}

// Stands in for the script side: it logs each call in order and answers from a map, so a test can
// check both what was asked and how the answer was used.
struct FakeScripts {
    std::vector<std::string> calls;
    std::map<std::string, std::string> answers;  // "module.function(arg)" -> answer
    // The returned function captures this, so the FakeScripts object has to stay alive and in
    // place for as long as the caller is installed and may be used.
    ConfigHelper::ScriptCaller caller() {
        return [this](const std::string& m, const std::string& f, const std::vector<std::string>& args) {
            // Only the first argument goes into the key, and a call without arguments ends in
            // "()". Asking for the week board gives "logic.Level.checkRewards(week)".
            std::string key = m + "." + f + "(" + (args.empty() ? "" : args[0]) + ")";
            calls.push_back(key);
            auto it = answers.find(key);
            // A call with no prepared answer gets an error text that is not JSON, so tests list
            // only the answers they care about.
            return it == answers.end() ? std::string("error: script handler not set") : it->second;
        };
    }
};

TEST_F(ConfigTest, OnlineActivitiesReplaceAndExtendTheTable) {
    ConfigHelper c(fixture("full"));
    FakeScripts scripts;
    scripts.answers["logic.OnlineConfig.getOnlineActivities()"] = R"({"s": "ok", "d": {
        "spring": {"conditions": [{"action": "use_lajitong", "count": 9}], "start_t": 5, "desc": "new_desc"},
        "summer": {"conditions": [], "start_t": 100, "end_t": 0, "subtitle": "s"}}})";
    ConfigHelper::setScriptCaller(scripts.caller());
    c.loadOnlineActivity();
    ASSERT_EQ(scripts.calls.size(), 1u);
    // Three entries from the file plus "summer"; "spring" is matched by tag and does not add a
    // second entry.
    ASSERT_EQ(c.activityTable.size(), 4u);
    const _JsonActivityItem spring = c.getActivityByTag("spring");
    ASSERT_EQ(spring.conditions.size(), 1u);  // cleared and refilled
    EXPECT_EQ(spring.conditions[0].action, "use_lajitong");
    EXPECT_EQ(spring.start_t, 5);
    EXPECT_EQ(spring.end_t, -1);  // absent now
    EXPECT_EQ(spring.desc, "new_desc");
    // The online entry replaces the old one as a whole and is not merged into it: fields it leaves
    // out lose their file values, here "sub_spring" and the end time 2000.
    EXPECT_EQ(spring.subtitle, "");
    EXPECT_EQ(c.getActivityIndexByTag("spring"), 2);  // keeps its position
    EXPECT_EQ(c.activityTable[3].tag, "summer");
    EXPECT_EQ(c.activityTable[3].end_t, -1);
}

TEST_F(ConfigTest, UnusableOnlineAnswersChangeNothing) {
    ConfigHelper c(fixture("full"));
    // Covers text that is not JSON, an empty answer, a top-level array, a "d" of the wrong type, a
    // missing "d" and JSON cut off in the middle.
    const std::string answers[] = {
        "error: script handler not set", "", "[1,2]", R"({"s":"ok","d":[1]})", R"({"s":"ok"})",
        "{\"s\":\"ok\",\"d\":{\"x\":"};
    for (const auto& a : answers) {
        c.applyOnlineActivities(a);
        EXPECT_EQ(c.activityTable.size(), 3u) << a;
        // The row count alone would miss an entry that was emptied before the answer turned out to
        // be unusable, so the conditions of "spring" are counted too.
        EXPECT_EQ(c.getActivityByTag("spring").conditions.size(), 2u) << a;
    }
    // Without any script caller installed the bridge answers an error text: quiet path too.
    c.loadOnlineActivity();
    EXPECT_EQ(c.activityTable.size(), 3u);
}

TEST_F(ConfigTest, TopTenRewardAsksEveryBoard) {
    struct Case {
        std::map<std::string, std::string> answers;
        bool expected;
        const char* why;
    };
    // A board counts as collectable when "s" is "ok" and "items" is present and not null. The
    // ranking plays no part: the last row has none and still gives true.
    const Case cases[] = {
        {{}, false, "no answers"},
        {{{"logic.Level.checkRewards(level3)", R"({"s":"ok","d":{"items":{"xingyunbi":5},"ranking":2}})"}},
         true,
         "last board collectable"},
        {{{"logic.Level.checkRewards(week)", R"({"s":"ok","d":{"items":null,"ranking":0}})"}}, false, "items null"},
        {{{"logic.Level.checkRewards(week)", R"({"s":"ok","d":{"ranking":0}})"}}, false, "items absent"},
        {{{"logic.Level.checkRewards(level1)", R"({"s":"fail","d":{"items":[1]}})"}}, false, "not ok"},
        {{{"logic.Level.checkRewards(week)", R"({"s":"ok","d":{"items":[]}})"}}, true, "an empty list is not null"},
    };
    ConfigHelper c(fixture("empty"));
    for (const auto& k : cases) {
        FakeScripts scripts;
        scripts.answers = k.answers;
        // Replaces the caller of the previous row, whose FakeScripts object is already gone,
        // before anything can call it.
        ConfigHelper::setScriptCaller(scripts.caller());
        EXPECT_EQ(c.getCanCollectToptenReward(), k.expected) << k.why;
        const std::vector<std::string> expectedCalls = {
            "logic.Level.checkRewards(week)", "logic.Level.checkRewards(level1)", "logic.Level.checkRewards(level2)",
            "logic.Level.checkRewards(level3)"};
        // The four calls are expected in every row, even where week, the first board, already
        // gives true, so the search must not stop at the first hit.
        EXPECT_EQ(scripts.calls, expectedCalls) << k.why;
    }
}

}  // namespace
