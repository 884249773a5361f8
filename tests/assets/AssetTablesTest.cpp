// Structure of the hand-written tables: the fields the loaders read, with the kinds of values the game
// relies on, and every text key a table names present in the text table.
#include "AssetTree.h"

#include <gtest/gtest.h>

#include <set>

using namespace assettest;

namespace {

// Loads the JSON tables one by one and checks their fields, value ranges and references to items,
// actions, pictures and texts. The fixture parses the text table before each test, so a test can
// hand every text key it meets to needText, which only collects the absent ones. They are then
// reported together when the test ends. The sets at the top are the vocabularies tables may use,
// so a new item, task or action in a table must be added here too. The closing test of the plain
// text files works without the fixture.
const std::set<std::string> kItems = {"xingyunbi", "wangge", "lajitong", "jiaohuanqiu"};
// Each tag also needs a text named after it with "_desc" added, and those texts are held to a
// single %d by the format test.
const std::set<std::string> kTaskTags = {"game_play_count", "remove_line",    "rm_block_red",    "rm_block_blue",
                                         "rm_block_purple", "rm_block_green", "rm_block_yellow", "using_tool"};
// An action doubles as its own text key, so a new one needs an entry in the text table under the
// same name.
const std::set<std::string> kActions = {"challenge_xiaoshiniudao",
                                        "challenge_rulvbobing",
                                        "challenge_jingdizhiwa",
                                        "use_wangge",
                                        "use_lajitong",
                                        "use_jiaohuanqiu",
                                        "remove_line_xiaoshiniudao",
                                        "remove_line_rulvbobing",
                                        "remove_line_jingdizhiwa"};

// Failures are recorded without stopping, and a null value comes back when parsing fails. Callers
// therefore assert the expected type before they look at members.
Json::Value table(const std::string& name) {
    std::string path = resolve(name);
    EXPECT_FALSE(path.empty()) << name << " is not in the asset tree";
    std::string err;
    auto v = parseJson(readFile(path), &err);
    EXPECT_TRUE(v.has_value()) << name << ": " << err;
    return v.value_or(Json::Value());
}

// googletest builds a new fixture object for every test, so the list of missing keys starts empty
// and a change one test makes to the texts cannot reach another.
class Tables : public ::testing::Test {
protected:
    // Parses the text table again for each test, before the test's body runs.
    void SetUp() override { texts = table("jsonconfig/translate.json"); }
    // Records a key that a table names but the text table lacks.
    void needText(const std::string& key, const std::string& where) {
        // An empty key counts as missing, which also catches a table without the field, since
        // JsonCpp reads an absent value as an empty string. isMember has to come first, because
        // indexing with an unknown key would add it to the table. Only the Chinese text is
        // required here; the English one has its own test.
        if (key.empty() || !texts.isMember(key) || texts[key]["zh_CN"].asString().empty())
            missing.push_back(key + " (" + where + ")");
    }
    // Runs even when an ASSERT has ended the test early, so the keys collected up to that point
    // are still reported.
    void TearDown() override {
        std::string s;
        for (const auto& m : missing) s += "\n  " + m;
        EXPECT_TRUE(missing.empty()) << "text keys without a zh_CN text:" << s;
    }
    Json::Value texts;
    // Each entry holds the key followed by the place that names it, ready for the failure message.
    std::vector<std::string> missing;
};

// Checks an object that maps items to amounts, such as {"wangge": 2}. The ASSERT leaves only this
// helper, so the caller goes on to its next entry after a failure.
void expectRewardMap(const Json::Value& m, const std::string& where) {
    ASSERT_TRUE(m.isObject()) << where;
    EXPECT_FALSE(m.empty()) << where;
    for (const auto& k : m.getMemberNames()) {
        EXPECT_TRUE(kItems.count(k)) << where << ": unknown item " << k;
        // The type is tested first, so an amount written as text fails here without being
        // converted.
        EXPECT_TRUE(m[k].isInt() && m[k].asInt() > 0) << where << ": " << k;
    }
}

}  // namespace

