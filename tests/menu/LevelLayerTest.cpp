// The level selection (paging, unlocks, the net toggle, starting a game, daily-task cards)
// and the daily draw.
#include <set>

#include "MenuFixture.h"
#include "config/ConfigHelper.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "panels/DailyTask.h"
#include "panels/LevelLayer.h"
#include "panels/MenuScene.h"
#include "panels/PopLayer.h"
#include "panels/ShopLayer.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

using engine::Vec2;

namespace {

// Drives the level selection through real taps and swipes, with the outcome read back from the
// layer and from the save. Tests write coins, rows and items into the save first, then call
// open(), which fills levels; the other helpers use that pointer and must come after it. The
// parameterised unlock and net suites derive from this fixture and share its helpers.
class LevelSelection : public MenuTest {
protected:
    // Opens the level selection from the menu's play button and waits for its page.
    LevelLayer* open() {
        markSteps(0, 9);
        // A menu that a test has already started is kept, so save data written after startMenu is
        // still in place when the page opens.
        if (!menu) startMenu();
        seconds(1.5f);
        tapNode(menu->getButton(MenuScene::kPlay));
        levels = menu->getLevelLayer();
        EXPECT_NE(levels, nullptr);
        seconds(1.5f);
        EXPECT_TRUE(levels && levels->isPageReady());
        return levels;
    }
    void tapButton(int tag) { tapNode(levels->getMenuItem(tag)); }
    // Steps right one page at a time, waiting for each turn to end. A page at or before the
    // current one does nothing; one past the last page, 3, would loop forever, because the page
    // number stops growing there.
    void toPage(int page) {
        while (levels->getCurrentPage() < page) {
            tapButton(LevelLayer::kRight);
            seconds(1.5f);
        }
    }
    // A horizontal swipe across an empty part of the panel, dx in points.
    void swipe(float dx) {
        host->drag(400, 640, 400 + dx, 640, 5);
        seconds(1.5f);
    }
    // Looks among the direct children of the running scene and gives null when no shop is open,
    // which the tests use as the sign that a purchase went through without it.
    ShopLayer* openShop() const {
        for (engine::Node* c : running()->getChildren())
            if (auto* s = dynamic_cast<ShopLayer*>(c)) return s;
        return nullptr;
    }
    LevelLayer* levels = nullptr;
};

TEST_F(LevelSelection, ArrowsAreHiddenAtTheEnds) {
    open();
    EXPECT_FALSE(levels->getMenuItem(LevelLayer::kLeft)->isVisible());
    EXPECT_TRUE(levels->getMenuItem(LevelLayer::kRight)->isVisible());
    toPage(2);
    EXPECT_TRUE(levels->getMenuItem(LevelLayer::kLeft)->isVisible());
    EXPECT_TRUE(levels->getMenuItem(LevelLayer::kRight)->isVisible());
    toPage(3);
    EXPECT_EQ(levels->getCurrentPage(), 3);
    EXPECT_FALSE(levels->getMenuItem(LevelLayer::kRight)->isVisible());
    swipe(-120);  // beyond the last page: nothing
    EXPECT_EQ(levels->getCurrentPage(), 3);
    tapButton(LevelLayer::kLeft);
    seconds(1.5f);
    EXPECT_EQ(levels->getCurrentPage(), 2);
}

TEST_F(LevelSelection, SwipesTurnOnePageOnlyBeyondFiftyPoints) {
    open();
    struct Case {
        float dx;
        int page;  // from page 1
    };
    // A drag of exactly -50 stays on page 1 while -52 turns to page 2, and -300 still turns just
    // one page. The positive drags point to a page before the first, so they stay on 1 whatever
    // their length.
    const Case cases[] = {{-50, 1}, {50, 1}, {60, 1}, {-52, 2}, {-300, 2}};
    for (const Case& c : cases) {
        // The cases share one layer, so the page left by the previous case is wound back to 1
        // before the next swipe.
        while (levels->getCurrentPage() > 1) {
            tapButton(LevelLayer::kLeft);
            seconds(1.5f);
        }
        swipe(c.dx);
        EXPECT_EQ(levels->getCurrentPage(), c.page) << "dx " << c.dx;
    }
}

// One row of the unlock table: the rows cleared on level 1 and the coins held before the tap on
// start, then whether level 2 opens, the coins left, and whether the shop appears instead.
struct UnlockCase {
    const char* name;
    int previousRows;
    int coins;
    bool unlocks;
    int coinsAfter;
    bool shop;
};

class LevelUnlock : public LevelSelection, public ::testing::WithParamInterface<UnlockCase> {};

TEST_P(LevelUnlock, StartOnALockedLevel) {
    const UnlockCase& c = GetParam();
    // Index 1 of the table is level 2. The cases are written around 30 rows and 80 coins, so the
    // two asserts stop the test if the configuration changes.
    const _JsonLevelItem& two = Singleton<ConfigHelper>::GetInstance()->levelTable.at(1);
    ASSERT_EQ(two.unlock_row, 30);
    ASSERT_EQ(two.unlock_coin, 80);
    save->saveInt(SaveId::kRowsClearedBase + 10, c.previousRows);
    save->saveInt(SaveId::kCoins, c.coins);
    open();
    toPage(2);
    ASSERT_NE(levels->getLockCard(), nullptr);
    // With enough rows the unlock is free and the price label is empty; below 30 rows it shows the
    // price.
    EXPECT_EQ(levels->getUnlockPriceLabel()->getString(), c.previousRows < 30 ? "80" : "");
    // Counted directly before the tap and compared before any time passes, so the difference holds
    // just what the tap itself added to the layer.
    const size_t before = levels->getChildrenCount();
    tapButton(LevelLayer::kStart);
    EXPECT_EQ(save->loadInt(SaveId::kUnlockedBase + 2) != 0, c.unlocks);
    EXPECT_EQ(save->loadInt(SaveId::kCoins), c.coinsAfter);
    EXPECT_EQ(openShop() != nullptr, c.shop);
    // Tells a bought unlock from a free one by the change in coins: 81 to 1 is paid and must add
    // 50 nodes, while 0 to 0 with 30 rows is free and adds none.
    const bool paid = c.unlocks && c.coinsAfter != c.coins;
    EXPECT_EQ(levels->getChildrenCount() - before, paid ? 50u : 0u) << "coin burst";
    // The save changes at once, but the page needs time before the lock card gives way to the task
    // cards.
    seconds(2.5f);
    EXPECT_EQ(levels->getCurrentPage(), 2);
    EXPECT_EQ(levels->getLockCard() == nullptr, c.unlocks);
    EXPECT_EQ(levels->getTaskCard(0) != nullptr, c.unlocks);
    EXPECT_EQ(save->getGame(), nullptr) << "a locked level never starts a game";
}

// Both limits are tested at their edge. Rows count when equal, so 30 is enough and 29 is not.
// Coins must exceed the price: 80 is refused and left untouched, 81 pays 80 and leaves 1.
INSTANTIATE_TEST_SUITE_P(Rules, LevelUnlock,
                         ::testing::Values(UnlockCase{"FreeAtEqualRows", 30, 0, true, 0, false},
                                           UnlockCase{"CoinsEqualToThePriceOpenTheShop", 29, 80, false, 80, true},
                                           UnlockCase{"OneCoinMoreBuysIt", 29, 81, true, 1, false},
                                           UnlockCase{"NoCoinsOpenTheShop", 0, 10, false, 10, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Nets and coins held before the tap on the net button, and whether the net ends up switched on. A
// refused tap must open the shop.
struct NetCase {
    const char* name;
    int nets;
    int coins;
    bool on;
};

class NetToggle : public LevelSelection, public ::testing::WithParamInterface<NetCase> {};

TEST_P(NetToggle, TurningTheNetOnAndStartingTheGame) {
    const NetCase& c = GetParam();
    save->saveInt(SaveId::kNetItems, c.nets);
    save->saveInt(SaveId::kCoins, c.coins);
    open();
    // An owned net shows its stock, such as "(x1)", and without one the label shows the price of 5
    // coins.
    EXPECT_EQ(levels->getNetPriceLabel()->getString(), c.nets > 0 ? "(x" + std::to_string(c.nets) + ")" : "5");
    tapButton(LevelLayer::kNet);
    EXPECT_EQ(levels->getNetFlag(), c.on);
    EXPECT_EQ(openShop() != nullptr, !c.on);
    if (!c.on) return;
    tapButton(LevelLayer::kStart);
    // Level and net choice are already in the save right after the tap, while the game itself is
    // looked for half a second later.
    EXPECT_EQ(save->currentLevel, 1);
    EXPECT_TRUE(save->useNet);
    seconds(0.5f);
    EXPECT_NE(save->getGame(), nullptr);
}

// Five coins are enough for the price of 5, unlike the level unlock, where coins equal to the
// price are refused. An owned net needs no coins at all.
INSTANTIATE_TEST_SUITE_P(Rules, NetToggle,
                         ::testing::Values(NetCase{"ExactlyFiveCoins", 0, 5, true}, NetCase{"FourCoins", 0, 4, false},
                                           NetCase{"OwnedNetWithoutCoins", 1, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LevelSelection, TurningTheNetOffAgainStartsWithoutIt) {
    save->saveInt(SaveId::kCoins, 10);
    open();
    tapButton(LevelLayer::kNet);
    tapButton(LevelLayer::kNet);
    EXPECT_FALSE(levels->getNetFlag());
    // Starting removes the menu's own listeners only.
    auto* d = engine::Director::getInstance()->getEventDispatcher();
    // Adds a listener of the test's own beside the menu's, giving two. After the start one must be
    // left, which shows that the menu did not clear the whole event name.
    d->addCustomEventListener("ACHIEVEMENT_CLOSE", [](engine::EventCustom*) {});
    ASSERT_EQ(d->getCustomListenerCount("ACHIEVEMENT_CLOSE"), 2u);
    ASSERT_EQ(d->getCustomListenerCount("EVT_RESPONSE_ST_NOT_OK"), 1u);
    tapButton(LevelLayer::kStart);
    EXPECT_FALSE(save->useNet);
    EXPECT_EQ(d->getCustomListenerCount("ACHIEVEMENT_CLOSE"), 1u);
    EXPECT_EQ(d->getCustomListenerCount("EVT_RESPONSE_ST_NOT_OK"), 0u);
}

TEST_F(LevelSelection, CollectingOneTaskLeavesTheOtherAndStaysTakenAfterARebuild) {
    markSteps(0, 9);
    startMenu();  // its daily draw runs first; the tasks below replace it
    const _DailyTaskItem lines = Singleton<ConfigHelper>::GetInstance()->getDailyTaskByLevelTag(1, "remove_line");
    const _DailyTaskItem games = Singleton<ConfigHelper>::GetInstance()->getDailyTaskByLevelTag(1, "game_play_count");
    ASSERT_GT(lines.count, 0);
    ASSERT_FALSE(games.rewards.empty());
    save->saveDailyTag(1, 0, "remove_line");
    // Progress equal to the goal already earns a collect button, and so does progress beyond it,
    // as with the 3 extra games below. Page 2 gets one less than its goal and stays without a
    // button.
    save->saveDaily(1, 0, lines.count);
    save->saveDailyTag(1, 1, "game_play_count");
    save->saveDaily(1, 1, games.count + 3);
    save->saveDailyTag(2, 0, "remove_line");
    save->saveDaily(2, 0, lines.count - 1);
    save->saveInt(SaveId::kCoins, 0);
    // Level 2 has to be unlocked, or its page would show the lock card in place of the tasks.
    save->saveInt(SaveId::kUnlockedBase + 2, 1);
    open();

    engine::MenuItemSprite* first = levels->getCollectButton(0);
    engine::MenuItemSprite* second = levels->getCollectButton(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->getChildByTag(128), nullptr);  // the reward icon
    tapNode(second);
    EXPECT_FALSE(second->isEnabled());
    EXPECT_EQ(second->getChildByTag(128), nullptr);
    const std::string taken = Singleton<ConfigHelper>::GetInstance()->getTranslation("daily_taken");
    EXPECT_EQ(static_cast<engine::Label*>(second->getChildByTag(129))->getString(), taken);
    EXPECT_TRUE(save->loadDailyCollect(1, 1));
    EXPECT_FALSE(save->loadDailyCollect(1, 0));
    EXPECT_TRUE(first->isEnabled());
    EXPECT_NE(first->getChildByTag(128), nullptr);
    // A task can grant several kinds of reward, so just the coin entries are summed. The save
    // started at 0 coins, which makes this sum the exact expected balance.
    int coins = 0;
    for (const auto& r : games.rewards)
        if (r.first == "xingyunbi") coins += r.second;
    EXPECT_EQ(save->loadInt(SaveId::kCoins), coins);

    // The reward pop-up shows what was granted; its OK closes it.
    seconds(0.5f);
    tapWorld(Vec2(W / 2, H / 2 + 20));
    seconds(0.5f);
    // Another touch on the taken button grants nothing more.
    tapNode(second);
    EXPECT_EQ(save->loadInt(SaveId::kCoins), coins);

    // An unfinished task on page 2 shows its count and no button.
    tapButton(LevelLayer::kRight);
    seconds(1.5f);
    EXPECT_EQ(levels->getCollectButton(0), nullptr);
    tapButton(LevelLayer::kLeft);
    seconds(1.5f);
    // The buttons are fetched again after the page changes instead of using first and second,
    // since the cards may have been rebuilt in between.
    ASSERT_NE(levels->getCollectButton(1), nullptr);
    EXPECT_FALSE(levels->getCollectButton(1)->isEnabled());
    EXPECT_EQ(static_cast<engine::Label*>(levels->getCollectButton(1)->getChildByTag(129))->getString(), taken);
    EXPECT_TRUE(levels->getCollectButton(0)->isEnabled());
}

// ---- the daily draw ----

time_t gNow = 0;
// Stands in for the system clock, so a test moves time by changing gNow.
time_t fakeNow() { return gNow; }

// Runs the daily draw against a clock the test controls. initDailyTask returns true when it has
// drawn new tasks and false when the day was already served, and the results are read back from
// the save.
class DailyDraw : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        // Noon on 10 June 2026 local time, as years count from 1900 and months from 0. Starting at
        // noon keeps an added hour within the day and an added 86400 seconds on the next one, even
        // if the clocks change.
        struct tm t = {};
        t.tm_year = 126;
        t.tm_mon = 5;
        t.tm_mday = 10;
        t.tm_hour = 12;
        t.tm_isdst = -1;
        gNow = mktime(&t);
        SaveHelper::setTimeSource(fakeNow);
    }
    void TearDown() override {
        SaveHelper::setTimeSource(nullptr);
        MenuTest::TearDown();
    }
    // Flattens the draw into eight tags, group by group with slot 0 before slot 1, so that two
    // whole draws can be compared at once.
    std::vector<std::string> tags() const {
        std::vector<std::string> out;
        for (int g = 1; g <= 4; ++g)
            for (int s = 0; s < 2; ++s) out.push_back(save->loadDailyTag(g, s));
        return out;
    }
    DailyTask daily;
};

TEST_F(DailyDraw, SameDayKeepsTasksAndANewDayRedrawsEveryGroup) {
    ASSERT_TRUE(daily.initDailyTask());
    const std::vector<std::string> first = tags();
    for (int g = 1; g <= 4; ++g) {
        EXPECT_FALSE(save->loadDailyTag(g, 0).empty());
        EXPECT_NE(save->loadDailyTag(g, 0), save->loadDailyTag(g, 1)) << "group " << g;
    }
    for (int g = 1; g <= 4; ++g) {
        // Leaves a visible mark in each group, progress 7 and a collected flag, to tell a kept day
        // from a reset one.
        save->saveDaily(g, 0, 7);
        save->saveDailyCollect(g, 1, true);
    }

    gNow += 3600;  // later the same day
    EXPECT_FALSE(daily.initDailyTask());
    EXPECT_EQ(tags(), first);
    EXPECT_EQ(save->loadDaily(1, 0), 7);

    // Next days: the tasks are drawn again, progress and groups 1-3 collected flags reset.
    std::set<std::vector<std::string>> seen = {first};
    for (int day = 1; day <= 3; ++day) {
        gNow += 86400;
        // Progress is put back to 7 each day, so the zero found below comes from that day's draw
        // and not from an earlier one.
        for (int g = 1; g <= 4; ++g) save->saveDaily(g, 0, 7);
        ASSERT_TRUE(daily.initDailyTask());
        seen.insert(tags());
        for (int g = 1; g <= 4; ++g) {
            EXPECT_EQ(save->loadDaily(g, 0), 0);
            EXPECT_NE(save->loadDailyTag(g, 0), save->loadDailyTag(g, 1));
        }
        for (int g = 1; g <= 3; ++g) EXPECT_FALSE(save->loadDailyCollect(g, 1));
        EXPECT_TRUE(save->loadDailyCollect(4, 1)) << "group 4 keeps its flags";
    }
    EXPECT_GT(seen.size(), 1u) << "a new day never changed the tasks";
}

// A fresh install reads the last draw as 0; on the local day of time 0 (1 January, or
// 31 December west of UTC) that must still draw the tasks, not leave both cards at "0/0".
TEST_F(DailyDraw, AFreshInstallGetsItsTasksOnTheDayOfTimeZero) {
    const time_t zero = 0;
    struct tm t = {};
    // Takes month and day of time 0 in the local zone and swaps just the year and hour. In UTC
    // this gives 1 January 2026, 09:00.
    localtime_r(&zero, &t);
    t.tm_year = 126;
    t.tm_hour = 9;
    t.tm_isdst = -1;
    gNow = mktime(&t);
    // These two checks confirm the special case: the unset last draw of 0 does count as today, so
    // the draw below cannot be explained by a change of day.
    ASSERT_TRUE(SaveHelper::isSameDay(0, gNow));
    ASSERT_EQ(save->loadInt(SaveId::kLastDailyDraw), 0);
    EXPECT_TRUE(daily.initDailyTask());
    for (int g = 1; g <= 3; ++g) EXPECT_FALSE(save->loadDailyTag(g, 0).empty()) << "group " << g;
    EXPECT_EQ(save->loadInt(SaveId::kLastDailyDraw), static_cast<int>(gNow));
    gNow += 3600;
    EXPECT_FALSE(daily.initDailyTask()) << "drawn once that day";
}

TEST_F(DailyDraw, TheSameDayOfAnotherYearCountsAsTheSameDay) {
    ASSERT_TRUE(daily.initDailyTask());
    // The same month and day come round again, 10 June 2027. The day comparison leaves out the
    // year, so no new draw takes place.
    gNow += 365L * 86400;  // 2026 to 2027, neither a leap year
    EXPECT_FALSE(daily.initDailyTask());
}

}  // namespace
