/*
 * Builds a coin shop panel and sells from it. The chosen mall entries are copied into a goods
 * list, and the table asks for one card per list row; each buy button carries its row as tag,
 * which leads a tap back to the entry. A purchase goes through IAPHelper, after which the balance
 * is read again from the save and the table reloaded so the owned counts follow. The goods list
 * and the table must change together, since row tags mean nothing against another list.
 */
#include "panels/ShopLayer.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "bridge/AudioHelper.h"
#include "config/ConfigHelper.h"
#include "engine/actions/Actions.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/Sprite.h"
#include "persist/IAPHelper.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

using namespace engine;

namespace {

constexpr float kBuyInset = 10;   // the buy button's margin inside its card
constexpr float kBadgeInset = 2;  // the owned count's margin inside the item icon

SaveHelper* save() { return Singleton<SaveHelper>::GetInstance(); }
ConfigHelper* config() { return Singleton<ConfigHelper>::GetInstance(); }
void playEffect(int id) { Singleton<AudioHelper>::GetInstance()->playEffect(id); }

// The buffer has ample room for any int: the longest 32-bit value, -2147483648, takes 11
// characters and the terminator.
std::string number(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "%d", n);
    return text;
}

// Passes on null when the label cannot be made, so callers test the result before placing it.
Label* outlinedNumber(const std::string& text, float size) {
    Label* l = Label::createWithTTF(TTFConfig("citydbol.ttf", size, GlyphCollection::DYNAMIC, nullptr, false, 1), text);
    if (l) l->enableOutline(Color4B(83, 57, 17, 255), 1);
    return l;
}

}  // namespace

ShopLayer* ShopLayer::create() { return createAutoreleased(new ShopLayer()); }

// Builds the frame first, then the table, and fills the goods last, because showGoods reloads the
// table and needs it in place. Missing pictures are skipped one by one and do not make init fail.
bool ShopLayer::init() {
    if (!Layer::init()) return false;
    addModalTouchListener();
    addButtonMenu();
    addDimmer();

    _winSize = Director::getInstance()->getWinSize();
    const float W = _winSize.width, H = _winSize.height;

    const Vec2 bgPos(W / 2, H / 2 - 60);
    if (Sprite* bg = Sprite::create("bg_shop.png")) {
        bg->setPosition(bgPos);
        addChild(bg, 0);
    }
    addButton("btn_close_shop.png", "btn_close_shop.png", Vec2(W - 60, H - 54), menu_selector(ShopLayer::btnListener),
              kClose, this);

    // The title drops half a screen into place.
    float titleTop = bgPos.y + 476;
    // The title starts H / 2 above its resting place and moves down by the same H / 2, so both
    // distances must change together. titleTop is worked out from the resting place, not from
    // where the sprite is now, because the coin display is laid out against the landed title.
    if (Sprite* title = Sprite::create("pic_tittle_shop.png")) {
        title->setPosition(Vec2(W / 2, bgPos.y + 476 + H / 2));
        addChild(title, 6);
        titleTop += title->getContentSize().height / 2;
        title->runAction(EaseBounceOut::create(MoveBy::create(0.8f, Vec2(0, -H / 2))));
    }

    // The coin balance springs up after the title has landed, 520 above the background's
    // centre or on the title when the title is taller.
    if (Sprite* coins = Sprite::create("tip_coinshow_shop.png")) {
        coins->setAnchorPoint(Vec2(1, 0));
        // The title wins once it is more than 80 high: a height of 100 gives 476 + 50 + 4 = 530
        // above the background's centre instead of 520, while a height of 60 gives 510 and the 520
        // stays.
        coins->setPosition(Vec2(W * 0.36f, std::max(bgPos.y + 520, titleTop + 4)));
        coins->setScale(0);
        addChild(coins, 1);
        // The delay equals the title's 0.8 s drop; change one and the other has to follow.
        coins->runAction(
            Sequence::create(DelayTime::create(0.8f), EaseElasticOut::create(ScaleTo::create(0.8f, 1.0f))));
        const Size cs = coins->getContentSize();
        _coinLabel = Label::createWithBMFont("font_shop_gold_num.fnt", number(save()->loadInt(SaveId::kCoins)));
        if (_coinLabel) {
            _coinLabel->setPosition(Vec2(cs.width * 0.54f, cs.height / 2));
            _coinLabel->setScale(0.8f);
            _coinLabel->setColor(Color3B(139, 76, 3));
            coins->addChild(_coinLabel);
        }
    }

    _coinTab = addButton("btn_sellitems.png", "btn_sellitems.png", "btn_sellitems_s.png",
                         Vec2(W * 0.68f, bgPos.y + 360), menu_selector(ShopLayer::btnListener), kCoinTab, this);

    // The view is 730 high and a row 146, so exactly five rows fit. The goods are still empty at
    // this point.
    _table = addTopDownTable(this, Size(580, 730), Vec2((W - 580) / 2, H / 2 - 476), 1);

    showGoods(kCoinPricedTab);
    // The panel leaves init at scale 0 and stays invisible until something scales it up.
    setScale(0);
    playEffect(1021);
    playEffect(1018);
    return true;
}

