// The achievements panel: status of a tiered achievement, the order and tabs of the list,
// collecting one tier or all of them (paid once, tiers advanced, badges and the collect-all
// button following), the locked-level and full-bar rows, and closing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MetaFixture.h"
#include "config/ConfigHelper.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListener.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/ProgressTimer.h"
#include "engine/nodes/Sprite.h"
#include "panels/AchievementLayer.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

namespace {

// Drives the achievements panel with taps and stepped time over a small achievement table read
// from a test data file, then checks the saved state, the coins and the nodes on screen. Tests
// that need progress seed it through SaveHelper before they open the panel, since the seeds decide
// the order, badges and buttons it starts with. The table lives in the ConfigHelper singleton, so
// set-up swaps it in and tear-down puts the former one back. The tests name achievements by id,
// while page rows and reward button tags hold indexes into that table; the lookup helpers
// translate between the two.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(PLONKO_TEST_DATA) + "/meta/" + name);
    std::stringstream s;
    // A file that cannot be opened gives an empty string here, not a failure at this point.
    s << in.rdbuf();
    return s.str();
}

// The helpers take achievement ids because an id stays the same while its row changes with the
// sorting and the chosen tab.
class AchievementTest : public MetaTest {
protected:
    void SetUp() override {
        MetaTest::SetUp();
        config = Singleton<ConfigHelper>::GetInstance();
        save = Singleton<SaveHelper>::GetInstance();
        // A full copy, taken after the base set-up and before the next line loads the test table.
        // It has to come first, or the table to go back to would be lost.
        shipped = config->achievementTable;
        config->loadAchievements(fixture("achievement.json"));
    }
    void TearDown() override {
        // The singleton is shared by the tests of this process, so a test table left in it could
        // reach the tests that run later.
        config->achievementTable = shipped;
        MetaTest::TearDown();
    }
    AchievementLayer* open() {
        AchievementLayer* panel = AchievementLayer::create();
        // ASSERT macros return without a value and cannot stand in a function that returns a
        // pointer, so this records the failure and the callers stop on their own null check.
        EXPECT_NE(panel, nullptr);
        scene->addChild(panel, 10);
        seconds(2.5f);  // popped in; the collect-all button has dropped if it drops
        return panel;
    }
    // Index into the achievement list of the achievement with this id.
    int indexOf(int id) const {
        for (size_t i = 0; i < config->achievementTable.size(); ++i)
            if (config->achievementTable[i].achievement_id == id) return static_cast<int>(i);
        // No such id. Callers cast the result to size_t and index with it, so they must pass an id
        // that the loaded table has.
        return -1;
    }
    // The rows come in display order for the current tab, so front() and back() of the result show
    // what the sorting put first and last.
    std::vector<int> pageIds(AchievementLayer* panel) const {
        std::vector<int> ids;
        for (int i : panel->getPageRows())
            ids.push_back(config->achievementTable[static_cast<size_t>(i)].achievement_id);
        return ids;
    }
    // The cell of the achievement with this id in the current page (null when not shown).
    engine::TableViewCell* cellOf(AchievementLayer* panel, int id) const {
        // The position within the page is also the cell index; the table index stored at that
        // position is not. When id 4 is sorted last of four rows, its cell is number 3 wherever it
        // stands in the table.
        const std::vector<int>& rows = panel->getPageRows();
        for (size_t r = 0; r < rows.size(); ++r)
            if (config->achievementTable[static_cast<size_t>(rows[r])].achievement_id == id)
                return panel->getTableView()->cellAtIndex(static_cast<ssize_t>(r));
        return nullptr;
    }
    // Searches by node name on each call. Collecting replaces the cells, so a button fetched
    // before a tap must not be used after it; fetch it again.
    engine::MenuItemSprite* rewardButton(AchievementLayer* panel, int id) const {
        return findOf<engine::MenuItemSprite>(cellOf(panel, id),
                                              [](engine::MenuItemSprite* m) { return m->getName() == "reward"; });
    }
    // The badge is a child of the tab button, so its presence alone is the answer. Tabs count from
    // 0 here, but getCurrentTab counts from 1: tapping tab button 1 makes the current tab 2.
    bool hasBadge(AchievementLayer* panel, int tab) const {
        return panel->getTab(tab)->getChildByTag(AchievementLayer::kBadgeTag) != nullptr;
    }

