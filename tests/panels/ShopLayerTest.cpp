// The shop: what it lists, buying with exact and short balances, `num` items per purchase,
// and "SHOP_CLOSE" handing control back to the play scene.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PanelFixture.h"
#include "config/ConfigHelper.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "panels/ShopLayer.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/HelloWorld.h"

using engine::Vec2;

namespace {

// Returns the whole file as text. A file that cannot be opened gives an empty string instead of an
// error here.
std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(PLONKO_TEST_DATA) + "/panels/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Searches depth first: a child is tested before its own descendants, and those before the next
// sibling. The root itself is not tested, and without a match function the first node of type T is
// taken.
template <class T>
T* findIn(engine::Node* root, const std::function<bool(T*)>& match = nullptr) {
    for (engine::Node* c : root->getChildren()) {
        if (auto* t = dynamic_cast<T*>(c); t && (!match || match(t))) return t;
        if (T* t = findIn<T>(c, match)) return t;
    }
    return nullptr;
}

class ShopTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        config = Singleton<ConfigHelper>::GetInstance();
        // The config object is a singleton that outlives the test, so its table is copied before
        // the fixture replaces it and put back in TearDown. Otherwise later tests would see the
        // fixture's goods.
        shipped = config->mallTable;
        config->loadMall(readFixture("mall.json"));
        save = Singleton<SaveHelper>::GetInstance();
    }
    void TearDown() override {
        config->mallTable = shipped;
        PanelTest::TearDown();
    }
    // The parent holds the shop and no extra reference is taken, so a test that looks at the shop
    // after closing it must retain it first.
    ShopLayer* open(engine::Node* parent) {
        ShopLayer* shop = ShopLayer::create();
        parent->addChild(shop, 10);
        seconds(1.8f);  // popped in, title and coin display settled
        return shop;
    }
    // Rows are found by tag because entries with equal order may come in either sequence. An
    // unknown tag gives -1, which the callers rule out before asking the table for a cell.
    int rowOf(ShopLayer* shop, const std::string& tag) {
        for (size_t i = 0; i < shop->getGoods().size(); ++i)
            if (shop->getGoods()[i].tag == tag) return static_cast<int>(i);
        return -1;
    }
    // A row without a cell gives null; otherwise the first menu item inside the cell is taken as
    // its button.
    engine::MenuItem* buyButton(ShopLayer* shop, int row) {
        engine::TableViewCell* cell = shop->getTableView()->cellAtIndex(row);
        return cell ? findIn<engine::MenuItem>(cell) : nullptr;
    }
    std::string ownedLabel(ShopLayer* shop, int row) {
        engine::TableViewCell* cell = shop->getTableView()->cellAtIndex(row);
        auto* l =
            cell ? findIn<engine::Label>(cell, [](engine::Label* l) { return l->getName() == "owned"; }) : nullptr;
        // The question mark keeps a missing cell or label from being mistaken for an owned count
        // such as 0.
        return l ? l->getString() : "?";
    }
    // Looks only at direct children of the shop. Counting also checks the text, so every caller
    // verifies that each mark reads +1.
    int floatingMarks(ShopLayer* shop) {
        int n = 0;
        for (engine::Node* c : shop->getChildren())
            if (auto* l = dynamic_cast<engine::Label*>(c); l && l->getName() == "plus_one") {
                EXPECT_EQ(l->getString(), "+1");
                ++n;
            }
        return n;
    }

    ConfigHelper* config = nullptr;
    SaveHelper* save = nullptr;
    std::vector<_JsonMallItem> shipped;
};

}  // namespace

TEST_F(ShopTest, ListsCoinPricedEntriesByOrder) {
    ShopLayer* shop = open(runEmptyScene());
    const auto& goods = shop->getGoods();
    // Stops the test on a wrong count, because the entries are indexed up to 2 below.
    ASSERT_EQ(goods.size(), 3u) << "the entry not sold for coins stays out";
    // The two entries of order 1 come first, in either order.
    EXPECT_EQ((std::set<std::string>{goods[0].tag, goods[1].tag}), (std::set<std::string>{"lajitong", "jiaohuanqiu"}));
    EXPECT_EQ(goods[2].tag, "wangge");
    EXPECT_EQ(shop->numberOfCellsInTableView(shop->getTableView()), 3);
    // Only the exact "yes" gets the ribbon.
    host->step(1);
    EXPECT_EQ(host->renderer().count("tip_sale_shop.png"), 1);
    EXPECT_EQ(shop->getCoinLabel()->getString(), "10");
}

