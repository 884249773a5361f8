/*
 * Covers the saved record families, the first-run defaults, the run state, random numbers,
 * local-day comparison and the stage table. Most tests write through one SaveHelper and read back
 * through it, through a second instance or straight from the engine store, which all share the
 * same underlying data. Time tests replace the clock and the TZ variable, both process-wide, and
 * put them back afterwards. Stage tests set the resource paths first and construct SaveHelper
 * second, because the table is filled during construction.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>

#include "PersistFixture.h"
#include "engine/base/Singleton.h"
#include "persist/ZRUserDefault.h"

namespace {

class SaveHelperTest : public PersistTest {
protected:
    SaveHelper save;  // a private instance: run state starts fresh in every test

    // Decoded value stored under an engine key, as the game would read it.
    static std::string stored(const std::string& key) {
        // Texts are stored disguised, so reading them straight from the engine store would not
        // match the plain values in the table.
        ZRUserDefault z;
        return z.getStringForKey(key.c_str());
    }
};

// One record family with its write, its read and the key and text expected in the store. Both
// callbacks take the helper as an argument, so the same row can write through one instance and
// read through another after a restart.
struct FamilyCase {
    const char* what;
    std::function<void(SaveHelper&)> write;
    std::function<std::string(SaveHelper&)> read;
    const char* key;
    const char* value;
};

TEST_F(SaveHelperTest, EveryFamilyWritesItsOwnKey) {
    // Turns integer reads into text so that numbers and strings fit one table. The rows capture it
    // by reference, so it has to outlive them.
    auto str = [](int v) { return std::to_string(v); };
    const FamilyCase cases[] = {
        {"general", [](SaveHelper& s) { s.saveInt(7, 42); }, [&](SaveHelper& s) { return str(s.loadInt(7)); }, "fs7",
         "42"},
        {"general negative id", [](SaveHelper& s) { s.saveInt(-3, -1); },
         [&](SaveHelper& s) { return str(s.loadInt(-3)); }, "fs-3", "-1"},
        {"general text", [](SaveHelper& s) { s.saveString(300, "hello"); },
         [](SaveHelper& s) { return s.loadString(300); }, "fs300", "hello"},
        {"achievement", [](SaveHelper& s) { s.saveAchi(4, 9); }, [&](SaveHelper& s) { return str(s.loadAchi(4)); },
         "a4", "9"},
        {"achievement tiers", [](SaveHelper& s) { s.saveAchiLevel(4, 2); },
         [&](SaveHelper& s) { return str(s.loadAchiLevel(4)); }, "al4", "2"},
        {"daily", [](SaveHelper& s) { s.saveDaily(1, 0, 5); }, [&](SaveHelper& s) { return str(s.loadDaily(1, 0)); },
         "dt10", "5"},
        {"daily tag", [](SaveHelper& s) { s.saveDailyTag(2, 1, "remove_line"); },
         [](SaveHelper& s) { return s.loadDailyTag(2, 1); }, "dtt21", "remove_line"},
        {"daily collect", [](SaveHelper& s) { s.saveDailyCollect(2, 1, true); },
         [](SaveHelper& s) { return std::string(s.loadDailyCollect(2, 1) ? "T" : "F"); }, "dtc21", "yes"},
        {"daily collect off", [](SaveHelper& s) { s.saveDailyCollect(3, 0, false); },
         [](SaveHelper& s) { return std::string(s.loadDailyCollect(3, 0) ? "T" : "F"); }, "dtc30", "no"},
        {"activity", [](SaveHelper& s) { s.saveActivity(4, 2, 7); },
         [&](SaveHelper& s) { return str(s.loadActivity(4, 2)); }, "a4_2", "7"},
        {"activity reward", [](SaveHelper& s) { s.saveActivityReward(3, 1, 1); },
         [&](SaveHelper& s) { return str(s.loadActivityReward(3, 1)); }, "ar3_1", "1"},
    };
    // All rows are written before the second loop reads them back, so a family that overwrote
    // another one's key would show up there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.write(save);
        EXPECT_TRUE(engineStore()->hasKey(c.key)) << c.key;
        EXPECT_EQ(stored(c.key), c.value);
    }
    // Read back after a restart: every write was flushed on its own.
    restart();
    SaveHelper again;
    // Matched to the rows by index, so a row added to the table needs its entry at the same
    // position here, or the loop reads past the end.
    const char* expected[] = {"42", "-1", "hello", "9", "2", "5", "remove_line", "T", "F", "7", "1"};
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].read(again), expected[i]) << cases[i].what;
}

TEST_F(SaveHelperTest, FamiliesDoNotCollide) {
    save.saveActivity(4, 2, 7);
    // The activity sits under a4_2, which is neither a4 nor a42. Without the separator the pair 4
    // and 2 would land on achievement 42.
    EXPECT_EQ(save.loadAchi(4), 0);
    EXPECT_EQ(save.loadAchi(42), 0);
    save.saveAchi(4, 3);
    save.saveAchiLevel(4, 1);
    save.saveInt(4, 11);
    EXPECT_EQ(save.loadActivity(4, 2), 7);
    EXPECT_EQ(save.loadAchi(4), 3);
    EXPECT_EQ(save.loadAchiLevel(4), 1);
    EXPECT_EQ(save.loadInt(4), 11);
    save.saveDaily(1, 0, 1);
    save.saveDailyTag(1, 0, "x");
    save.saveDailyCollect(1, 0, true);
    EXPECT_EQ(save.loadDaily(1, 0), 1);
    EXPECT_EQ(save.loadDaily(0, 1), 0);  // dt01 is another key
}

TEST_F(SaveHelperTest, MissingAndMalformedRecordsReadQuietly) {
    EXPECT_EQ(save.loadInt(12345), 0);
    EXPECT_EQ(save.loadString(12345), "");
    EXPECT_FALSE(save.loadDailyCollect(2, 0));
    EXPECT_EQ(save.loadDailyTag(2, 0), "");

    // Integer reads take the leading number after optional spaces and ignore the rest, so "12abc"
    // gives 12 and text with no leading digits gives 0.
    save.saveString(50, "abc");
    EXPECT_EQ(save.loadInt(50), 0);
    save.saveString(51, "12abc");
    EXPECT_EQ(save.loadInt(51), 12);
    save.saveString(52, "  -8");
    EXPECT_EQ(save.loadInt(52), -8);

    // Only exactly "yes" counts as collected.
    ZRUserDefault z;
    // Written past SaveHelper because saveDailyCollect takes a bool and stores "yes" or "no", so
    // it cannot produce these near misses.
    z.setStringForKey("dtc11", "Yes");
    EXPECT_FALSE(save.loadDailyCollect(1, 1));
    z.setStringForKey("dtc11", "yes ");
    EXPECT_FALSE(save.loadDailyCollect(1, 1));
}

TEST_F(SaveHelperTest, FirstRunWritesDefaultsOnceAndReportsTheCoins) {
    SaveHelper::firstRun();
    SaveHelper* s = Singleton<SaveHelper>::GetInstance();
    const int defaults[][2] = {{0, 1},  {2, 1},   {3, 1},   {4, 10},  {11, 6},  {12, 50}, {14, 0}, {15, 0},
                               {16, 0}, {101, 0}, {102, 0}, {103, 0}, {104, 0}, {200, 1}, {201, 1}};
    for (const auto& d : defaults) {
        EXPECT_EQ(s->loadInt(d[0]), d[1]) << d[0];
        // A value check alone proves little for the defaults that are 0, since a missing record
        // reads as 0 too.
        EXPECT_TRUE(engineStore()->hasKey("fs" + std::to_string(d[0]))) << d[0];
    }
    EXPECT_EQ(s->loadInt(202), 0);
    EXPECT_FALSE(engineStore()->hasKey("fs202"));
    EXPECT_FALSE(engineStore()->hasKey("fs13"));

    auto r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["call"].asString(), "bonus");
    EXPECT_EQ(r[0]["coin"].asDouble(), 10.0);
    EXPECT_EQ(r[0]["source"].asInt(), 0);

    // A second start changes nothing and reports nothing.
    s->saveInt(4, 3);
    // Both values differ from their defaults of 10 and 1, so a repeated initialisation would be
    // noticed.
    s->saveInt(2, 0);
    restart();
    SaveHelper::firstRun();
    EXPECT_EQ(s->loadInt(4), 3);
    EXPECT_EQ(s->loadInt(2), 0);
    EXPECT_EQ(reports().size(), 1u);
}

TEST_F(SaveHelperTest, FirstRunCoinsReachAnalyticsStartedAfterwards) {
    // Start-up writes the defaults before analytics starts; the report must not be lost.
    umeng::MobClickCpp::resetSession();
    SaveHelper::firstRun();
    EXPECT_TRUE(reports().empty());
    // Starting the session delivers the held report. The start line itself is filtered out by
    // reports(), which leaves exactly one entry.
    umeng::MobClickCpp::doNotCallItFromYourCode("k", "c");
    auto r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["call"].asString(), "bonus");
    EXPECT_EQ(r[0]["coin"].asDouble(), 10.0);
}

TEST_F(SaveHelperTest, InterruptedFirstRunIsNotRepeated) {
    // The marker is the first write, so a start that died right after it keeps the player's
    // state rather than resetting coins.
    save.saveInt(0, 1);
    save.saveInt(4, 77);
    SaveHelper::firstRun();
    EXPECT_EQ(save.loadInt(4), 77);
    // Shows that the remaining defaults were skipped too, not only the coins.
    EXPECT_FALSE(engineStore()->hasKey("fs200"));
}

TEST_F(SaveHelperTest, RunStateStartsEmpty) {
    EXPECT_EQ(save.getGame(), nullptr);
    EXPECT_EQ(save.getMenu(), nullptr);
    EXPECT_FALSE(save.useNet);
    EXPECT_FALSE(save.isInPlay);
    EXPECT_FALSE(save.isPaused);
    EXPECT_FALSE(save.isGameServiceSignedIn);
    EXPECT_TRUE(save.leaderBoard.empty());
    // Only an address to compare with. It does not point to a real game object, so it must not be
    // dereferenced.
    auto* fakeGame = reinterpret_cast<HelloWorld*>(&save);
    save.setGame(fakeGame);
    EXPECT_EQ(save.getGame(), fakeGame);
    save.setGame(nullptr);
    EXPECT_EQ(save.getGame(), nullptr);
}

TEST_F(SaveHelperTest, RandomCoversBothEndsAndOnlyThem) {
    // A fixed seed makes the draws repeatable, so the test cannot pass on one run and fail on the
    // next.
    srand48(12345);
    // Both start outside the range on the far side, so the first draw replaces them.
    int lo = 1000, hi = -1;
    for (int i = 0; i < 20000; ++i) {
        int v = save.getRandom(0, 320);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 320);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // With 20000 draws over 321 values each value is expected about 62 times, enough for both ends
    // to turn up.
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 320);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(save.getRandom(5, 5), 5);
    for (int i = 0; i < 100; ++i) {
        int v = save.getRandom(-3, 3);
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 3);
    }
    // The formula: low + (lrand48() mod span), so a reseed repeats the sequence.
    srand48(99);
    long r = lrand48();
    srand48(99);
    // The span is 19 - 10 + 1 = 10, so a raw number ending in 7 gives 17. Reseeding just before
    // makes getRandom draw the same raw number as the line above, provided it draws only once.
    EXPECT_EQ(save.getRandom(10, 19), 10 + int(r % 10));
    // An inverted range gives low instead of dividing by zero.
    EXPECT_EQ(save.getRandom(4, 3), 4);
}

// Local calendar days under a fixed zone.
class SameDayTest : public SaveHelperTest {
protected:
    std::string oldTz;
    // Tells an unset TZ from one set to an empty text, so that TearDown restores the right one of
    // the two.
    bool hadTz = false;
    void SetUp() override {
        SaveHelperTest::SetUp();
        if (const char* tz = std::getenv("TZ")) {
            hadTz = true;
            // Copied into a string, since the pointer from getenv may no longer be valid once
            // setenv changes the variable.
            oldTz = tz;
        }
    }
    void TearDown() override {
        if (hadTz)
            setenv("TZ", oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        // The C library has to re-read TZ here, otherwise later tests in the process could keep
        // the zone of the last case.
        tzset();
        SaveHelperTest::TearDown();
    }
    // POSIX zone texts count westward, so "CST-8" is eight hours east of UTC and "EST5" is five
    // hours west.
    static void zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
};

// The fake clock returns this variable, so a test moves time by assigning to it before each query.
time_t g_now = 0;
time_t fakeNow() { return g_now; }

TEST_F(SameDayTest, ComparesTheLocalDayOfTheYear) {
    struct Case {
        const char* tz;
        time_t a, b;
        bool same;
        const char* why;
    };
    // 2026-03-14 23:59:00 UTC = 1773532740
    const time_t t = 1773532740;
    // Only the day of the year counts, so the row 365 days apart expects a match. The offset 86340
    // is one day less a minute, which takes 23:59 back to 00:00 of the same date.
    const Case cases[] = {
        {"UTC0", t, t + 120, false, "23:59 and 00:01 the next day"},
        {"UTC0", t - 86340, t, true, "00:00 and 23:59 of one day"},
        {"UTC0", t, t + 365 * 86400, true, "exactly one year apart (no leap day between)"},
        {"UTC0", t + 120 - 2 * 86400, t + 120 - 86400, false, "consecutive days"},
        {"CST-8", t - 8 * 3600 - 1800, t - 8 * 3600 + 1800, false, "15:29 and 16:29 UTC straddle midnight at UTC+8"},
        {"CST-8", t - 3600, t, true, "22:59 and 23:59 UTC are both 07:xx at UTC+8"},
    };
    for (const auto& c : cases) {
        zone(c.tz);
        EXPECT_EQ(SaveHelper::isSameDay(c.a, c.b), c.same) << c.why;
    }
}

TEST_F(SameDayTest, IsTodayUsesTheInstalledClock) {
    zone("UTC0");
    const time_t t = 1773532740;  // 23:59
    // Records hold times as int seconds, and this one still fits below the limit of 2147483647.
    save.saveInt(13, int(t));
    SaveHelper::setTimeSource(fakeNow);
    g_now = t + 30;
    EXPECT_EQ(SaveHelper::now(), t + 30);
    EXPECT_TRUE(save.isToday(13));
    g_now = t + 120;  // 00:01 the next day
    EXPECT_FALSE(save.isToday(13));
    SaveHelper::setTimeSource(nullptr);
    // The two clocks are read one after the other, so a few seconds of difference are allowed.
    EXPECT_LE(std::llabs((long long)SaveHelper::now() - (long long)time(nullptr)), 5);
}

// A record never written reads as 0, whose local day is 1 January 1970 (31 December west
// of UTC). On that day of any year it must still read as "not today".
TEST_F(SameDayTest, NeverWrittenIsNotTodayEvenOnTheDayOfTimeZero) {
    // 2026-01-01 10:00 UTC: 1 January at UTC and east of it, still 31 December at UTC-12;
    // 01:00 UTC is 31 December evening at UTC-5.
    const time_t newYear = 1767261600;
    // Each pair puts the current time on the same local day of the year as time 0. For EST5, 01:00
    // UTC is 20:00 on 31 December, and time 0 is 19:00 on 31 December 1969.
    struct Case {
        const char* tz;
        time_t now;
    } cases[] = {
        {"UTC0", newYear},
        {"CST-8", newYear},
        {"EST5", newYear - 9 * 3600},
        {"<-12>12", newYear},
    };
    // A failing ASSERT leaves the test before the reset at its end, but the fixture's TearDown
    // clears the time source as well.
    SaveHelper::setTimeSource(fakeNow);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        zone(c.tz);
        g_now = c.now;
        // Guards the meaning of the checks below. Only when the plain day comparison says yes does
        // a "not today" show that an unwritten time is ruled out separately.
        ASSERT_TRUE(SaveHelper::isSameDay(0, c.now)) << "the case must fall on the day of time 0";
        EXPECT_FALSE(save.isToday(17));  // never written
        EXPECT_FALSE(SaveHelper::wasToday(0));
        EXPECT_FALSE(SaveHelper::wasToday(-1));
        // One minute earlier stays within the same local day in all four zones, the local times
        // being 10:00, 18:00, 20:00 and 22:00.
        save.saveInt(13, int(c.now - 60));
        EXPECT_TRUE(save.isToday(13)) << "a real time of the same day still counts";
    }
    SaveHelper::setTimeSource(nullptr);
}

// Derives from PersistTest and holds no SaveHelper member, because a member would be constructed,
// and its table filled, before a test body could choose the resource folder.
class StageTest : public PersistTest {
protected:
    // Call before constructing a SaveHelper. The fixture resets the file utilities around each
    // test, so the paths do not carry over.
    void useFixtures(const std::string& sub) {
        const std::string root = std::string(PLONKO_TEST_DATA) + "/persist/" + sub;
        engine::FileUtils::getInstance()->setDefaultResourceRootPath(root);
        engine::FileUtils::getInstance()->setSearchPaths({root});
    }
};

TEST_F(StageTest, ReadsEveryFieldInFileOrder) {
    useFixtures("stages");
    SaveHelper save;
    // Fatal, because the indexing below would be out of range with fewer elements.
    ASSERT_EQ(save.stageInfo.size(), 3u);
    const _StageInfo& s = save.stageInfo[0];
    EXPECT_EQ(s.StageID, 1);
    EXPECT_EQ(s.StageName, "小试牛刀");
    EXPECT_EQ(s.StageDescription, "first");
    EXPECT_EQ(s.StageIcon, "icon1.png");
    EXPECT_EQ(s.StageMapTop, "top1.png");
    EXPECT_EQ(s.StageMapBottom, "bottom1.png");
    EXPECT_EQ(s.StageBackButton, "back1.png");
    EXPECT_EQ(s.StageKeyRequired, 0);
    EXPECT_EQ(s.StageLuckyReward, 3);
    EXPECT_EQ(s.StageLuckyChance, 12);
    const int keys[] = {1, 2, 3, 4, 5}, targets[] = {10, 20, 30, 40, 50};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s.ChallengeKeyRequired[i], keys[i]);
        EXPECT_EQ(s.ChallengeTarget[i], targets[i]);
    }
    // File order, not id order; a real number takes its integer part.
    EXPECT_EQ(save.stageInfo[1].StageID, 3);
    EXPECT_EQ(save.stageInfo[1].StageKeyRequired, 300);
    // An element with missing keys reads 0 / empty.
    const _StageInfo& bare = save.stageInfo[2];
    // The ids run 1, 3, 2, so a table sorted by id would fail both here and on the element before.
    EXPECT_EQ(bare.StageID, 2);
    EXPECT_EQ(bare.StageName, "");
    EXPECT_EQ(bare.ChallengeTarget[4], 0);
    EXPECT_EQ(bare.StageLuckyChance, 0);
}

TEST_F(StageTest, ShippedStageFileDescribesEveryLevelInOrder) {
    const std::string assets = std::string(PLONKO_SOURCE_DIR) + "/assets";
    engine::FileUtils::getInstance()->setDefaultResourceRootPath(assets);
    engine::FileUtils::getInstance()->setSearchPaths({assets});
    SaveHelper save;
    ASSERT_GE(save.stageInfo.size(), 3u);  // readers index it by level - 1
    for (size_t i = 0; i < save.stageInfo.size(); ++i) {
        // Keeps level and index in step. Level 3 is read at index 2, which must hold the stage
        // with id 3.
        EXPECT_EQ(save.stageInfo[i].StageID, int(i) + 1);
        EXPECT_FALSE(save.stageInfo[i].StageIcon.empty()) << i;
    }
}

TEST_F(StageTest, MissingOrMalformedFileGivesAnEmptyTable) {
    for (const char* sub : {"none", "stages_object", "stages_broken"}) {
        useFixtures(sub);
        // A new instance for each folder, since the table is loaded at construction. Failure shows
        // only as an empty table, in which no level has a valid index.
        SaveHelper save;
        EXPECT_TRUE(save.stageInfo.empty()) << sub;
    }
}

}  // namespace
