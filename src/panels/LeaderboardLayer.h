// LeaderboardLayer: the four online rankings (the weekly board and one board per challenge
// level), the player's own rank, collecting the reward of the last period and the reward
// rules.
//
// The opener asks the scripts for the data ("logic.Rank" "getAllRank") right after creating
// the panel; the answer arrives as "EVT_GET_ALL_RANK_DATA_OK". Until then a loading overlay
// (tag 299 on the running scene, put up when the panel enters it) covers the screen. When nothing came after 10 s the overlay
// goes and "pic_nodata.png" shows on the panel, so the player can still close it.
//
// The last rank data text is kept; switching boards re-reads it. The rows of the board shown
// live in SaveHelper::leaderBoard (cleared when the panel closes).
//
// The overlay is the panel's own: it goes when the data arrives, at the time-out, or when
// the panel leaves the scene.
//
// Buttons (btnListener, tag): 0 close, 1 the reward indicator (click only), 2 rules,
// 3 collect the board's reward, 10..13 the boards. Both event listeners go when the panel
// leaves the scene. Main thread only.
#pragma once

#include <sys/types.h>

#include <string>

#include "engine/ui/TableView.h"
#include "panels/PopLayer.h"

namespace Json {
class Value;
}

namespace engine {
class EventCustom;
class EventListenerCustom;
class Label;
class MenuItemSprite;
class Sprite;
}  // namespace engine

class LeaderboardLayer : public PopLayer, public engine::TableViewCellBuilder {
public:
    enum ButtonTag { kClose = 0, kIndicator = 1, kRules = 2, kCollect = 3, kTabBase = 10 };
    static constexpr int kBoards = 4;
    static constexpr int kLoadingTag = 299;
    static constexpr int kNoDataTag = 137;
    static constexpr int kRulesTag = 301;
    static constexpr float kNoDataDelay = 10.0f;
    static constexpr float kTableW = 530, kTableH = 730;

    static LeaderboardLayer* create();
    // As create, then shows board `board` (0 weekly, 1..3 the levels; others: 0).
    static LeaderboardLayer* createWithBoard(int board);

    // "week" for 0, "level%d" for 1..3.
    static std::string boardTag(int board);

    // Refreshes the current board: collectable state, rows and own rank from the stored rank
    // data, status line, table.
    void reloadDate();
    void btnListener(engine::Ref* sender);
    void selectBoard(int board);

    // ---- table ----
    engine::Size tableCellSizeForIndex(engine::TableView* table, ssize_t idx) override;
    ssize_t numberOfCellsInTableView(engine::TableView* table) override;

    // ---- state, for tests ----
    int getCurrentBoard() const { return _board; }
    int getOwnId() const { return _ownId; }
    bool isCollectable() const { return _collectable; }
    const std::string& getRankDataText() const { return _rankData; }
    engine::MenuItemSprite* getTab(int board) const { return board >= 0 && board < kBoards ? _tabs[board] : nullptr; }
    engine::MenuItemSprite* getIndicator() const { return _indicator; }
    engine::MenuItemSprite* getCollectButton() const { return _collect; }
    engine::MenuItemSprite* getRulesButton() const { return _rules; }
    engine::MenuItemSprite* getCloseButton() const { return _close; }
    engine::Label* getOwnScoreLabel() const { return _ownScore; }
    engine::Label* getOwnRankLabel() const { return _ownRank; }
    engine::Label* getStatusLabel() const { return _status; }
    engine::Sprite* getStatusBar() const { return _statusBar; }
    engine::Sprite* getCoinTip() const { return _coinTip; }
    engine::TableView* getTableView() const { return _table; }

protected:
    LeaderboardLayer() = default;
    ~LeaderboardLayer() override;
    void onEnter() override;
    void onExit() override;

    void initLeaderboard();
    // The parts of the panel, in the order initLeaderboard adds them.
    void addBackground();
    void addBoardTabs();
    void addSideButtons();
    void addRankTable();
    void addOwnRankBar();
    // The scene y of the background's top edge.
    float backgroundTop() const { return _visibleSize.height / 2 - 80 + 490; }
    // The parts of reloadDate.
    void checkReward(const std::string& tag);
    Json::Value readRows(const std::string& tag);
    void updateStatus(const std::string& tag, const Json::Value& d);
    void showLoading();
    void hideLoading();
    void removeOverlay();
    void noDataTimeOut();
    void onRankData(engine::EventCustom* event);
    void onReward(engine::EventCustom* event);
    void refreshIndicator();
    void updateTabs();
    void showRules();
    void addToCell(engine::TableViewCell* cell, ssize_t row) override;
    void removeEventListeners();

    engine::Size _visibleSize;
    int _board = 0;
    int _ownId = 0;
    bool _collectable = false;
    bool _overlayShown = false;
    int _rewardRank = 0;
    std::string _rankData;
    engine::MenuItemSprite* _tabs[kBoards] = {};
    engine::MenuItemSprite* _indicator = nullptr;
    engine::MenuItemSprite* _collect = nullptr;
    engine::MenuItemSprite* _rules = nullptr;
    engine::MenuItemSprite* _close = nullptr;
    engine::Sprite* _background = nullptr;
    engine::Sprite* _mineBar = nullptr;
    engine::Sprite* _statusBar = nullptr;
    engine::Sprite* _coinTip = nullptr;
    engine::Label* _ownScore = nullptr;
    engine::Label* _ownRank = nullptr;
    engine::Label* _status = nullptr;
    engine::TableView* _table = nullptr;
    PopLayer* _overlay = nullptr;  // the loading overlay while up (retained)
    engine::Size _cellSize{kTableW, 90};
    // Bound to the panel (the dispatcher owns them); null once stopped early.
    // Bound to the panel (the dispatcher owns them); null once stopped early.
    engine::EventListenerCustom* _rankListener = nullptr;
    engine::EventListenerCustom* _rewardListener = nullptr;
};
