/*
 * Fills the store through the save classes, then parses the JSON dump and checks the section, the
 * key and the value type of what was written. Section keys drop the family prefix, so the stored
 * key fs4 appears as 4 under records. Keys that fit no family go to a separate section under their
 * full name.
 */
#include <gtest/gtest.h>

#include "PersistFixture.h"
#include "persist/SaveDump.h"
#include "persist/ZRUserDefault.h"

namespace {

class SaveDumpTest : public PersistTest {
protected:
    // A parse error is recorded with the raw text but does not stop the test, so the checks that
    // follow still run on whatever was parsed.
    Json::Value dump() {
        std::string text = SaveDump::toJson();
        Json::Value v;
        std::string err;
        Json::CharReaderBuilder b;
        std::unique_ptr<Json::CharReader> r(b.newCharReader());
        EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &err)) << err << "\n" << text;
        return v;
    }
};

TEST_F(SaveDumpTest, EmptyStoreGivesEverySectionEmpty) {
    Json::Value v = dump();
    for (const char* s : {"records", "achievements", "achievement_tiers", "daily", "daily_tags", "daily_collected",
                          "activities", "activity_rewards"}) {
        // The type is checked first because a missing section reads as JSON null, whose size is
        // also 0.
        ASSERT_TRUE(v[s].isObject()) << s;
        EXPECT_EQ(v[s].size(), 0u) << s;
    }
    // isMember looks without inserting, whereas indexing a non-const value would create the key.
    EXPECT_FALSE(v.isMember("other"));
    // Looking at a directory without a store leaves it without one.
    EXPECT_FALSE(std::filesystem::exists(dir.path + "UserDefault.sqlite"));
}

TEST_F(SaveDumpTest, EveryFamilyLandsInItsSectionDecoded) {
    SaveHelper save;
    save.saveInt(4, 10);
    save.saveInt(20010, 123);
    save.saveInt(-2, -9);
    save.saveString(300, "note");
    save.saveAchi(7, 3);
    save.saveAchiLevel(7, 1);
    save.saveDaily(1, 0, 2);
    save.saveDailyTag(1, 0, "rm_block_red");
    save.saveDailyCollect(1, 0, true);
    // Activity keys begin with the same letter as achievement keys, so the underscore in a4_2 is
    // what separates them from a key like a7.
    save.saveActivity(4, 2, 7);
    save.saveActivityReward(0, 1, 1);
    restart();  // the dump reads the store as a fresh process would

    Json::Value v = dump();
    // Json::Value equality compares types too, so a dump that wrote the text "10" would fail here.
    EXPECT_EQ(v["records"]["4"], Json::Value(10));
    EXPECT_TRUE(v["records"]["4"].isInt());
    EXPECT_EQ(v["records"]["20010"].asInt(), 123);
    EXPECT_EQ(v["records"]["-2"].asInt(), -9);
    EXPECT_EQ(v["records"]["300"].asString(), "note");
    EXPECT_EQ(v["achievements"]["7"].asInt(), 3);
    EXPECT_EQ(v["achievement_tiers"]["7"].asInt(), 1);
    EXPECT_EQ(v["daily"]["10"].asInt(), 2);
    EXPECT_EQ(v["daily_tags"]["10"].asString(), "rm_block_red");
    EXPECT_EQ(v["daily_collected"]["10"].asString(), "yes");
    EXPECT_EQ(v["activities"]["4_2"].asInt(), 7);
    EXPECT_EQ(v["activity_rewards"]["0_1"].asInt(), 1);
    // The counts catch an entry that lands in a second section as well as its own. Records holds
    // just the ids 4, 20010, -2 and 300.
    EXPECT_EQ(v["records"].size(), 4u);
    EXPECT_EQ(v["achievements"].size(), 1u);
    EXPECT_EQ(v["activities"].size(), 1u);
}

TEST_F(SaveDumpTest, HandEditedAndForeignKeysAreShownNotLost) {
    ZRUserDefault z;
    z.setStringForKey("fs4", "12x");          // not a whole number: shown as text
    z.setStringForKey("fs5", "99999999999");  // beyond int: text too
    engineStore()->setBoolForKey("music_hint", true);
    // The key has the record prefix but no number after it, so it is shown under other with its
    // full name and its text undecoded.
    engineStore()->setStringForKey("fsx", "raw");
    engineStore()->flush();
    Json::Value v = dump();
    EXPECT_EQ(v["records"]["4"], Json::Value("12x"));
    EXPECT_EQ(v["records"]["5"], Json::Value("99999999999"));
    ASSERT_TRUE(v["other"].isObject());
    EXPECT_TRUE(v["other"].isMember("music_hint"));
    EXPECT_EQ(v["other"]["fsx"].asString(), "raw");
}

}  // namespace
