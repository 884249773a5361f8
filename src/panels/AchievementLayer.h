// AchievementLayer: the achievements panel of the main menu.
//
// Lists the achievements of one tab (1 general, 2..4 levels 1..3), lets the player collect
// the reward of each completed tier one at a time (the coin button of a row) or all at once
// (the collect-all button), and shows the coin balance. Progress ("a<id>") and collected
// tiers ("al<id>") live in the save records; the play scene advances the progress.
//
// Status of an achievement with n tiers, t collected and progress p:
//   0 collectable  t < n and p >= target of tier t
//   1 in progress  t < n and p < target of tier t, or t > n
//   2 finished     t == n
// The configuration's achievement list is re-sorted in place by status (collectable
// first) when the panel opens and after every collect, so the rows' indices change.
//
// Buttons (one handler, btnListener; every press clicks, effect 1000): 0 close (sends
// "ACHIEVEMENT_CLOSE" on the running scene's dispatcher first), 1 collect all, 10..13 tabs.
// The row buttons call rewardClick with their tag = index into the achievement list (-1:
// not ready, disabled).
#pragma once

#include <sys/types.h>

#include <vector>

#include "config/ConfigItems.h"
#include "engine/ui/TableView.h"
#include "panels/PopLayer.h"

namespace engine {
class Label;
class MenuItemSprite;
}  // namespace engine

class AchievementLayer : public PopLayer, public engine::TableViewCellBuilder {
public:
    enum ButtonTag { kClose = 0, kCollectAll = 1, kFirstTab = 10 };
    static constexpr int kTabs = 4;
    static constexpr int kBadgeTag = 128;
    static constexpr int kPopupZ = 10;
    // Tiers from this count on are never collected from the panel.
    static constexpr int kMaxShownTier = 10;

    static AchievementLayer* create();
    void initAchievement();

    // 0 collectable, 1 in progress, 2 finished (see above).
    static int getAchievementStatus(const _JsonAchievementItem& a);

    void sortAchievement();
    void reloadPage();
    void rewardClick(engine::Ref* sender);
    void rewardAllClick(engine::Ref* sender);
    void btnListener(engine::Ref* sender);

    // ---- table ----
    engine::Size tableCellSizeForIndex(engine::TableView* table, ssize_t idx) override;
    ssize_t numberOfCellsInTableView(engine::TableView* table) override;

    int getCurrentTab() const { return _currentTab; }
    const std::vector<int>& getPageRows() const { return _pageRows; }
    engine::TableView* getTableView() const { return _table; }
    engine::MenuItemSprite* getTab(int i) const { return _tabs[static_cast<size_t>(i)]; }
    engine::MenuItemSprite* getCollectAllButton() const { return _collectAll; }
    engine::Label* getCoinLabel() const { return _coinLabel; }

protected:
    AchievementLayer() = default;
    void addToCell(engine::TableViewCell* cell, ssize_t row) override;
    void updateCoinLabel();
    void hideCollectAll();

    engine::Size _winSize;
    engine::Size _cellSize{540, 200};
    int _currentTab = 1;
    std::vector<int> _pageRows;
    engine::TableView* _table = nullptr;            // child
    engine::MenuItemSprite* _tabs[kTabs] = {};      // in the button menu
    engine::MenuItemSprite* _collectAll = nullptr;  // in the button menu
    engine::Label* _coinLabel = nullptr;            // child of the coin display
};