// Covers every entry of the text table, including those no other table names, and asks for both
// languages.
TEST_F(Tables, TextsHaveBothLanguages) {
    ASSERT_TRUE(texts.isObject());
    ASSERT_FALSE(texts.empty());
    for (const auto& k : texts.getMemberNames()) {
        EXPECT_TRUE(texts[k].isObject()) << k;
        // A missing language reads as null, which is not a string, so absent and empty texts both
        // fail.
        EXPECT_TRUE(texts[k]["zh_CN"].isString() && !texts[k]["zh_CN"].asString().empty()) << k;
        EXPECT_TRUE(texts[k]["en_US"].isString() && !texts[k]["en_US"].asString().empty()) << k;
    }
}

TEST_F(Tables, FormatTextsTakeTheArgumentsTheGameGives) {
    // Texts used as printf formats: a wrong conversion would print garbage or read a missing argument.
    const std::pair<const char*, const char*> formats[] = {
        {"unlovk_rulvbobing", "%d"},
        {"unlock_jingdizhiwa", "%d"},
        {"rank_reward_last", "%s%d"},
        {"leaderboard_refresh_week", "%s%02d%02d"},
        {"leaderboard_refresh_daily", "%02d%02d"},
        {"game_play_count_desc", "%d"},
        {"remove_line_desc", "%d"},
        {"using_tool_desc", "%d"},
        {"rm_block_red_desc", "%d"},
        {"rm_block_blue_desc", "%d"},
        {"rm_block_purple_desc", "%d"},
        {"rm_block_green_desc", "%d"},
        {"rm_block_yellow_desc", "%d"},
    };
    // Both languages must carry the same conversions in the same order, since printf arguments are
    // matched by position.
    for (auto [key, want] : formats)
        for (const char* lang : {"zh_CN", "en_US"}) {
            std::string text = texts[key][lang].asString(), convs;
            // Gathers the conversions and ignores the text between them, so "%s, %02d:%02d"
            // becomes "%s%02d%02d". A percent sign in the last position is not examined, as
            // nothing follows it.
            for (size_t i = 0; i + 1 < text.size(); ++i)
                if (text[i] == '%') {
                    // Steps over the width digits, so for "%02d" j stops at the d and four
                    // characters are copied.
                    size_t j = i + 1;
                    while (j < text.size() && (isdigit((unsigned char)text[j]))) ++j;
                    // A doubled percent sign prints a literal one and takes no argument, so it
                    // adds nothing.
                    if (j < text.size() && text[j] != '%') convs += text.substr(i, j - i + 1);
                    // Continues after the character that ended the conversion. Without this jump
                    // the second sign of "%%" would be read as the start of a new one: "100%% of
                    // %d" has to give just "%d".
                    i = j;
                }
            EXPECT_EQ(convs, want) << key << " " << lang << ": \"" << text << "\"";
        }
}

TEST_F(Tables, LevelsAreConsecutiveAndComplete) {
    Json::Value levels = table("jsonconfig/level.json");
    ASSERT_TRUE(levels.isObject());
    // Readers index by level number - 1 in the reader's (byte-wise) member order, so the keys must be
    // "1".."n" with n at most 9; the game plays three.
    auto keys = levels.getMemberNames();
    ASSERT_EQ(keys.size(), 3u);
    // In byte order "10" would come between "1" and "2", so with two-digit keys the position would
    // no longer match the level number.
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i], std::to_string(i + 1));
    // Carries the price of the previous level through the loop; the check on it is skipped for
    // level 1, which only sets the value for level 2.
    int prevCoin = -1;
    for (const auto& k : keys) {
        const Json::Value& l = levels[k];
        SCOPED_TRACE("level " + k);
        for (const char* f : {"luckycoin_prob", "luckycoin_eachmax", "regret", "unlock_row", "unlock_coin"})
            EXPECT_TRUE(l[f].isInt() && l[f].asInt() >= 0) << f;
        // Unlike the counts above, this one may be a fraction, so any number greater than zero is
        // accepted.
        EXPECT_TRUE(l["score_modulus"].isNumeric() && l["score_modulus"].asDouble() > 0);
        EXPECT_LE(l["luckycoin_prob"].asInt(), 100);
        EXPECT_LE(l["luckycoin_eachmax"].asInt(), 4);  // a piece has four cubes
        if (k != "1") {                                // later levels must be reachable, and cost more
            EXPECT_GT(l["unlock_row"].asInt(), 0);
            EXPECT_GT(l["unlock_coin"].asInt(), prevCoin);
        }
        // Updated for every level, so each price is compared with its direct predecessor.
        prevCoin = l["unlock_coin"].asInt();
        needText(l["level_name"].asString(), "level " + k + " name");
        needText(l["level_desc"].asString(), "level " + k + " description");
    }
}

