/*
 * Builds the achievements panel from the configuration's achievement list and the save records,
 * and pays out completed tiers. initAchievement lays out the widgets once and then sorts;
 * sortAchievement reorders the shared list and calls reloadPage, which turns the current tab into
 * a list of indices that addToCell reads when the table asks for a row. Both collecting handlers
 * save the new tier count before they reload and sort again, because status is recomputed from the
 * save records and not stored. An index into the list, in _pageRows or a button tag, holds only
 * until the next sort.
 */
#include "panels/AchievementLayer.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "bridge/AudioHelper.h"
#include "config/ConfigHelper.h"
#include "engine/actions/Actions.h"
#include "engine/base/StringFormat.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/ProgressTimer.h"
#include "engine/nodes/Sprite.h"
#include "persist/IAPHelper.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

using namespace engine;

namespace {

// Collect-all's centre from the right edge, and its scale: small enough to stay clear of the
// close button above it.
constexpr float kCollectAllInset = 110;
constexpr float kCollectAllScale = 0.8f;

// Texts longer than their slot (English names are) are scaled down to it, never up.
void shrinkToWidth(Label* label, float width) {
    // A null label counts as width 0 and is left alone. A label 400 wide in a 252 slot gets scale
    // 252 / 400 = 0.63.
    const float w = label ? label->getContentSize().width : 0;
    if (w > width && width > 0) label->setScale(width / w);
}

SaveHelper* save() { return Singleton<SaveHelper>::GetInstance(); }
ConfigHelper* config() { return Singleton<ConfigHelper>::GetInstance(); }
void playEffect(int id) { Singleton<AudioHelper>::GetInstance()->playEffect(id); }

// Tiers collected; a hand-edited negative count reads as none collected.
int collectedTiers(const _JsonAchievementItem& a) { return std::max(0, save()->loadAchiLevel(a.achievement_id)); }

int tierCount(const _JsonAchievementItem& a) { return static_cast<int>(a.content.size()); }

// A level achievement (category 1..3) of a level that is still locked.
bool levelLocked(const _JsonAchievementItem& a) {
    // Level 0 is the general category and is never locked. Level 2 is locked while the record at
    // kUnlockedBase + 2 is 0 or less.
    return a.level % 10 != 0 && save()->loadInt(SaveId::kUnlockedBase + a.level) <= 0;
}

}  // namespace

AchievementLayer* AchievementLayer::create() {
    AchievementLayer* p = createAutoreleased(new AchievementLayer());
    if (p) {
        p->initAchievement();
    }
    return p;
}

int AchievementLayer::getAchievementStatus(const _JsonAchievementItem& a) {
    const int n = tierCount(a);
    const int t = collectedTiers(a);
    // With targets 10, 50, 100 and one tier collected, progress 60 gives 0 and progress 40 gives
    // 1; three collected give 2. Both comparisons of t with n must come first, since content[t]
    // exists only for t < n. An achievement without tiers has t == n == 0 at the start and so
    // reads as finished.
    if (t == n) return 2;
    if (t > n) return 1;
    return save()->loadAchi(a.achievement_id) >= a.content[static_cast<size_t>(t)].target ? 0 : 1;
}