TEST_F(ShopTest, ExactBalanceBuysAndShortBalanceIsRefused) {
    // The balance equals the price of the item bought here: 5 - 5 leaves 0, so the comparison must
    // accept equality. Both records are written before the shop opens, so its labels start from
    // them.
    save->saveInt(SaveId::kCoins, 5);
    save->saveInt(SaveId::kNetItems, 0);
    ShopLayer* shop = open(runEmptyScene());
    const int row = rowOf(shop, "wangge");
    ASSERT_GE(row, 0);
    EXPECT_EQ(ownedLabel(shop, row), "0");

    clearSounds();
    tapNode(buyButton(shop, row));
    EXPECT_EQ(save->loadInt(SaveId::kCoins), 0);
    EXPECT_EQ(save->loadInt(SaveId::kNetItems), 1);
    EXPECT_EQ(shop->getCoinLabel()->getString(), "0");
    EXPECT_EQ(floatingMarks(shop), 1);
    EXPECT_EQ(ownedLabel(shop, row), "1");
    EXPECT_EQ(effectCount(1000), 1);
    seconds(1.5f);
    EXPECT_EQ(floatingMarks(shop), 0) << "the mark removes itself";

    // Now short by 5: only the shake and the click.
    clearSounds();
    // The first purchase left 0 coins against a price of 5. The refusal must leave both records as
    // they were, while the click sound still plays.
    tapNode(buyButton(shop, row));
    seconds(0.2f);
    EXPECT_EQ(save->loadInt(SaveId::kCoins), 0);
    EXPECT_EQ(save->loadInt(SaveId::kNetItems), 1);
    EXPECT_EQ(floatingMarks(shop), 0);
    EXPECT_EQ(effectCount(1000), 1);
}

TEST_F(ShopTest, AnEntryOfThreeAddsThreeWhileTheMarkReadsPlusOne) {
    save->saveInt(SaveId::kCoins, 10);
    save->saveInt(SaveId::kTrashItems, 2);
    ShopLayer* shop = open(runEmptyScene());
    const int row = rowOf(shop, "lajitong");
    ASSERT_GE(row, 0);
    EXPECT_EQ(ownedLabel(shop, row), "2");
    tapNode(buyButton(shop, row));
    // One purchase adds three items, 2 + 3 = 5, and takes the price of 4 once, 10 - 4 = 6. The
    // mark still reads +1, which the counting helper checks.
    EXPECT_EQ(save->loadInt(SaveId::kTrashItems), 5);
    EXPECT_EQ(save->loadInt(SaveId::kCoins), 6);
    EXPECT_EQ(ownedLabel(shop, row), "5");
    EXPECT_EQ(floatingMarks(shop), 1);
}

TEST_F(ShopTest, ClosingSendsShopCloseAndThePlaySceneResumes) {
    HelloWorld* game = startGame();
    ASSERT_NE(game, nullptr);
    untilPlaying();
    // The play scene stops while the shop is open.
    game->unscheduleUpdate();
    ShopLayer* shop = open(engine::Director::getInstance()->getRunningScene());
    shop->retain();
    const long frames = game->getStats().frames;
    seconds(0.5f);
    // Confirms that the scene really stands still. Without this, the higher count after closing
    // would prove nothing.
    ASSERT_EQ(game->getStats().frames, frames);

    // Changed while the scene is stopped, so a label reading 7 afterwards shows that closing made
    // the scene reload its balance.
    save->saveInt(SaveId::kCoins, 7);
    int closes = 0;
    // A second listener beside the play scene's own handling. It writes to a local counter and so
    // must be removed before the test returns.
    auto* probe = engine::Director::getInstance()->getEventDispatcher()->addCustomEventListener(
        "SHOP_CLOSE", [&](engine::EventCustom*) { ++closes; });
    clearSounds();
    engine::Node* close = shop->getButtonMenu()->getChildByTag(ShopLayer::kClose);
    ASSERT_NE(close, nullptr);
    tapNode(close);
    seconds(0.3f);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(effectCount(1022), 1);
    EXPECT_EQ(shop->getParent(), nullptr);
    EXPECT_GT(game->getStats().frames, frames) << "the play scene runs again";
    auto* coins = findIn<engine::Label>(game, [](engine::Label* l) { return l->getString() == "7"; });
    EXPECT_NE(coins, nullptr) << "the coins label shows the new balance";
    engine::Director::getInstance()->getEventDispatcher()->removeEventListener(probe);
    shop->release();
}

TEST_F(ShopTest, CoinTabShowsItselfSelected) {
    ShopLayer* shop = open(runEmptyScene());
    auto* tab = dynamic_cast<engine::MenuItemSprite*>(shop->getButtonMenu()->getChildByTag(ShopLayer::kCoinTab));
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->isEnabled());
    tapNode(tab);
    // The selected tab is the disabled one: a tap switches the item off, which brings up its
    // selected picture and keeps it from being tapped again.
    EXPECT_FALSE(tab->isEnabled());
    EXPECT_EQ(shop->getCurrentTab(), ShopLayer::kCoinPricedTab);
    EXPECT_EQ(shop->getGoods().size(), 3u);
    // The picture can be looked up only after a frame has been drawn in the new state.
    host->step(1);
    EXPECT_TRUE(drawn("btn_sellitems_s.png"));
}