    // Taps the OK button of the reward pop-up over the panel.
    void dismissPopup(AchievementLayer* panel) {
        // With several pop-ups among the children, the last one in child order is taken.
        PopLayer* popup = nullptr;
        for (engine::Node* c : panel->getChildren())
            if (auto* p = dynamic_cast<PopLayer*>(c)) popup = p;
        // A failed ASSERT leaves this helper only; the calling test goes on with the failure
        // recorded.
        ASSERT_NE(popup, nullptr);
        ASSERT_FALSE(popup->getButtonMenu()->getChildren().empty());
        tapNode(popup->getButtonMenu()->getChildren().front());
        seconds(0.5f);
        // A pop-up still attached would go on holding the touches, and the caller's next tap would
        // not reach its target.
        for (engine::Node* c : panel->getChildren()) EXPECT_EQ(dynamic_cast<PopLayer*>(c), nullptr);
    }

    // Both pointers are borrowed from the singletons in SetUp and are not deleted here.
    ConfigHelper* config = nullptr;
    SaveHelper* save = nullptr;
    std::vector<_JsonAchievementItem> shipped;
};

// The status codes are 0 for collectable, 1 for in progress and 2 for finished. The number of
// collected tiers picks the target that progress is held against: with one tier collected the
// target is 10, so progress 9 gives 1 and progress 10 gives 0.
TEST_F(AchievementTest, StatusFollowsTierAndProgress) {
    // Achievement 1 has two tiers, targets 5 and 10.
    struct Case {
        int collected, progress, status;
    } cases[] = {
        {0, 0, 1},  {0, 4, 1},  {0, 5, 0}, {0, 50, 0},  // first tier: below, at and above its target
        {1, 9, 1},  {1, 10, 0},                         // second (last) tier
        {2, 99, 2},                                     // all collected: finished whatever the progress
        {3, 99, 1},                                     // beyond the tier count: in progress
        {-4, 5, 0},                                     // a negative count reads as none collected
    };
    const _JsonAchievementItem a = config->achievementTable[static_cast<size_t>(indexOf(1))];
    for (const Case& c : cases) {
        save->saveAchiLevel(1, c.collected);
        save->saveAchi(1, c.progress);
        EXPECT_EQ(AchievementLayer::getAchievementStatus(a), c.status)
            << "collected " << c.collected << " progress " << c.progress;
    }
    // With an empty tier list there is nothing to collect, so the achievement reads as finished
    // even at level 0. Only a copy is changed; the table in the config keeps its tiers.
    _JsonAchievementItem none = a;
    none.content.clear();
    save->saveAchiLevel(1, 0);
    EXPECT_EQ(AchievementLayer::getAchievementStatus(none), 2);
}

// One ready and one finished achievement on the first tab make both ends of the sorting visible.
// The order of the rows in progress between them is not checked.
TEST_F(AchievementTest, OpensSortedWithTabsAndBadges) {
    save->saveAchi(2, 3);       // collectable
    save->saveAchiLevel(4, 1);  // finished
    save->saveAchi(11, 10);     // level 1, collectable
    AchievementLayer* panel = open();
    ASSERT_NE(panel, nullptr);

    EXPECT_EQ(panel->getCurrentTab(), 1);
    std::vector<int> ids = pageIds(panel);
    ASSERT_EQ(ids.size(), 4u);                    // the general achievements only
    EXPECT_EQ(ids.front(), 2);                    // collectable first
    EXPECT_EQ(ids.back(), 4);                     // finished last
    EXPECT_FALSE(panel->getTab(0)->isEnabled());  // the current tab shows as selected
    // A badge marks a tab that has something to collect: id 2 on the first tab, id 11 on the
    // second, nothing on the third.
    EXPECT_TRUE(hasBadge(panel, 0));
    EXPECT_TRUE(hasBadge(panel, 1));
    EXPECT_FALSE(hasBadge(panel, 2));
    EXPECT_TRUE(panel->getCollectAllButton()->isVisible());
    // Sounds have been counted since before the panel opened, so the check is for at least one.
    // After clearSounds below, the count can be exact.
    EXPECT_GE(effectCount(1021), 1);
    EXPECT_GE(effectCount(1024), 1);  // the collect-all button dropped in

    EXPECT_EQ(labelText(cellOf(panel, 2), "progress"), "3/3");
    EXPECT_TRUE(rewardButton(panel, 2)->isEnabled());
    // The button is hidden, not removed, so the lookup still finds a node to ask.
    EXPECT_FALSE(rewardButton(panel, 4)->isVisible());  // finished: no button

    clearSounds();
    tapNode(panel->getTab(1));
    EXPECT_EQ(effectCount(1000), 1);
    EXPECT_EQ(panel->getCurrentTab(), 2);
    EXPECT_EQ(pageIds(panel), std::vector<int>{11});
    EXPECT_TRUE(panel->getTab(0)->isEnabled());
    EXPECT_FALSE(panel->getTab(1)->isEnabled());

    tapNode(panel->getTab(2));
    EXPECT_EQ(pageIds(panel), std::vector<int>{21});
    // The last tab has no achievements in this table. Its page must come out empty and not keep
    // the row of the tab before.
    tapNode(panel->getTab(3));
    EXPECT_TRUE(pageIds(panel).empty());
}