TEST_F(Tables, ShopSellsItemsForCoins) {
    Json::Value mall = table("jsonconfig/mall.json");
    ASSERT_TRUE(mall.isObject());
    ASSERT_FALSE(mall.empty());
    // Gathers the distinct items on sale. Several entries may sell the same item, for instance in
    // different amounts, and still count once.
    std::set<std::string> sold;
    for (const auto& id : mall.getMemberNames()) {
        const Json::Value& e = mall[id];
        SCOPED_TRACE("shop entry " + id);
        // atoi gives 0 for text that does not start with a number, so such ids fail, and so does
        // "0".
        EXPECT_NE(std::atoi(id.c_str()), 0) << "ids are decimal integers";
        std::string tag = e["tag"].asString();
        // The coins themselves are a known item but cannot be bought with coins, so the three
        // goods are spelled out instead of using kItems.
        EXPECT_TRUE(tag == "wangge" || tag == "lajitong" || tag == "jiaohuanqiu") << tag;
        sold.insert(tag);
        EXPECT_TRUE(e["price"].isInt() && e["price"].asInt() > 0);
        EXPECT_TRUE(e["num"].isInt() && e["num"].asInt() > 0);
        EXPECT_EQ(e["props_way"].asInt(), 1) << "the shop lists only coin-priced entries";
        EXPECT_TRUE(e["order"].isInt());
        // The flags are the words yes and no. A JSON true would be read as "true" and fail.
        for (const char* f : {"hot", "double"}) EXPECT_TRUE(e[f].asString() == "yes" || e[f].asString() == "no") << f;
        for (const char* f : {"name", "desc1", "desc2"}) needText(e[f].asString(), "shop " + id + " " + f);
    }
    EXPECT_EQ(sold.size(), 3u) << "every item can be bought";
}

TEST_F(Tables, SigninHasSevenDaysLeadingWithCoins) {
    Json::Value days = table("jsonconfig/signin.json");
    ASSERT_TRUE(days.isObject());
    // Exactly seven members, together with the lookup of "1" to "7" below, rules out both gaps and
    // surplus days.
    ASSERT_EQ(days.size(), 7u);
    for (int d = 1; d <= 7; ++d) {
        const Json::Value& r = days[std::to_string(d)]["rewards"];
        SCOPED_TRACE("day " + std::to_string(d));
        ASSERT_TRUE(r.isArray() && r.size() > 0);
        // the calendar shows the coin icon with the first reward's amount
        EXPECT_EQ(r[0]["tag"].asString(), "xingyunbi");
        // Only the first reward has to be coins; those after it may be any known item.
        for (const auto& x : r) {
            EXPECT_TRUE(kItems.count(x["tag"].asString())) << x["tag"].asString();
            EXPECT_GT(x["num"].asInt(), 0);
        }
    }
}