// Lays out the panel from the background outwards: bgTop, the background's top edge, positions the
// title, the collect-all button, the coin display and the tabs. The table must exist before
// sortAchievement fills it, and the badges come after that call, since its reloadPage only removes
// them. The layer itself starts at scale 0 and is not scaled up here.
void AchievementLayer::initAchievement() {
    setScale(0);
    _winSize = Director::getInstance()->getWinSize();
    const float W = _winSize.width, H = _winSize.height;

    const Vec2 bgPos(W / 2, H / 2 - 80);
    float bgTop = bgPos.y;
    if (Sprite* bg = addSpriteSingle("bg_acheve.png", bgPos, -1, 0)) bgTop += bg->getContentSize().height / 2;

    // 0.9 of a 1280-point screen's height, kept at the same distance from the centre on other
    // screens (the panel is laid out about the centre).
    addButtonFore("btn_close_setting.png", "btn_close_setting.png", Vec2(W - 58, H / 2 + 0.4f * 1280),
                  menu_selector(AchievementLayer::btnListener), kClose, this);

    // The title drops half a screen into place, 20 points above the background. Collect-all
    // lands right of it (centred kCollectAllInset from the right edge), so a wide ribbon
    // moves left rather than run under the button.
    float titleTop = bgTop + 20;
    // Starts H / 2 above its resting place; the MoveBy below covers the same H / 2, so the two
    // must change together.
    if (Sprite* title = addSpriteSingle("pic_tittle_achevement.png", Vec2(W / 2, bgTop + 20 + H / 2), -1, 6)) {
        const Size ts = title->getContentSize();
        // Made only to measure the button's width; it is never added to the layer.
        Sprite* probe = makeSprite("btn_getalljl_rank.png");
        const float collectLeft =
            W - kCollectAllInset - (probe ? kCollectAllScale * probe->getContentSize().width / 2 : 0);
        // With W 720, a button image 150 wide and a title 400 wide, collectLeft is 720 - 110 - 60
        // = 550 and the title's centre is min(360, 550 - 4 - 200) = 346. The 4 is the gap between
        // them.
        title->setPositionX(std::min(W / 2, collectLeft - 4 - ts.width / 2));
        titleTop += ts.height / 2;
        title->runAction(EaseBounceOut::create(MoveBy::create(0.8f, Vec2(0, -H / 2))));
    }

    // Collect-all waits out of sight above the panel and only drops in when there is
    // something to collect. It lands on the background's top edge right of the title, in
    // the fore menu so that the title's ribbon cannot cover it.
    _collectAll =
        addButtonFore("btn_getalljl_rank.png", "btn_getalljl_rank.png", Vec2(W - kCollectAllInset, bgTop + H / 2),
                      menu_selector(AchievementLayer::btnListener), kCollectAll, this);
    if (_collectAll) {
        // Anchored at the bottom edge, so that the drop of H / 2 ends with that edge at bgTop
        // whatever the image's height.
        _collectAll->setAnchorPoint(Vec2(0.5f, 0));
        _collectAll->setScale(kCollectAllScale);
        // The delay of 1.2 s lets the title's 0.8 s drop finish first. After landing the button is
        // tilted to 355 degrees and swings back to 0.
        if (config()->getAchievementNew())
            _collectAll->runAction(
                Sequence::create(DelayTime::create(1.2f), EaseSineIn::create(MoveBy::create(0.4f, Vec2(0, -H / 2))),
                                 CallFunc::create([] { playEffect(1024); }), RotateTo::create(0.05f, 355),
                                 EaseElasticOut::create(RotateTo::create(0.6f, 0)), nullptr));
    }

    // The coin display sits 58 above the background, or on the title when the title is taller.
    if (Sprite* coins =
            addSpriteSingle("tip_coinshow_shop.png", Vec2(W * 0.36f, std::max(bgTop + 58, titleTop + 4)), -1, 1)) {
        coins->setAnchorPoint(Vec2(1, 0));
        coins->setScale(0);
        coins->runAction(Sequence::create(DelayTime::create(0.8f), CallFunc::create([] { playEffect(1023); }),
                                          EaseElasticOut::create(ScaleTo::create(0.8f, 1.0f)), nullptr));
        const Size cs = coins->getContentSize();
        _coinLabel = Label::createWithBMFont("font_shop_gold_num.fnt", "0");
        if (_coinLabel) {
            _coinLabel->setPosition(Vec2(cs.width * 0.54f, cs.height / 2));
            _coinLabel->setScale(0.8f);
            _coinLabel->setColor(Color3B(139, 76, 3));
            coins->addChild(_coinLabel);
        }
        updateCoinLabel();
    }

    // Tab i sits 100 points below the one before and carries tag kFirstTab + i, which btnListener
    // turns back into a tab number.
    for (int i = 0; i < kTabs; ++i) {
        MenuItemSprite* tab = addButton("btn_tab_rank.png", "btn_tab_rank.png", "btn_tab_rank_0.png",
                                        Vec2(W * 0.11f, bgTop - 90 - 100.0f * i),
                                        menu_selector(AchievementLayer::btnListener), kFirstTab + i, this);
        _tabs[i] = tab;
        if (!tab) continue;
        std::string text;
        if (i == 0)
            text = config()->getTranslation("normal_achievement");
        else if (static_cast<size_t>(i) <= config()->levelTable.size())
            text = config()->getTranslation(config()->levelTable[static_cast<size_t>(i - 1)].level_name);
        if (Label* l = Label::createWithTTF(text, "changcheng.ttf", 28)) {
            const Size ts = tab->getContentSize();
            l->setPosition(Vec2(ts.width * 0.46f, ts.height / 2));
            shrinkToWidth(l, ts.width * 0.92f - 12);
            tab->addChild(l, 1);
        }
        // _currentTab counts from 1. The open tab is disabled, which shows its third image and
        // stops further presses.
        tab->setEnabled(i + 1 != _currentTab);
    }

    _table = addTopDownTable(this, Size(530, 872), Vec2((W - 540) / 2 + 32, bgPos.y - 434), 1);

    sortAchievement();

    // Badges on the tabs that hold something to collect; reloadPage takes them away again.
    bool marked[kTabs] = {};
    // Levels outside 0..3 have no tab and must not index the array.
    for (const _JsonAchievementItem& a : config()->achievementTable)
        if (a.level >= 0 && a.level < kTabs && getAchievementStatus(a) == 0) marked[a.level] = true;
    for (int i = 0; i < kTabs; ++i)
        if (marked[i] && _tabs[i])
            if (Sprite* badge = makeSprite("tip_new.png")) {
                badge->setPosition(Vec2(154, 80));
                _tabs[i]->addChild(badge, 1, kBadgeTag);
            }

    playEffect(1021);
    playEffect(1018);
}