TEST_F(AchievementTest, NothingToCollectKeepsTheCollectAllButtonAway) {
    AchievementLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    // No drop sound after the 2.5 seconds in open() means that the button never started its way
    // down.
    EXPECT_EQ(effectCount(1024), 0);
    for (int tab = 0; tab < AchievementLayer::kTabs; ++tab) EXPECT_FALSE(hasBadge(panel, tab));
    // It still waits above the screen.
    EXPECT_GT(panel->getCollectAllButton()->getPositionY(), engine::Director::getInstance()->getWinSize().height);
    // An in-progress row's button is disabled and a tap on it pays nothing.
    engine::MenuItemSprite* button = rewardButton(panel, 1);
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    // The button of a ready row carries the table index of its achievement. The tag -1 is no valid
    // index, so it points to no achievement.
    EXPECT_EQ(button->getTag(), -1);
    const int before = coins();
    tapNode(button);
    seconds(0.5f);
    EXPECT_EQ(coins(), before);
    EXPECT_EQ(save->loadAchiLevel(1), 0);
}

TEST_F(AchievementTest, CollectingTheLastTierFinishesTheAchievementOnce) {
    save->saveAchi(2, 5);  // one tier, target 3
    AchievementLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    const int before = coins();
    engine::MenuItemSprite* button = rewardButton(panel, 2);
    ASSERT_NE(button, nullptr);
    // The tag is the position in the whole table, not the row in the page; the handler finds the
    // achievement through it.
    EXPECT_EQ(button->getTag(), indexOf(2));
    tapNode(button);
    seconds(0.5f);

    EXPECT_EQ(coins(), before + 7);
    EXPECT_EQ(save->loadAchiLevel(2), 1);
    EXPECT_EQ(AchievementLayer::getAchievementStatus(config->achievementTable[static_cast<size_t>(indexOf(2))]), 2);
    EXPECT_EQ(pageIds(panel).back(), 2);  // finished sorts to the end
    // Fetched again, because the button tapped above went away when the list was rebuilt.
    EXPECT_FALSE(rewardButton(panel, 2)->isVisible());
    EXPECT_FALSE(panel->getCollectAllButton()->isVisible());  // nothing left to collect
    EXPECT_FALSE(hasBadge(panel, 0));
    EXPECT_EQ(panel->getCoinLabel()->getString(), std::to_string(before + 7));
    EXPECT_GE(effectCount(1020), 1);  // the reward pop-up

    // The old button is gone with its cell; calling the handler with its tag again pays nothing.
    engine::Node* stale = engine::Node::create();
    // rewardClick finds the achievement through the sender's tag, so a bare node can take the
    // button's place. The tier is already collected, so the saved level has to stop a second
    // payment, not the state of a button.
    stale->setTag(indexOf(2));
    panel->rewardClick(stale);
    EXPECT_EQ(coins(), before + 7);
    EXPECT_EQ(save->loadAchiLevel(2), 1);
}