TEST_F(Tables, DailyTasksOfferTwoDistinctTasksPerGroup) {
    Json::Value groups = table("jsonconfig/dailytask.json");
    ASSERT_TRUE(groups.isObject());
    // The groups are looked up by a built name, level1 to level4. An absent one reads as null and
    // stops the test at the type check.
    for (int g = 1; g <= 4; ++g) {
        std::string key = "level" + std::to_string(g);
        SCOPED_TRACE(key);
        const Json::Value& tasks = groups[key];
        ASSERT_TRUE(tasks.isObject());
        EXPECT_GE(tasks.size(), 2u) << "two slots are drawn without repeating a task";
        for (const auto& tag : tasks.getMemberNames()) {
            EXPECT_TRUE(kTaskTags.count(tag)) << tag;
            EXPECT_GT(tasks[tag]["count"].asInt(), 0) << tag;
            expectRewardMap(tasks[tag]["rewards"], key + "/" + tag);
            // The text key is built from the tag: remove_line needs remove_line_desc.
            needText(tag + "_desc", key);
        }
    }
}

TEST_F(Tables, AchievementsMatchTheProgressHooks) {
    Json::Value all = table("jsonconfig/achievement.json");
    ASSERT_TRUE(all.isObject());
    // Collects the ids seen so far, both to find duplicates and to look for the required ones
    // after the loop.
    std::set<int> ids;
    for (const auto& k : all.getMemberNames()) {
        const Json::Value& a = all[k];
        int id = a["achievement_id"].asInt(), level = a["level"].asInt(), type = a["type"].asInt();
        SCOPED_TRACE("achievement " + std::to_string(id));
        // insert reports false in its second member when the id is already in the set.
        EXPECT_TRUE(ids.insert(id).second) << "duplicate id";
        // General achievements are fed with kinds 0..8 (and 111 directly); level ones with 10, 11, 12.
        if (level == 0) {
            EXPECT_TRUE(type >= 0 && type <= 9) << type;
        } else {
            EXPECT_TRUE(level <= 3 && type >= 10 && type <= 12) << level << "/" << type;
        }
        const Json::Value& tiers = a["content"];
        ASSERT_TRUE(tiers.isArray() && tiers.size() > 0);
        EXPECT_LT(tiers.size(), 10u);
        // Starting from 0 makes the first target positive as well. Targets of 10, 50 and 50 fail
        // at the third, because equal steps are not a rise.
        int prev = 0;
        for (const auto& t : tiers) {
            EXPECT_GT(t["target"].asInt(), prev) << "tiers rise";
            prev = t["target"].asInt();
            // collecting one tier grants only coins
            EXPECT_EQ(t["reward"].asString(), "xingyunbi");
            EXPECT_GT(t["num"].asInt(), 0);
        }
        needText(a["name"].asString(), "achievement name");
        needText(a["desc"].asString(), "achievement description");
    }
    // 204, 212 and 221 report the mastered levels 1, 2, 3 into record 111.
    for (int id : {111, 204, 212, 221}) EXPECT_TRUE(ids.count(id)) << id;
    // A second pass is needed because these rules concern particular ids, whose presence has only
    // just been checked.
    for (const auto& k : all.getMemberNames()) {
        int id = all[k]["achievement_id"].asInt();
        if (id == 204 || id == 212 || id == 221) {
            // The expected levels are 1 for 204, 2 for 212 and 3 for 221.
            EXPECT_EQ(all[k]["level"].asInt(), id == 204 ? 1 : id == 212 ? 2 : 3) << id;
        }
        if (id == 111) {
            // The first loop has already asserted that each list has a tier, so the size minus one
            // is a valid index here.
            const Json::Value& tiers = all[k]["content"];
            // Targets rise, so testing the last one covers them all. With three levels reporting
            // into the record, a target of 4 could not be reached.
            EXPECT_LE(tiers[tiers.size() - 1]["target"].asInt(), 3) << "111 can reach at most 3";
        }
    }
}

