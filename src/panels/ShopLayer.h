// ShopLayer: coins for items. Lists the coin-priced entries of the mall table
// ("jsonconfig/mall.json", props_way 1) by ascending order, shows the coin balance and buys
// an entry with one tap on its buy button: price coins out, `num` items in.
//
// It opens from the main menu, from the level selection and from the play scene. Closing
// it (tag 1) sends the custom event "SHOP_CLOSE", on which the play scene resumes and
// refreshes its coin and item counts, then closes the panel the standard way.
//
// The panel builds its own equivalent of PopLayer::init: a swallowing listener that claims
// every touch, the button menu at z 5 and the dimmer at z -2.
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

class ShopLayer : public PopLayer, public engine::TableViewCellBuilder {
public:
    enum ButtonTag { kClose = 1, kCoinTab = 3 };
    // The tab of the coin-priced list: entries with props_way == tab - 1.
    static constexpr int kCoinPricedTab = 2;

    static ShopLayer* create();
    bool init() override;

    // Fills the goods with the mall entries whose props_way is tab - 1, sorted by order
    // (equal orders in no fixed order), and reloads the table.
    void showGoods(int tab);
    void reloadData();
    // The pressed buy button's tag is its goods row.
    void btnBuyListener(engine::Ref* sender);
    // Close (1) and the coin-priced tab (3). Every press clicks (effect 1000).
    void btnListener(engine::Ref* sender);

    // ---- table ----
    engine::Size tableCellSizeForIndex(engine::TableView* table, ssize_t idx) override;
    ssize_t numberOfCellsInTableView(engine::TableView* table) override;

    const std::vector<_JsonMallItem>& getGoods() const { return _goods; }
    engine::TableView* getTableView() const { return _table; }
    engine::Label* getCoinLabel() const { return _coinLabel; }
    int getCurrentTab() const { return _currentTab; }

protected:
    ShopLayer() = default;
    void addToCell(engine::TableViewCell* cell, ssize_t row) override;

    engine::Size _winSize;
    engine::Size _cellSize{580, 146};
    int _currentTab = kCoinPricedTab;
    std::vector<_JsonMallItem> _goods;
    engine::TableView* _table = nullptr;         // child
    engine::Label* _coinLabel = nullptr;         // child of the coin display
    engine::MenuItemSprite* _coinTab = nullptr;  // in the button menu
};