// Collecting does not use up progress. The saved 7 passes the first target of 5 and pays 5 coins,
// then the same 7 is held against 10, which gives the text "7/10" and a disabled button.
TEST_F(AchievementTest, CollectingOneTierLeavesTheNextOneAndOtherTabs) {
    save->saveAchi(1, 7);    // tier 1 (5) reached, tier 2 (10) not
    save->saveAchi(11, 10);  // level 1 collectable
    AchievementLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    const int before = coins();
    tapNode(rewardButton(panel, 1));
    seconds(0.5f);
    EXPECT_EQ(coins(), before + 5);
    EXPECT_EQ(save->loadAchiLevel(1), 1);
    EXPECT_EQ(labelText(cellOf(panel, 1), "progress"), "7/10");
    EXPECT_FALSE(rewardButton(panel, 1)->isEnabled());
    // The badge goes although the achievement is unfinished: what counts is a tier ready now, not
    // one still to come.
    EXPECT_FALSE(hasBadge(panel, 0));
    EXPECT_TRUE(hasBadge(panel, 1));  // level 1 still has one
    EXPECT_TRUE(panel->getCollectAllButton()->isVisible());

    // The pop-up holds every touch until it is dismissed.
    tapNode(panel->getTab(1));
    EXPECT_EQ(panel->getCurrentTab(), 1);
    dismissPopup(panel);
    tapNode(panel->getTab(1));
    // cellOf looks only at the rows of the current page, so the tab has to be switched before this
    // button can be found.
    tapNode(rewardButton(panel, 11));
    seconds(0.5f);
    EXPECT_EQ(coins(), before + 5 + 8);
    EXPECT_FALSE(hasBadge(panel, 1));
    // The button serves all tabs together: it stayed while the second tab had a ready tier and
    // goes with the last one.
    EXPECT_FALSE(panel->getCollectAllButton()->isVisible());
}

TEST_F(AchievementTest, AnItemRewardIsPaidInThatItem) {
    save->saveAchi(4, 1);  // reward: 2 nets
    AchievementLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    const int coinsBefore = coins();
    const int netsBefore = save->loadInt(SaveId::kNetItems);
    tapNode(rewardButton(panel, 4));
    seconds(0.5f);
    EXPECT_EQ(save->loadInt(SaveId::kNetItems), netsBefore + 2);
    // The amount of 2 goes to the nets alone. The collect-all test pays the same reward as coins,
    // so the two ways of collecting differ on purpose in what they change.
    EXPECT_EQ(coins(), coinsBefore);
    EXPECT_EQ(save->loadAchiLevel(4), 1);
}

// One tap has to take several tiers of one achievement and reach tabs that are not shown. Id 3 at
// progress 3 passes the targets 1 and 2 and stops at 4, so its level goes from 0 to 2. Its 2 + 3
// coins, 2 for id 4 and 8 for id 11 make 15.
TEST_F(AchievementTest, CollectAllPaysEveryReadyTierInCoins) {
    save->saveAchi(3, 3);    // tiers 1 and 2 of 3 ready (targets 1, 2, 4): 2 + 3
    save->saveAchi(4, 5);    // 2 nets, paid as 2 coins by collect-all
    save->saveAchi(11, 10);  // level 1: 8
    save->saveAchi(1, 2);    // not ready
    AchievementLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    const int before = coins();
    const int nets = save->loadInt(SaveId::kNetItems);
    clearSounds();
    tapNode(panel->getCollectAllButton());
    seconds(0.5f);

    EXPECT_EQ(effectCount(1000), 1);
    EXPECT_EQ(coins(), before + 2 + 3 + 2 + 8);
    EXPECT_EQ(save->loadInt(SaveId::kNetItems), nets);
    EXPECT_EQ(save->loadAchiLevel(3), 2);
    EXPECT_EQ(save->loadAchiLevel(4), 1);
    EXPECT_EQ(save->loadAchiLevel(11), 1);
    // Progress 2 is below the first target of 5, so this level must stay at 0.
    EXPECT_EQ(save->loadAchiLevel(1), 0);
    EXPECT_FALSE(panel->getCollectAllButton()->isVisible());
    for (int tab = 0; tab < AchievementLayer::kTabs; ++tab) EXPECT_FALSE(hasBadge(panel, tab));
    EXPECT_EQ(panel->getCoinLabel()->getString(), std::to_string(before + 15));
    // The pop-up shows the total as one coin reward.
    auto* amount = findOf<engine::Label>(panel, [](engine::Label* l) { return l->getString() == "15"; });
    EXPECT_NE(amount, nullptr);
    EXPECT_GE(effectCount(1020), 1);
}