TEST_F(Tables, ActivitiesUseKnownActionsAndTexts) {
    Json::Value acts = table("jsonconfig/activities.json");
    ASSERT_TRUE(acts.isObject());
    ASSERT_FALSE(acts.empty());
    for (const auto& tag : acts.getMemberNames()) {
        const Json::Value& a = acts[tag];
        SCOPED_TRACE("activity " + tag);
        // Must hold before the loop, which would otherwise check nothing in an activity without
        // conditions.
        ASSERT_TRUE(a["conditions"].isArray() && a["conditions"].size() > 0);
        for (const auto& c : a["conditions"]) {
            EXPECT_TRUE(kActions.count(c["action"].asString())) << c["action"].asString();
            EXPECT_GT(c["count"].asInt(), 0);
            expectRewardMap(c["rewards"], tag);
            needText(c["action"].asString(), tag);
        }
        // The period is optional. The times are compared only when both are given, and the start
        // must lie strictly before the end.
        if (a.isMember("start_t") && a.isMember("end_t")) {
            EXPECT_LT(a["start_t"].asInt64(), a["end_t"].asInt64());
        }
        needText(a["desc"].asString(), tag + " desc");
        needText(a["subtitle"].asString(), tag + " subtitle");
        // This key does not appear in the table: it is built from the activity's tag, so renaming
        // an activity means renaming this text too.
        needText(tag + "_subtitle", tag + " announcement subtitle");
    }
}

TEST_F(Tables, RankRewardsCoverEveryBoard) {
    Json::Value boards = table("jsonconfig/rankingrewards.json");
    ASSERT_TRUE(boards.isObject());
    // One weekly board and one for each of the three levels; each has its own tiers.
    for (const char* b : {"week", "level1", "level2", "level3"}) {
        SCOPED_TRACE(b);
        const Json::Value& tiers = boards[b];
        ASSERT_TRUE(tiers.isObject() && !tiers.empty());
        EXPECT_TRUE(tiers.isMember("1")) << "the winner is rewarded";
        // Tiers are keyed by a number written as text, such as "1", and each holds a reward map.
        for (const auto& bound : tiers.getMemberNames()) {
            EXPECT_GT(std::atoi(bound.c_str()), 0) << bound;
            expectRewardMap(tiers[bound], std::string(b) + "/" + bound);
        }
    }
}

TEST_F(Tables, StageFileDescribesEachLevel) {
    Json::Value stages = table("TumblewickStageInfo.json");
    ASSERT_TRUE(stages.isArray());
    ASSERT_EQ(stages.size(), 3u);
    for (Json::ArrayIndex i = 0; i < stages.size(); ++i) {
        const Json::Value& s = stages[i];
        SCOPED_TRACE("stage " + std::to_string(i + 1));
        // Ties the position in the array to the id: the first record has index 0 and must carry id
        // 1, so reordering the records fails.
        EXPECT_EQ(s["StageID"].asInt(), int(i) + 1) << "record i describes level i + 1";
        for (const char* f : {"StageKeyRequired", "StageLuckyReward", "StageLuckyChance"})
            EXPECT_TRUE(s[f].isInt()) << f;
        // Each level has five challenges, stored as numbered fields instead of an array. A missing
        // number reads as null, which is not an integer, so a gap fails.
        for (int n = 1; n <= 5; ++n) {
            EXPECT_TRUE(s["ChallengeKeyRequired" + std::to_string(n)].isInt());
            EXPECT_TRUE(s["ChallengeTarget" + std::to_string(n)].isInt());
        }
        // These fields hold picture names, which must resolve in the asset tree like the names
        // used in code.
        for (const char* f : {"StageIcon", "StageMapTop", "StageMapBottom", "StageBackButton"})
            EXPECT_TRUE(resolvesAsAsset(s[f].asString())) << f << " " << s[f].asString();
        needText(s["StageName"].asString(), "stage name");
        needText(s["StageDescription"].asString(), "stage description");
    }
}

// Uses TEST instead of TEST_F, as these files do not depend on the text table.
TEST(Texts, PrivacyAndServiceAreReal) {
    for (const char* name : {"privacy.txt", "service.txt"}) {
        std::string text = readFile(resolve(name));
        // The size is in bytes, not characters, and is meant to tell a full text from a
        // placeholder line or an empty file.
        EXPECT_GT(text.size(), 400u) << name;
    }
}
