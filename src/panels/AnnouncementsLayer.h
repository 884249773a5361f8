// AnnouncementsLayer: the list behind the menu's announcements button. Its rows, rebuilt by
// reloadData: the sign-in calendar (always first), every running activity of the activity
// table, and the notices the scripts give ("logic.Gonggao" "getGonggao"). Tapping a row
// bounces it and opens the sign-in panel (MenuScene::signinFactory), the activities panel of
// that activity, or the notice popup. Each time the panel opens it first applies the online
// activities ("logic.OnlineConfig" "getOnlineActivities") to the activity table.
//
// Also home of the notice reading and the notice popup the main menu shows once a day
// (plonko::checkGonggaoOnce). Main thread only.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/ui/TableView.h"
#include "panels/PopLayer.h"

namespace engine {
class Node;
}

// One notice of "logic.Gonggao" "getGonggao".
struct _JsonNoticeItem {
    int id = 0;               // "_id"
    std::string activityTag;  // "activity_tag"
    std::string content;      // "content"
    int finishTime = 0;       // "finish_t", seconds
    std::string go;           // "go"
    std::string sort;         // "sort"
    int startTime = 0;        // "start_t", seconds
    std::string title;        // "title"
    std::string type;         // "type"
};

class AnnouncementsLayer : public PopLayer, public engine::TableViewCellBuilder {
public:
    enum ButtonTag { kClose = 0 };
    enum RowKind { kSignin = 1, kActivity = 3, kNotice = 4 };
    static constexpr int kNoticePopupTag = 302;
    static constexpr float kTableW = 580, kTableH = 760;
    static constexpr float kRowH = 130;

    static AnnouncementsLayer* create();

    // Notices of a getGonggao answer, in the key order of "d". False (and `out` untouched)
    // when the answer is not an object with "s" "ok" and an object "d"; values that are not
    // objects are skipped.
    static bool readNotices(const std::string& answer, std::vector<_JsonNoticeItem>* out);
    // The notice popup over `parent` (z 10, tag 302): dimmer, "bg_gonggao.png" with
    // "pic_tittle_gonggao.png", the title and the content. Any touch closes it. `animated`:
    // the title drops in and the background pops in with a bounce. Returns the popup.
    static PopLayer* showNotice(engine::Node* parent, const _JsonNoticeItem& notice, bool animated);

    void reloadData();
    // The notice with that id among those read last; null when there is none.
    const _JsonNoticeItem* getNoticeByID(int id) const;
    void btnListener(engine::Ref* sender);

    // ---- table ----
    engine::Size tableCellSizeForIndex(engine::TableView* table, ssize_t idx) override;
    ssize_t numberOfCellsInTableView(engine::TableView* table) override;
    void tableCellTouched(engine::TableView* table, engine::TableViewCell* cell) override;

    const std::vector<std::pair<int, std::string>>& getRows() const { return _rows; }
    const std::vector<_JsonNoticeItem>& getNotices() const { return _notices; }
    engine::TableView* getTableView() const { return _table; }
    engine::MenuItemSprite* getCloseButton() const { return _close; }

protected:
    AnnouncementsLayer() = default;
    void initAnnouncements();
    void addToCell(engine::TableViewCell* cell, ssize_t row) override;
    void openRow(size_t row);

    engine::Size _visibleSize;
    std::vector<std::pair<int, std::string>> _rows;  // (kind, key)
    std::vector<_JsonNoticeItem> _notices;
    engine::TableView* _table = nullptr;
    engine::MenuItemSprite* _close = nullptr;
};