void AchievementLayer::updateCoinLabel() {
    if (_coinLabel) _coinLabel->setString(formatString("%d", save()->loadInt(SaveId::kCoins)));
}

void AchievementLayer::sortAchievement() {
    // Status is read from the save records at each comparison, so the records must not change
    // during the sort.
    std::vector<_JsonAchievementItem>& list = config()->achievementTable;
    // Unstable on purpose: achievements of equal status have no fixed order.
    std::sort(list.begin(), list.end(), [](const _JsonAchievementItem& a, const _JsonAchievementItem& b) {
        return getAchievementStatus(a) < getAchievementStatus(b);
    });
    // The rows hold indices into the list just reordered and would otherwise show the wrong
    // achievements.
    reloadPage();
}

// Rebuilds the rows of the current tab and drops the badges of tabs with nothing left to collect.
// Badges are only removed here, never added. Callers that want to keep the scroll position save
// the table's offset before the call and set it again after.
void AchievementLayer::reloadPage() {
    _pageRows.clear();
    bool marked[kTabs] = {};
    const std::vector<_JsonAchievementItem>& list = config()->achievementTable;
    for (size_t i = 0; i < list.size(); ++i) {
        const _JsonAchievementItem& a = list[i];
        // Tab 1 shows level 0, tab 2 level 1, and so on.
        if (a.level == _currentTab - 1) _pageRows.push_back(static_cast<int>(i));
        if (a.level >= 0 && a.level < kTabs && collectedTiers(a) < kMaxShownTier && getAchievementStatus(a) == 0)
            marked[a.level] = true;
    }
    for (int i = 0; i < kTabs; ++i)
        if (!marked[i] && _tabs[i]) _tabs[i]->removeChildByTag(kBadgeTag, true);
    if (_table) _table->reloadData();
}

Size AchievementLayer::tableCellSizeForIndex(TableView*, ssize_t) { return _cellSize; }

ssize_t AchievementLayer::numberOfCellsInTableView(TableView*) { return static_cast<ssize_t>(_pageRows.size()); }

