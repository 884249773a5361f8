/*
 * Checks how item keys lead to saved records and which operations also leave an analytics report.
 * Setup brings the store to its first-run state and notes how many reports exist by then. The
 * tests act through the helper, then read the records through the SaveHelper singleton and the
 * reports from the analytics log, so both effects of one call can be compared.
 */
#include <gtest/gtest.h>

#include "PersistFixture.h"
#include "persist/IAPHelper.h"
#include "engine/base/Singleton.h"

namespace {

class IAPHelperTest : public PersistTest {
protected:
    void SetUp() override {
        PersistTest::SetUp();
        SaveHelper::firstRun();  // fresh installation: 10 coins, no items
        // Must follow firstRun, which reports its own coin bonus. Counted earlier, that line would
        // show up as a new report in each test.
        startReports = reports().size();
    }
    SaveHelper* save() { return Singleton<SaveHelper>::GetInstance(); }
    IAPHelper* iap() { return IAPHelper::GetInstance(); }
    // Reads the whole log again on each call and drops the first startReports entries, which
    // relies on the log only growing during a test.
    std::vector<Json::Value> newReports() const {
        auto all = reports();
        return std::vector<Json::Value>(all.begin() + long(startReports), all.end());
    }
    size_t startReports = 0;
};

TEST_F(IAPHelperTest, ItemKeysMapToTheirRecords) {
    const std::pair<const char*, int> cases[] = {
        {"wangge", 16}, {"jiaohuanqiu", 14}, {"lajitong", 15}, {"xingyunbi", -1}, {"", -1}, {"Wangge", -1},
    };
    // The lookup is exact and case-sensitive. The coin key gives -1 as well, although coins live
    // in record 4, because it is not an item.
    for (const auto& [key, id] : cases) EXPECT_EQ(iap()->getItemTag(key), id) << key;
    EXPECT_EQ(IAPHelper::GetInstance(), IAPHelper::nIAPHelper);
}

TEST_F(IAPHelperTest, ApplyRewardGrantsAndReports) {
    struct Case {
        const char* key;
        int n;
        int record;
        int after;  // record value afterwards (fresh installation)
        const char* call;
        double price;  // item bonus unit price; < 0 for the coin bonus
    };
    // Rows share one store and run in order, so results accumulate. Coins go from 10 to 13 in the
    // first row, and the last row adds 0 and still expects 13.
    const Case cases[] = {
        {"xingyunbi", 3, 4, 13, "bonus", -1},  {"wangge", 2, 16, 2, "bonus", 5},     {"lajitong", 1, 15, 1, "bonus", 2},
        {"jiaohuanqiu", 4, 14, 4, "bonus", 2}, {"xingyunbi", 0, 4, 13, "bonus", -1},  // zero coins are still reported
    };
    for (const auto& c : cases) {
        size_t before = reports().size();
        iap()->applyReward(c.key, c.n);
        EXPECT_EQ(save()->loadInt(c.record), c.after) << c.key;
        auto r = reports();
        // Fatal on purpose, since back() on an empty vector is undefined.
        ASSERT_EQ(r.size(), before + 1) << c.key;
        const Json::Value& last = r.back();
        EXPECT_EQ(last["call"].asString(), c.call);
        EXPECT_EQ(last["source"].asInt(), 0);
        if (c.price < 0) {
            EXPECT_EQ(last["coin"].asDouble(), double(c.n)) << c.key;
            EXPECT_FALSE(last.isMember("item"));
        } else {
            EXPECT_EQ(last["item"].asString(), c.key);
            EXPECT_EQ(last["amount"].asInt(), c.n);
            EXPECT_EQ(last["price"].asDouble(), c.price) << c.key;
        }
    }
}

TEST_F(IAPHelperTest, UnknownKeyChangesNothingButIsReported) {
    iap()->applyReward("mystery", 5);
    for (int id : {4, 14, 15, 16}) EXPECT_EQ(save()->loadInt(id), id == 4 ? 10 : 0);
    auto r = newReports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["item"].asString(), "mystery");
    // A key without a record still gets a unit price in its report, the same 2 as two of the known
    // items.
    EXPECT_EQ(r[0]["price"].asDouble(), 2.0);
}

TEST_F(IAPHelperTest, GainAndConsumeAreUncheckedReadModifyWrites) {
    iap()->gainItem("xingyunbi", 5);  // coins only through the coin operations
    EXPECT_EQ(save()->loadInt(4), 10);
    iap()->consumeCoin(20);
    EXPECT_EQ(save()->loadInt(4), -10);  // callers check first; the store does not
    iap()->gainCoin(15);
    EXPECT_EQ(save()->loadInt(4), 5);

    iap()->gainItem("wangge", 3);
    iap()->consumeItem("wangge", 1);
    EXPECT_EQ(save()->loadInt(16), 2);
    iap()->consumeItem("lajitong", 1);
    EXPECT_EQ(save()->loadInt(15), -1);
    iap()->gainItem("jiaohuanqiu", -2);  // a negative grant subtracts
    EXPECT_EQ(save()->loadInt(14), -2);
    // The coin key is ignored by consumeItem just as by gainItem, so the balance stays at 5.
    iap()->consumeItem("xingyunbi", 4);
    EXPECT_EQ(save()->loadInt(4), 5);
    EXPECT_TRUE(newReports().empty());  // only applyReward reports

    restart();  // every change was flushed
    EXPECT_EQ(save()->loadInt(16), 2);
    EXPECT_EQ(save()->loadInt(4), 5);
}

}  // namespace