// Tab 2 selects the entries with props_way 1. The old goods are cleared first, so calling this
// again for the same tab rebuilds the list without doubling it, and the reload at the end gives
// the buy buttons tags that match the new order.
void ShopLayer::showGoods(int tab) {
    _currentTab = tab;
    _goods.clear();
    for (const _JsonMallItem& e : config()->mallTable)
        if (e.props_way == tab - 1) _goods.push_back(e);
    // Unstable on purpose: entries of equal order have no fixed place.
    std::sort(_goods.begin(), _goods.end(),
              [](const _JsonMallItem& a, const _JsonMallItem& b) { return a.order < b.order; });
    reloadData();
}

void ShopLayer::reloadData() {
    if (_table) _table->reloadData();
}

Size ShopLayer::tableCellSizeForIndex(TableView*, ssize_t) { return _cellSize; }

ssize_t ShopLayer::numberOfCellsInTableView(TableView*) { return static_cast<ssize_t>(_goods.size()); }

// Fills one cell from the goods row. A row outside the list, or a card picture that cannot be
// loaded, leaves the cell empty with no buy button; any other missing piece only drops itself.
void ShopLayer::addToCell(TableViewCell* cell, ssize_t row) {
    if (row < 0 || row >= static_cast<ssize_t>(_goods.size())) return;
    const _JsonMallItem& e = _goods[static_cast<size_t>(row)];
    Sprite* card = Sprite::create("bg_item_shop.png");
    if (!card) return;
    card->setPosition(Vec2(_cellSize.width / 2, _cellSize.height / 2 - 10));
    cell->addChild(card);
    const Size c = card->getContentSize();

    Rect iconBox(c.width * 0.1f, c.height * 0.32f, c.width * 0.08f, 0);
    if (Sprite* icon = Sprite::create(config()->getItemIcon(e.tag))) {
        icon->setPosition(Vec2(c.width * 0.1f, c.height * 0.58f));
        card->addChild(icon);
        iconBox = icon->getBoundingBox();
    }
    // The owned count is a badge inside the icon's lower right corner: on the icon, clear of
    // the description beside it and of the sale ribbon of the card below.
    if (Label* owned = outlinedNumber(number(save()->loadInt(config()->getItemSaveID(e.tag))), 28)) {
        owned->setAnchorPoint(Vec2(1, 0));
        owned->setPosition(Vec2(iconBox.getMaxX() - kBadgeInset, iconBox.getMinY() + kBadgeInset));
        owned->setName("owned");
        card->addChild(owned);
    }
    if (Label* name = Label::createWithTTF(config()->getTranslation(e.name), "changcheng.ttf", 32)) {
        name->setAnchorPoint(Vec2(0, 0.5f));
        name->setPosition(Vec2(c.width * 0.22f, c.height * 0.8f));
        name->setColor(Color3B(132, 85, 4));
        card->addChild(name);
    }
    if (Label* desc = Label::createWithTTF(config()->getTranslation(e.desc2), "changcheng.ttf", 28)) {
        desc->setAnchorPoint(Vec2(0, 0.5f));
        desc->setPosition(Vec2(c.width * 0.22f, c.height * 0.33f));
        desc->setColor(Color3B(55, 55, 55));
        card->addChild(desc);
    }

    // Two sprites from one picture, because the item takes a separate node for each state and a
    // node can have only one parent.
    Sprite* normal = Sprite::create("btn_buyitem.png");
    Sprite* pressed = Sprite::create("btn_buyitem.png");
    if (normal) {
        auto* buy = MenuItemSprite::create(normal, pressed, this, menu_selector(ShopLayer::btnBuyListener));
        // Inside the card's top right corner.
        const Size bsz = buy->getContentSize();
        // The position is that of the button's centre, hence the half sizes. On a card 560 by 130,
        // a button of 150 by 60 lands at (475, 90), which leaves 10 free at the top and the right.
        buy->setPosition(Vec2(c.width - kBuyInset - bsz.width / 2, c.height - kBuyInset - bsz.height / 2));
        // btnBuyListener reads this tag back as an index into the goods.
        buy->setTag(static_cast<int>(row));
        const Size b = buy->getContentSize();
        if (Sprite* coin = Sprite::create("tip_gold_game.png")) {
            coin->setPosition(Vec2(b.width * 0.3f, b.height * 0.5f));
            buy->addChild(coin, 1);
        }
        if (Label* price = Label::createWithTTF(number(e.price), "citydbol.ttf", 32)) {
            price->setPosition(Vec2(b.width * 0.7f, b.height * 0.56f));
            price->setTextColor(Color4B::WHITE);
            buy->addChild(price, 1);
        }
        Menu* menu = Menu::create();
        // With the menu at the card's origin, the button's position counts in card coordinates.
        menu->setPosition(Vec2::ZERO);
        menu->addChild(buy);
        card->addChild(menu, 2);
    }
    if (e.hot) {
        if (Sprite* ribbon = Sprite::create("tip_sale_shop.png")) {
            ribbon->setPosition(Vec2(c.width * 0.06f, c.height));
            card->addChild(ribbon, 3);
        }
    }
}