// Fills one row of the table. The row goes through _pageRows to an index into the achievement
// list; a row or index out of range leaves the cell empty. Status, tiers and progress are read
// afresh from the save records, so reloading the table is enough to show a change.
void AchievementLayer::addToCell(TableViewCell* cell, ssize_t row) {
    if (row < 0 || row >= static_cast<ssize_t>(_pageRows.size())) return;
    const int index = _pageRows[static_cast<size_t>(row)];
    const std::vector<_JsonAchievementItem>& list = config()->achievementTable;
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return;
    const _JsonAchievementItem& a = list[static_cast<size_t>(index)];
    const int status = getAchievementStatus(a);
    const int t = collectedTiers(a);
    const int n = tierCount(a);
    const int p = save()->loadAchi(a.achievement_id);
    // The tier shown: the next one, or the last one once all are collected. An
    // achievement without tiers shows no reward and no target.
    const _JsonAchievementRewardItem* shown = n > 0 ? &a.content[static_cast<size_t>(std::min(t, n - 1))] : nullptr;
    const bool lit = status != 1;

    if (Label* name = Label::createWithTTF(config()->getTranslation(a.name), "changcheng.ttf", 40)) {
        name->setAnchorPoint(Vec2(0, 0.5f));
        // Clear of the status icon (64 wide, centred at x 60).
        name->setPosition(Vec2(98, 140));
        name->setColor(lit ? Color3B(238, 84, 100) : Color3B(100, 100, 100));
        name->setName("name");
        shrinkToWidth(name, 252);  // up to the reward button (160 wide, centred at x 440)
        cell->addChild(name);
    }
    if (Label* desc = Label::createWithTTF(config()->getTranslation(a.desc), "changcheng.ttf", 24)) {
        desc->setMaxLineWidth(420);
        desc->setAnchorPoint(Vec2(0, 0.5f));
        desc->setPosition(Vec2(88, 80));
        desc->setColor(Color3B(101, 101, 101));
        cell->addChild(desc);
    }
    if (Sprite* icon = makeSprite(lit ? "pic_get.png" : "pic_get_0.png")) {
        icon->setPosition(Vec2(60, 140));
        icon->setName("status");
        cell->addChild(icon);
    }

    if (t < kMaxShownTier && shown) {
        Sprite* normal = makeSprite("tip_gold_acheve.png");
        Sprite* pressed = makeSprite("tip_gold_acheve.png");
        Sprite* disabled = makeSprite("tip_gold_acheve_0.png");
        if (normal && pressed) {
            pressed->setScale(0.98f);
            auto* button =
                MenuItemSprite::create(normal, pressed, disabled, this, menu_selector(AchievementLayer::rewardClick));
            button->setPosition(Vec2(440, 140));
            button->setName("reward");
            Label* amount = Label::createWithTTF(formatString("+%d", shown->num), "citydbol.ttf", 28);
            if (amount) {
                amount->setPosition(Vec2(86, 28));
                amount->setColor(Color3B(155, 104, 10));
                button->addChild(amount, 1);
            }
            if (status == 0) {
                // rewardClick uses the tag as the list index. It is valid until the next sort,
                // after which the rows are rebuilt.
                button->setTag(index);
            } else if (status == 2) {
                button->setTag(-1);
                button->setVisible(false);
                button->setEnabled(false);
            } else {
                button->setTag(-1);
                button->setEnabled(false);
                if (amount) amount->setColor(Color3B::WHITE);
            }
            Menu* menu = Menu::create();
            menu->setPosition(Vec2::ZERO);
            menu->addChild(button);
            cell->addChild(menu, 2);
        }
    }

    // A locked level shows the lock in place of the counter and the bar.
    if (levelLocked(a)) {
        if (Sprite* lock = makeSprite("tip_needunlock_acheve.png")) {
            lock->setPosition(Vec2(174, 30));
            lock->setName("locked");
            cell->addChild(lock);
        }
    } else {
        const int g = shown ? shown->target : 0;
        std::string text;
        if (t >= kMaxShownTier) {
            text = formatString("%d", p);
        } else {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%d/%d", p, g);
            text = buf;
        }
        if (Label* progress = Label::createWithTTF(text, "citydbol.ttf", 28)) {
            progress->setAnchorPoint(Vec2(0, 0.5f));
            progress->setPosition(Vec2(360, 32));
            progress->setColor(Color3B(94, 157, 236));
            progress->setName("progress");
            cell->addChild(progress);
        }
        if (Sprite* back = makeSprite("ldline_ach.png")) {
            back->setPosition(Vec2(216, 30));
            cell->addChild(back);
        }
        if (Sprite* fill = makeSprite("ldline_ach_ok.png")) {
            ProgressTimer* bar = ProgressTimer::create(fill);
            bar->setType(ProgressTimer::Type::BAR);
            bar->setMidpoint(Vec2(0, 0.5f));
            bar->setBarChangeRate(Vec2(1, 0));
            bar->setPercentage(0);
            bar->setPosition(Vec2(216, 30));
            bar->setName("bar");
            cell->addChild(bar, 10);
            // A target of 0 or less counts as reached; the product is widened so that large
            // progress values cannot overflow.
            float percent = 100;
            // Progress 37 of 50 gives 74; 60 of 50 gives 120 and is cut to 100. The division drops
            // the fraction, so 1 of 3 shows 33.
            if (g > 0) percent = static_cast<float>(std::min<long long>(100, static_cast<long long>(p) * 100 / g));
            if (percent < 0) percent = 0;
            bar->runAction(ProgressTo::create(1.0f, percent));
        }
    }

    if (Sprite* line = makeSprite("line_huodong.png")) {
        line->setPosition(Vec2(270, 2));
        cell->addChild(line);
    }
}

