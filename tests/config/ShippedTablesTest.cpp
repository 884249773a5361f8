// The tables the game ships, read with the game's own loaders: content faults here show up
// only as blank labels or wrong levels in play, so they are caught here instead.
#include <gtest/gtest.h>

#include <set>

#include "config/ConfigHelper.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/UserDefault.h"

namespace {

const std::set<std::string> kItemKeys = {"xingyunbi", "wangge", "lajitong", "jiaohuanqiu"};

// The test framework builds a new fixture for each test, so every test loads the tables afresh
// from the source tree's assets.
class ShippedTables : public ::testing::Test {
protected:
    ConfigHelper config{std::string(PLONKO_SOURCE_DIR) + "/assets"};
};

TEST_F(ShippedTables, LevelKeysAreConsecutiveFromOne) {
    // Readers index the level table by level - 1 while the loader orders keys byte-wise,
    // so the keys must run "1", "2", ... without gaps and stay below "10".
    ASSERT_GE(config.levelTable.size(), 3u);
    // With ten levels, "10" would sort right after "1", and index 1 would give level 10 instead of
    // level 2.
    ASSERT_LE(config.levelTable.size(), 9u);
    for (size_t i = 0; i < config.levelTable.size(); ++i) EXPECT_EQ(config.levelTable[i].id, int(i) + 1);
    for (const auto& l : config.levelTable) EXPECT_GT(l.score_modulus, 0.0f) << l.id;
}

TEST_F(ShippedTables, EveryTextKeyTheTablesNameHasChineseText) {
    std::vector<std::string> keys;
    for (const auto& l : config.levelTable) keys.insert(keys.end(), {l.level_name, l.level_desc});
    for (const auto& m : config.mallTable) keys.insert(keys.end(), {m.name, m.desc2});
    for (const auto& a : config.achievementTable) keys.insert(keys.end(), {a.name, a.desc});
    // An activity may leave these two texts out. Keys of the other tables are collected even when
    // empty, so a blank name there is looked up too.
    for (const auto& a : config.activityTable) {
        if (!a.desc.empty()) keys.push_back(a.desc);
        if (!a.subtitle.empty()) keys.push_back(a.subtitle);
    }
    // Without this, tables that failed to load would give no keys and the loop would pass.
    ASSERT_FALSE(keys.empty());
    for (const auto& k : keys) EXPECT_NE(config.getTranslation(k), "") << "no zh_CN text for \"" << k << "\"";
}

// The conversions of a format text ("%d", "%02d", "%s"), in order; "%%" is none.
std::vector<std::string> conversions(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        // Both signs are stepped over, so that the second is not taken as the start of a
        // conversion: "100%%d" gives none.
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        // j passes over flags, width and precision and stops at the conversion letter. For "%02d"
        // at i = 0 it stops at 3, and the four characters from i are kept.
        size_t j = i + 1;
        while (j < text.size() && std::string("0123456789.-+ #").find(text[j]) != std::string::npos) ++j;
        // A lone sign at the end of a text is kept as "%", because substr stops at the end. "50%"
        // therefore differs from a translation without it.
        out.push_back(text.substr(i, j + 1 - i));
        i = j;
    }
    return out;
}

// The lists are compared in order, so "%s: %d" against "%d: %s" fails although both hold the same
// conversions.
TEST_F(ShippedTables, EveryTextHasBothLanguagesWithTheSameFormatConversions) {
    ASSERT_FALSE(config.translationTable.empty());
    for (const _TranslationItem& t : config.translationTable) {
        EXPECT_NE(t.zh_CN, "") << "no zh_CN text for \"" << t.key << "\"";
        EXPECT_NE(t.en_US, "") << "no en_US text for \"" << t.key << "\"";
        // Both go through the same printf call with the same arguments.
        EXPECT_EQ(conversions(t.en_US), conversions(t.zh_CN)) << t.key << ": " << t.zh_CN << " / " << t.en_US;
    }
}

// Each table keeps its item names in another shape: a tag in a reward list, a key in a map of
// amounts, or a single field. Just the names are checked here, not the amounts.
TEST_F(ShippedTables, RewardsNameOnlyKnownItems) {
    ASSERT_FALSE(config.signinTable.empty());
    for (const auto& s : config.signinTable)
        for (const auto& r : s.rewards) EXPECT_TRUE(kItemKeys.count(r.tag)) << "sign-in day " << s.day << ": " << r.tag;
    for (const auto& [level, tasks] : config.dailyTaskTable)
        for (const auto& t : tasks)
            for (const auto& [item, n] : t.rewards)
                EXPECT_TRUE(kItemKeys.count(item)) << level << "/" << t.tag << ": " << item;
    for (const auto& a : config.achievementTable) {
        // An achievement without content would otherwise pass, as the loop below would have
        // nothing to check.
        EXPECT_FALSE(a.content.empty()) << a.achievement_id;
        for (const auto& c : a.content) EXPECT_TRUE(kItemKeys.count(c.reward)) << a.achievement_id << ": " << c.reward;
    }
    for (const auto& a : config.activityTable)
        for (const auto& c : a.conditions)
            for (const auto& [item, n] : c.rewards) EXPECT_TRUE(kItemKeys.count(item)) << a.tag << ": " << item;
    for (const auto& b : config.rankRewardTable)
        for (const auto& r : b.rewards) EXPECT_TRUE(kItemKeys.count(r.tag)) << b.tag << ": " << r.tag;
    for (const auto& m : config.mallTable) EXPECT_TRUE(kItemKeys.count(m.tag)) << "mall " << m.id << ": " << m.tag;
}

TEST_F(ShippedTables, ActivityConditionsAreOnesTheGameCounts) {
    // The names are written out here, so an action added to the activity table needs an entry in
    // this set as well.
    const std::set<std::string> actions = {
        "challenge_xiaoshiniudao",
        "challenge_rulvbobing",
        "challenge_jingdizhiwa",
        "use_wangge",
        "use_lajitong",
        "use_jiaohuanqiu",
        "remove_line_xiaoshiniudao",
        "remove_line_rulvbobing",
        "remove_line_jingdizhiwa",
    };
    for (const auto& a : config.activityTable)
        for (const auto& c : a.conditions) EXPECT_TRUE(actions.count(c.action)) << a.tag << ": " << c.action;
}

}  // namespace