// Buys the entry behind the tapped button if the balance covers it. A balance equal to the price
// is enough; with less, the tap gives only the nudge and the click.
void ShopLayer::btnBuyListener(Ref* sender) {
    auto* button = dynamic_cast<Node*>(sender);
    if (!button) return;
    const int row = button->getTag();
    // The two moves cancel out, so the button ends where it began.
    button->runAction(Sequence::create(MoveBy::create(0.05f, Vec2(6, -6)), MoveBy::create(0.05f, Vec2(-6, 6))));
    if (row >= 0 && row < static_cast<int>(_goods.size())) {
        const _JsonMallItem e = _goods[static_cast<size_t>(row)];
        if (save()->loadInt(SaveId::kCoins) >= e.price) {
            // Payment and goods go through before the label and the table are refreshed, since
            // both read their numbers from the save.
            IAPHelper::GetInstance()->consumeCoin(e.price);
            IAPHelper::GetInstance()->gainItem(e.tag, e.num);
            if (_coinLabel) {
                _coinLabel->setString(number(save()->loadInt(SaveId::kCoins)));
                // The pulse must end at 0.8, the scale init gave the label; ending at 1 would
                // leave the balance larger after the first purchase.
                _coinLabel->runAction(Sequence::create(ScaleTo::create(0.05f, 1.1f), ScaleTo::create(0.05f, 0.8f)));
            }
            // The floating mark reads "+1" whatever the entry grants.
            if (Label* plus = outlinedNumber("+1", 28)) {
                // Each row lies one cell height lower: row 0 puts the mark at 180 above the
                // screen's middle, row 2 at 180 - 292 = -112, below it.
                plus->setPosition(Vec2(_winSize.width * 0.26f,
                                       _winSize.height / 2 + 180 - static_cast<float>(row) * _cellSize.height));
                plus->setOpacity(0);
                plus->setName("plus_one");
                // The mark is a child of the panel, not of the cell, so the reload below does not
                // take it away. It starts transparent and removes itself after 0.2 + 0.8 + 0.2 =
                // 1.2 s.
                addChild(plus, 20);
                plus->runAction(Sequence::create(FadeIn::create(0.2f), MoveBy::create(0.8f, Vec2(0, 50)),
                                                 FadeOut::create(0.2f), RemoveSelf::create()));
            }
            // The sender's cell is rebuilt here; the menu keeps itself and the item alive
            // until the activation returns.
            reloadData();
        }
    }
    playEffect(1000);
}

void ShopLayer::btnListener(Ref* sender) {
    auto* item = dynamic_cast<Node*>(sender);
    // A sender that is no node counts as tag 0, which matches neither button: it clicks and does
    // nothing else.
    const int tag = item ? item->getTag() : 0;
    playEffect(1000);
    if (tag == kClose) {
        getEventDispatcher()->dispatchCustomEvent("SHOP_CLOSE");
        close(sender);
    } else if (tag == kCoinTab) {
        if (_coinTab) _coinTab->setEnabled(false);
        showGoods(kCoinPricedTab);
    }
}