// Stopping the actions matters: the button may still be waiting in its 1.2 s delay and would
// otherwise go on to drop and play its sound.
void AchievementLayer::hideCollectAll() {
    if (!_collectAll) return;
    _collectAll->stopAllActions();
    _collectAll->setVisible(false);
    _collectAll->setEnabled(false);
}

// Pays the next tier of the achievement whose list index is the button's tag. The tag -1 of a
// disabled button fails the range check below.
void AchievementLayer::rewardClick(Ref* sender) {
    auto* node = dynamic_cast<Node*>(sender);
    if (!node) return;
    const int i = node->getTag();
    std::vector<_JsonAchievementItem>& list = config()->achievementTable;
    if (i < 0 || static_cast<size_t>(i) >= list.size()) return;
    const _JsonAchievementItem& a = list[static_cast<size_t>(i)];
    // Only a tier that is ready now is paid, so a stale button can never pay twice or read
    // past the last tier.
    if (getAchievementStatus(a) != 0) return;
    const int t = collectedTiers(a);
    // Copied, since the sort at the end moves the list's elements; the reference a must not be
    // used after it.
    const _JsonAchievementRewardItem r = a.content[static_cast<size_t>(t)];

    // The reward is paid in what the pop-up shows.
    IAPHelper::GetInstance()->applyReward(r.reward, r.num);
    updateCoinLabel();
    // Must come before reloadPage, which works out the status from the saved count.
    save()->saveAchiLevel(a.achievement_id, t + 1);

    // The table is reloaded twice, here and inside sortAchievement; the offset is put back after
    // both so that the list does not jump.
    const Vec2 offset = _table ? _table->getContentOffset() : Vec2::ZERO;
    reloadPage();
    if (_table) _table->setContentOffset(offset);

    if (PopLayer* popup = PopLayer::createWithRewards("bg_pop.png", RewardList{{r.reward, r.num}}))
        addChild(popup, kPopupZ);
    if (!config()->getAchievementNew()) hideCollectAll();
    sortAchievement();
    if (_table) _table->setContentOffset(offset);
}

// Collects over the whole list, not just the open tab, and several tiers of one achievement in a
// row: with targets 10, 50, 100, nothing collected and progress 60, it pays the first two and
// stops at 100. The pop-up then shows one sum.
void AchievementLayer::rewardAllClick(Ref*) {
    int total = 0;
    for (const _JsonAchievementItem& a : config()->achievementTable) {
        const int n = tierCount(a);
        int t = collectedTiers(a);
        const int p = save()->loadAchi(a.achievement_id);
        while (t < n && p >= a.content[static_cast<size_t>(t)].target) {
            const int amount = a.content[static_cast<size_t>(t)].num;
            total += amount;
            IAPHelper::GetInstance()->applyReward("xingyunbi", amount);
            ++t;
            // Saved tier by tier, right after the payment, so the count on record matches what has
            // been paid.
            save()->saveAchiLevel(a.achievement_id, t);
        }
    }
    updateCoinLabel();
    const Vec2 offset = _table ? _table->getContentOffset() : Vec2::ZERO;
    reloadPage();
    if (_table) _table->setContentOffset(offset);
    if (PopLayer* popup = PopLayer::createWithRewards("bg_pop.png", RewardList{{"xingyunbi", total}}))
        addChild(popup, kPopupZ);
    hideCollectAll();
    sortAchievement();
    if (_table) _table->setContentOffset(offset);
}

// Handles the close, collect-all and tab buttons, told apart by tag. An unknown tag only plays the
// click.
void AchievementLayer::btnListener(Ref* sender) {
    auto* item = dynamic_cast<MenuItem*>(sender);
    if (!item) return;
    playEffect(1000);
    const int tag = item->getTag();
    if (tag == kClose) {
        // Sent before close(), so listeners hear of it before the panel starts to go.
        if (Scene* running = Director::getInstance()->getRunningScene())
            running->getEventDispatcher()->dispatchCustomEvent("ACHIEVEMENT_CLOSE");
        close();
    } else if (tag == kCollectAll) {
        rewardAllClick(sender);
    } else if (tag >= kFirstTab && tag < kFirstTab + kTabs) {
        // Tag 12 gives 12 - 9 = 3, the third tab.
        _currentTab = tag - (kFirstTab - 1);
        for (int i = 0; i < kTabs; ++i)
            if (_tabs[i]) _tabs[i]->setEnabled(i + 1 != _currentTab);
        reloadPage();
    }
}
