// ActivityLayer: one activity's goals with their progress; each reached goal's reward can be
// collected once.
//
// Progress is the shared counter of the goal's action (SaveHelper::loadActivity; raised by
// ConfigHelper::addActivity while an activity runs); the collected flags are per (activity
// index, goal index) (SaveHelper::saveActivityReward). The panel only reads the counters.
//
// Action -> counter: "challenge_<level>" (0, level), "use_wangge" (1, 0), "use_lajitong"
// (2, 0), "use_jiaohuanqiu" (3, 0), "remove_line_<level>" (4, level), with the levels
// "xiaoshiniudao" 1, "rulvbobing" 2, "jingdizhiwa" 3. A goal whose action is unknown or whose
// target is not above 0 is never reached, so broken online data pays nothing.
//
// One cell per goal; its button: "btn_jiayou_huodong.png" (not reached), "btn_woling_huodong.png"
// (reached: collect, tag = goal index), "btn_lingwanle_huodong.png" (collected). Main thread only.
#pragma once

#include <sys/types.h>

#include <string>

#include "config/ConfigItems.h"
#include "engine/ui/TableView.h"
#include "panels/PopLayer.h"

class ActivityLayer : public PopLayer, public engine::TableViewCellBuilder {
public:
    enum ButtonTag { kClose = 0 };
    enum GoalState { kNotReached = 0, kCollectable = 1, kCollected = 2 };
    static constexpr float kTableW = 580, kTableH = 700;
    // Name of the goal button inside its cell.
    static constexpr const char* kGoalButtonName = "goal";

    static ActivityLayer* create(const std::string& tag);

    void setActivityTag(const std::string& tag) { _activityTag = tag; }
    const std::string& getActivityTag() const { return _activityTag; }

    // The counter a goal's action reads; 0 for unknown actions.
    static int progressOf(const std::string& action);
    GoalState goalState(size_t goal) const;

    void rewardClick(engine::Ref* sender);
    void btnListener(engine::Ref* sender);

    // ---- table ----
    engine::Size tableCellSizeForIndex(engine::TableView* table, ssize_t idx) override;
    ssize_t numberOfCellsInTableView(engine::TableView* table) override;

    const _JsonActivityItem& getActivity() const { return _activity; }
    int getActivityIndex() const { return _activityIndex; }
    engine::TableView* getTableView() const { return _table; }
    engine::MenuItemSprite* getCloseButton() const { return _close; }

protected:
    ActivityLayer() = default;
    void initActivity();
    void addToCell(engine::TableViewCell* cell, ssize_t row) override;
    // The parts of a goal's row, in the order addToCell adds them.
    void addGoalText(engine::TableViewCell* cell, size_t goal);
    void addGoalProgress(engine::TableViewCell* cell, size_t goal);
    void addGoalButton(engine::TableViewCell* cell, size_t goal);

    std::string _activityTag;
    _JsonActivityItem _activity;
    int _activityIndex = 0;
    engine::Size _visibleSize;
    engine::TableView* _table = nullptr;
    engine::MenuItemSprite* _close = nullptr;
    engine::Size _cellSize{kTableW, 170};
};