TEST_F(AchievementTest, LockedLevelRowsShowTheLockAndFullProgressAFullBar) {
    save->saveAchi(11, 40);  // four times the target
    // A zero here locks the level whose achievement, id 21, is on the third tab, while id 11 on
    // the second stays unlocked for comparison. It is saved before the panel opens.
    save->saveInt(SaveId::kUnlockedBase + 2, 0);
    AchievementLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    tapNode(panel->getTab(1));
    seconds(1.5f);
    engine::TableViewCell* unlocked = cellOf(panel, 11);
    ASSERT_NE(unlocked, nullptr);
    auto* bar = findOf<engine::ProgressTimer>(unlocked);
    ASSERT_NE(bar, nullptr);
    // 40 of 10 would be 400 percent. The bar stops at 100, while the text below keeps the uncapped
    // 40.
    EXPECT_FLOAT_EQ(bar->getPercentage(), 100.0f);
    EXPECT_EQ(labelText(unlocked, "progress"), "40/10");
    EXPECT_EQ(findNode(unlocked, [](engine::Node* n) { return n->getName() == "locked"; }), nullptr);

    tapNode(panel->getTab(2));
    seconds(1.5f);
    engine::TableViewCell* locked = cellOf(panel, 21);
    ASSERT_NE(locked, nullptr);
    EXPECT_NE(findNode(locked, [](engine::Node* n) { return n->getName() == "locked"; }), nullptr);
    // A locked row has the lock but neither a bar nor a progress text.
    EXPECT_EQ(findOf<engine::ProgressTimer>(locked), nullptr);
    EXPECT_EQ(labelText(locked, "progress"), "");
}

TEST_F(AchievementTest, PartialProgressFillsItsShareOfTheBar) {
    save->saveAchi(1, 2);  // 2 of 5
    AchievementLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    auto* bar = findOf<engine::ProgressTimer>(cellOf(panel, 1));
    ASSERT_NE(bar, nullptr);
    // 2 / 5 gives 40 percent. The share is of the current tier's target; against the last tier's
    // 10 it would be 20.
    EXPECT_FLOAT_EQ(bar->getPercentage(), 40.0f);
}

TEST_F(AchievementTest, CloseTellsTheMenuAndRemovesThePanel) {
    AchievementLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    int heard = 0;
    auto* listener = engine::Director::getInstance()->getEventDispatcher()->addCustomEventListener(
        "ACHIEVEMENT_CLOSE", [&](engine::EventCustom*) { ++heard; });
    clearSounds();
    auto* close = dynamic_cast<engine::MenuItemSprite*>(panel->getForeMenu()->getChildByTag(AchievementLayer::kClose));
    tapNode(close);
    // The event must be out by the time the tap is done, ahead of the half second allowed for the
    // panel to go.
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(effectCount(1000), 1);
    EXPECT_EQ(effectCount(1022), 1);
    seconds(0.5f);
    // The panel was the only child of the scene, so an empty scene proves that it is gone.
    EXPECT_EQ(scene->getChildren().size(), 0u);
    // The callback writes to a local variable by reference, so it must not outlive this test.
    engine::Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
}

}  // namespace

namespace {

TEST_F(AchievementTest, CollectingKeepsTheListWhereItWasScrolled) {
    // The first tab of the test table has four rows, and this test needs more than five. The swap
    // comes before open() because the page rows are indexes into the table in place.
    config->achievementTable = shipped;
    // High progress leaves reward buttons enabled, so that one can be found within the scrolled
    // view.
    for (const _JsonAchievementItem& a : shipped) save->saveAchi(a.achievement_id, 1000000);
    AchievementLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    engine::TableView* table = panel->getTableView();
    ASSERT_GT(panel->getPageRows().size(), 5u);  // taller than the view
    // An offset 500 above the minimum, so a list that jumped back to that end on collecting would
    // show a different value.
    const engine::Vec2 scrolled(0, table->minContainerOffset().y + 500);
    table->setContentOffset(scrolled);
    seconds(0.1f);
    engine::MenuItemSprite* button = nullptr;
    // cellAtIndex may give null for a row, and such rows are skipped. The search ends at the first
    // button that fits.
    for (size_t r = 0; r < panel->getPageRows().size() && !button; ++r)
        if (engine::TableViewCell* cell = table->cellAtIndex(static_cast<ssize_t>(r)))
            button = findOf<engine::MenuItemSprite>(cell, [&](engine::MenuItemSprite* m) {
                // Well inside the view, not at a clipped edge.
                const float y = centreInWorld(m).y - table->convertToWorldSpace(engine::Vec2::ZERO).y;
                return m->getName() == "reward" && m->isEnabled() && y > 100 && y < 772;
            });
    ASSERT_NE(button, nullptr);
    const int before = coins();
    tapNode(button);
    seconds(0.2f);
    EXPECT_GT(coins(), before);
    // Compared exactly: the offset has to be put back as it was, not just close to it.
    EXPECT_EQ(table->getContentOffset().y, scrolled.y);
}

}  // namespace
