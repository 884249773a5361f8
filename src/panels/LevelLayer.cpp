/*
 * Shows one level at a time on a full-screen page and leads from there to a game, the leaderboard
 * or the shop. init builds the parts that pages share but does not fill a page; showLevels does
 * that for currentPage from the config tables and saved progress. Swipes and arrows change
 * currentPage, then changePage folds the page away, drops its nodes and runs showLevels again.
 * pageReady stays false during that turn, which holds back further swipes and arrows. A locked
 * page gets a lock card and an unlock price, an unlocked one two daily tasks and the net toggle.
 */
#include "panels/LevelLayer.h"

#include <json/json.h>

#include <algorithm>
#include <cstdio>

#include "bridge/AudioHelper.h"
#include "bridge/LuaBridge.h"
#include "config/ConfigHelper.h"
#include "engine/actions/Actions.h"
#include "engine/base/StringFormat.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListener.h"
#include "engine/core/Scene.h"
#include "engine/core/Touch.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/Sprite.h"
#include "panels/MenuScene.h"
#include "panels/PopLayer.h"
#include "panels/ShopLayer.h"
#include "panels/TutorialHelper.h"
#include "persist/IAPHelper.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/HelloWorld.h"

using namespace engine;

// Set from outside. It takes the current level and returns the board node for the rank button;
// while it is empty, that button only plays the click sound.
std::function<Node*(int)> LevelLayer::leaderboardFactory;

namespace {

// Tags the reward icon on a collect button, so that dailyRewardCollect can find and remove it once
// the reward is taken.
constexpr int kIconTag = 128;
// The panel drawn on the full-screen page picture: its top edge lies this far under the
// picture's top, and its face starts this far from the picture's left edge.
constexpr float kFrameTop = 150;
constexpr float kFaceLeft = 44;
// Tags the amount label on a collect button; dailyRewardCollect looks it up to swap the amount for
// the "taken" text.
constexpr int kCollectLabelTag = 129;
const Color3B kInk(72, 91, 114);
const Color4B kNumberInk(59, 74, 93, 255);

SaveHelper* save() { return Singleton<SaveHelper>::GetInstance(); }
ConfigHelper* config() { return Singleton<ConfigHelper>::GetInstance(); }
void effect(int id) { Singleton<AudioHelper>::GetInstance()->playEffect(id); }

// Translations are data: a number goes into their first "%d" by text replacement, never
// through printf, so a stray conversion in a text file cannot read past the arguments.
std::string withNumber(const std::string& format, int n) {
    // Only the first "%d" is replaced, and a text without one comes back unchanged. With n = 30,
    // "Clear %d rows" becomes "Clear 30 rows"; the + 2 steps over the two characters of the
    // conversion.
    const size_t at = format.find("%d");
    if (at == std::string::npos) return format;
    return format.substr(0, at) + std::to_string(n) + format.substr(at + 2);
}

// Swaps the pictures of all three button states together, so a button that changes its meaning
// (start or unlock, net on or off) never shows an old picture when pressed or disabled. Each state
// needs a sprite of its own, because a node can have only one parent.
void setImages(MenuItemSprite* item, const std::string& image) {
    if (!item) return;
    item->setNormalImage(PopLayer::makePicture(image));
    Sprite* pressed = PopLayer::makePicture(image);
    pressed->setScale(0.98f);
    item->setSelectedImage(pressed);
    item->setDisabledImage(PopLayer::makePicture(image));
}

MenuItemSprite* makeItem(const std::string& image, const ccMenuCallback& cb) {
    Sprite* pressed = PopLayer::makePicture(image);
    pressed->setScale(0.98f);
    MenuItemSprite* item =
        MenuItemSprite::create(PopLayer::makePicture(image), pressed, PopLayer::makePicture(image), cb);
    // Lets the item's opacity reach its pictures and child labels. Without it, setting the item to
    // 0 and fading it in later would leave the children unaffected.
    item->setCascadeOpacityEnabled(true);
    return item;
}

// Levels count from 1 and the table from 0, so level 1 reads entry 0. The result points into the
// config's own table and must not be freed; a level outside the table gives null, which callers
// have to check.
const _JsonLevelItem* levelRecord(int level) {
    const auto& t = config()->levelTable;
    if (level < 1 || level > static_cast<int>(t.size())) return nullptr;
    return &t[static_cast<size_t>(level - 1)];
}

}  // namespace

LevelLayer* LevelLayer::create() { return createAutoreleased(new LevelLayer()); }

// Falls back to a blank label when the font cannot be loaded, since callers use the result without
// a null check.
Label* LevelLayer::label(const std::string& text, float size, const Color3B& colour) {
    Label* l = Label::createWithTTF(text, "changcheng.ttf", size);
    if (!l) l = Label::create();
    l->setTextColor(Color4B(colour.r, colour.g, colour.b, 255));
    return l;
}

bool LevelLayer::init() {
    if (!Layer::init()) return false;
    win = Director::getInstance()->getWinSize();
    const float W = win.width, H = win.height;
    // Opens by stretching horizontally; on a short screen the page settles smaller.
    setScaleX(0);
    setScaleY(PopLayer::fitScale());

    background = PopLayer::makePicture("bg_select.png");
    background->setPosition(W / 2, H / 2);
    addChild(background, 0);
    // The centre height and unscaled size of the page picture are kept because later layout is
    // worked out from them. changePage scales the picture, but that alters neither value.
    bgY = background->getPositionY();
    bgSize = background->getContentSize();

    auto cb = [this](Ref* sender) { menuListener(sender); };
    btnClose = makeItem("btn_close.png", cb);
    btnClose->setTag(kClose);
    btnClose->setPosition(W * 0.9f, H * 0.9f);
    btnLeft = makeItem("btn_left_select.png", cb);
    btnLeft->setTag(kLeft);
    btnLeft->setPosition(W * 0.04f, H / 2);
    btnLeft->setVisible(false);
    btnRight = makeItem("btn_right_select.png", cb);
    btnRight->setTag(kRight);
    btnRight->setPosition(W * 0.96f, H / 2);
    for (MenuItemSprite* arrow : {btnLeft, btnRight}) {
        const float x = arrow->getPositionX(), y = arrow->getPositionY();
        // Each arrow swings 6 points to either side of its place, starting outwards. With W = 720
        // the left arrow sits at 28.8 and moves between 22.8 and 34.8, one second per leg. The
        // targets are absolute, so the arrow does not drift over time.
        const float out = arrow == btnLeft ? -6.0f : 6.0f;
        arrow->runAction(RepeatForever::create(
            Sequence::create(MoveTo::create(1, Vec2(x + out, y)), MoveTo::create(1, Vec2(x - out, y)), nullptr)));
    }
    btnRank = makeItem("btn_rank_select.png", cb);
    btnRank->setTag(kRank);
    btnRank->setPosition(W * 0.74f, bgY + 360);
    // Rank, start and net buttons begin transparent; the entry step at the end of showLevels fades
    // them in once the page has opened.
    btnRank->setOpacity(0);
    btnStart = makeItem("btn_startgame.png", cb);
    btnStart->setTag(kStart);
    btnStart->setPosition(W / 2, bgY - 340);
    btnStart->setOpacity(0);
    btnNet = makeItem("tip_unnet_select.png", cb);
    btnNet->setTag(kNet);
    btnNet->setPosition(W * 0.16f, bgY - 254);
    btnNet->setOpacity(0);

    // Net toggle: "net" text, then the price (a coin and 5) or the owned count.
    const Size nb = btnNet->getContentSize();
    Label* netText = label(config()->getTranslation("wangge_desc"), 24, kInk);
    netText->setAnchorPoint(Vec2(0, 0.5f));
    netText->setPosition(40, nb.height / 2);
    btnNet->addChild(netText);
    const float tw = netText->getContentSize().width;
    netCoin = PopLayer::makePicture("tip_money_select.png");
    netCoin->setTag(10);
    netCoin->setAnchorPoint(Vec2(0, 0.5f));
    // The coin follows the translated text with a gap of a fifth of its width, so it adapts to the
    // language: a text 50 wide puts the coin at 40 + 50 + 10 = 100.
    netCoin->setPosition(40 + tw + 0.2f * tw, nb.height / 2);
    btnNet->addChild(netCoin);
    netPrice = label("5", 24, kInk);
    netPrice->setTag(11);
    netPrice->setAnchorPoint(Vec2(0, 0.5f));
    netPrice->setPosition(netCoin->getPositionX() + netCoin->getContentSize().width + 4, nb.height / 2 - 2);
    btnNet->addChild(netPrice);
    // Needs both netCoin and netPrice to exist already, and replaces the "5" set above with the
    // current state.
    refreshNetPrice();

    menu = Menu::create({btnClose, btnLeft, btnRight, btnRank, btnStart, btnNet});
    menu->setPosition(Vec2::ZERO);
    addChild(menu, 0, kMenuTag);

    unlockItem = PopLayer::makePicture("tip_money_select.png");
    unlockItem->setPosition(W * 0.36f, bgY - 254);
    unlockItem->setCascadeOpacityEnabled(true);
    unlockItem->setOpacity(0);
    addChild(unlockItem, 2);
    Label* tip = label(config()->getTranslation("unlock_tip"), 24, kInk);
    tip->setAnchorPoint(Vec2(1, 0.5f));
    tip->setPosition(-10, unlockItem->getContentSize().height / 2);
    unlockItem->addChild(tip);
    // Stays empty until showUnlockTips writes the price. On an unlocked page the old text may
    // remain, but its parent unlockItem is not faded in there.
    unlockPrice = label("", 24, kInk);
    unlockPrice->setTag(10);
    unlockPrice->setAnchorPoint(Vec2(0, 0.5f));
    unlockPrice->setPosition(40, unlockItem->getContentSize().height / 2);
    unlockItem->addChild(unlockPrice);

    maxPage = kMaxPage;
    auto* touches = EventListenerTouchOneByOne::create();
    touches->setSwallowTouches(true);
    touches->onTouchBegan = [this](Touch* t, Event*) {
        swipeStart = t->getLocationInView();
        // Claiming the touch is what makes the later move events arrive at onSwipe.
        return true;
    };
    touches->onTouchMoved = [this](Touch* t, Event*) { onSwipe(t->getLocationInView()); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(touches, this);

    // The step-2 hint drives the start button itself.
    if (Singleton<TutorialHelper>::GetInstance()->checkTutorial(2)) setMenuEnabled(false);
    return true;
}

void LevelLayer::setMenuEnabled(bool enabled) {
    if (menu) menu->setEnabled(enabled);
}

MenuItemSprite* LevelLayer::getMenuItem(int tag) const {
    return menu ? dynamic_cast<MenuItemSprite*>(menu->getChildByTag(tag)) : nullptr;
}

// The lookup mirrors how showDailyTask nests the nodes: the card holds a menu tagged 1, and the
// menu holds the button tagged with its slot. An unfinished task has no menu, so the result is
// null.
MenuItemSprite* LevelLayer::getCollectButton(int slot) const {
    Node* card = getTaskCard(slot);
    if (!card) return nullptr;
    Node* m = card->getChildByTag(1);
    return m ? dynamic_cast<MenuItemSprite*>(m->getChildByTag(slot)) : nullptr;
}

// With nets in stock the coin is hidden and the count, such as "(x3)", takes its place; with none,
// the price stands 4 points to the right of the coin. The label has to be moved in both branches,
// as either state can follow the other.
void LevelLayer::refreshNetPrice() {
    const int owned = save()->loadInt(SaveId::kNetItems);
    if (owned > 0) {
        netCoin->setVisible(false);
        netPrice->setString(formatString("(x%d)", owned));
        netPrice->setPositionX(netCoin->getPositionX());
    } else {
        netCoin->setVisible(true);
        netPrice->setString(formatString("%d", kNetPrice));
        netPrice->setPositionX(netCoin->getPositionX() + netCoin->getContentSize().width + 4);
    }
}

// Fades the letters one by one, each after its own random delay of roughly 0.2 to 0.4 s, so the
// digits appear in no fixed order.
void LevelLayer::fadeInLetters(Label* l) {
    if (!l) return;
    SaveHelper* s = save();
    for (int i = 0; i < l->getStringLength(); ++i) {
        Sprite* letter = l->getLetter(i);
        // Some characters may have no sprite, a blank for example.
        if (!letter) continue;
        letter->setOpacity(0);
        const float delay = static_cast<float>(s->getRandom(20, 40)) / 100.0f;
        letter->runAction(Sequence::create(DelayTime::create(delay), FadeIn::create(0.2f), nullptr));
    }
}

// Builds the page for currentPage and then plays its opening. Nodes of an earlier page must
// already be gone, because the member pointers are overwritten here without removing what they
// pointed to; changePage sees to that through removePageNodes.
void LevelLayer::showLevels() {
    const int L = currentPage;
    const float W = win.width;
    const _JsonLevelItem* rec = levelRecord(L);
    const bool unlocked = save()->loadInt(SaveId::kUnlockedBase + L) != 0;
    // The page picture fills the screen; the panel drawn on it starts kFrameTop points under
    // its top. The badge hides behind the panel's top edge and rises above it.
    const float frameTop = bgY + bgSize.height / 2 - kFrameTop;

    decoration = PopLayer::makePicture(formatString("pic_zs_0%d.png", L));
    decoration->setAnchorPoint(Vec2(0.5f, 0));
    // Places the badge's top 2 points under the panel edge, fully hidden behind the page picture
    // by its z order of -1. The entry step lifts it by its own height: with frameTop 900 and a
    // height of 100 it starts at 798 and ends at 898, standing on the edge.
    decoration->setPosition(W / 2, frameTop - 2 - decoration->getContentSize().height);
    addChild(decoration, -1);

    title = PopLayer::makePicture(formatString("pic_tittle_0%d_select.png", L));
    title->setAnchorPoint(Vec2(0, 0.5f));
    // Waits one screen width to the left; the entry step moves it right by the same width, so it
    // comes to rest at x = 38.
    title->setPosition(38 - W, bgY + 350);
    title->setVisible(false);
    addChild(title, 1);
    if (rec) {
        Label* name = label(config()->getTranslation(rec->level_name), 56, Color3B::WHITE);
        const Size ts = title->getContentSize();
        name->setPosition(ts.width * 0.48f, ts.height * 0.64f);
        title->addChild(name);
    }

    description = label(rec ? config()->getTranslation(rec->level_desc) : "", 28, kInk);
    description->setAnchorPoint(Vec2(0, 0.5f));
    description->setPosition(kFaceLeft, 0.836f * bgSize.height);
    description->setMaxLineWidth(bgSize.width - 2 * kFaceLeft);  // long texts wrap on the face
    background->addChild(description);

    // Row counts are stored ten keys apart per level, unlike best scores, which are one apart. The
    // unlock check reads the previous level's count with the same stride.
    const std::string rowsText = formatString("%d", save()->loadInt(SaveId::kRowsClearedBase + 10 * L));
    bestScore = label(formatString("%d", save()->loadInt(SaveId::kBestScoreBase + L)), 46, Color3B::WHITE);
    bestRows = label(rowsText, 46, Color3B::WHITE);
    int row = 0;
    for (Label* l : {bestScore, bestRows}) {
        l->setTextColor(kNumberInk);
        l->setScale(2.0f);
        l->setAnchorPoint(Vec2(0, 0.5f));
        l->setPosition(126, (row++ == 0 ? 0.48f : 0.35f) * bgSize.height);
        background->addChild(l);
    }
    rowsUnit = label(config()->getTranslation("rows_unit"), 28, Color3B(kNumberInk.r, kNumberInk.g, kNumberInk.b));
    // The unit follows the number however many digits it has.
    rowsUnit->setAnchorPoint(Vec2(0, 0.5f));
    // The content width ignores the label's scale, so it is multiplied in: digits 50 wide at scale
    // 2 put the unit at 126 + 100 + 8 = 234.
    rowsUnit->setPosition(126 + bestRows->getContentSize().width * bestRows->getScaleX() + 8, 0.374f * bgSize.height);
    background->addChild(rowsUnit);
    fadeInLetters(bestScore);
    fadeInLetters(bestRows);

    // Both branches also set the start button's picture, because the same button unlocks a locked
    // level and starts an unlocked one.
    if (!unlocked) {
        showUnlockTips();
        setImages(btnStart, "btn_unlcok_levelselect.png");
    } else {
        showDailyTask();
        setImages(btnStart, "btn_startgame.png");
    }

    // Runs after the opening stretch. It keeps the unlocked state read at the start of showLevels,
    // so the control it fades in matches the cards that were built.
    auto entry = [this, unlocked] {
        if (decoration) {
            const float h = decoration->getContentSize().height;
            // The badge rises, is stretched at once to 1.2 times its height by the zero-length
            // scale, then springs back to its normal size.
            decoration->runAction(Sequence::create(EaseExponentialOut::create(MoveBy::create(0.3f, Vec2(0, h))),
                                                   DelayTime::create(0.1f), ScaleTo::create(0, 1, 1.2f),
                                                   EaseElasticOut::create(ScaleTo::create(0.4f, 1, 1)), nullptr));
        }
        if (title) {
            title->setVisible(true);
            title->runAction(EaseQuadraticActionIn::create(MoveBy::create(0.2f, Vec2(win.width, 0))));
        }
        btnRank->runAction(FadeIn::create(0.2f));
        btnStart->runAction(FadeIn::create(0.2f));
        if (unlocked)
            btnNet->runAction(FadeIn::create(0.2f));
        else
            unlockItem->runAction(FadeIn::create(0.2f));
        // From here on swipes and arrows work again.
        pageReady = true;
    };
    // On the first opening this stretches the panel from zero width. After a page turn the panel
    // already has this scale, so the action only delays the entry step by 0.4 s.
    runAction(Sequence::create(EaseQuadraticActionIn::create(ScaleTo::create(0.4f, PopLayer::fitScale())),
                               CallFunc::create(entry), nullptr));
}

void LevelLayer::showUnlockTips() {
    const int L = currentPage;
    const _JsonLevelItem* rec = levelRecord(L);
    const int need = rec ? rec->unlock_row : 0;
    const int price = rec ? rec->unlock_coin : 0;
    // A level is unlocked by the rows cleared in the level before it, not by its own.
    const int prevRows = save()->loadInt(SaveId::kRowsClearedBase + 10 * (L - 1));

    lockCard = PopLayer::makePicture("pic_lock_select.png");
    // Where the first task card would be, but never up under the level's title.
    const float titleBottom = bgSize.height / 2 + 350 - (title ? title->getContentSize().height / 2 : 0);
    // The lower of two heights wins. With a picture 1280 high, a title 200 high and a card 100
    // high, the task slot is at 934.4 but the title ends at 890, so the card goes to 890 - 8 - 50
    // = 832.
    lockCard->setPosition(win.width / 2,
                          std::min(bgSize.height * 0.73f, titleBottom - 8 - lockCard->getContentSize().height / 2));
    background->addChild(lockCard);
    const std::string rule = config()->getTranslation(L == 2 ? "unlovk_rulvbobing" : "unlock_jingdizhiwa");
    Label* ruleText = label(withNumber(rule, need), 28, kInk);
    ruleText->setAnchorPoint(Vec2(0, 0.5f));
    ruleText->setPosition(0, -40);
    lockCard->addChild(ruleText, 2);
    Label* progress = label(formatString("%d/%d", prevRows, need), 28, kInk);
    progress->setAnchorPoint(Vec2(1, 0.5f));
    progress->setPosition(540, -40);
    lockCard->addChild(progress, 2);
    // No price is shown once enough rows are cleared, matching startOrUnlock, where the unlock is
    // then free.
    unlockPrice->setString(prevRows < need ? formatString("%d", price) : "");
}

void LevelLayer::showDailyTask() {
    const int L = currentPage;
    for (int slot = 0; slot < 2; ++slot) {
        Sprite* card = PopLayer::makePicture("bg_task_select.png");
        card->setPosition(win.width / 2, bgSize.height * (slot == 0 ? 0.73f : 0.63f));
        background->addChild(card);
        taskCards[slot] = card;
        const Size cs = card->getContentSize();

        const std::string tag = save()->loadDailyTag(L, slot);
        const _DailyTaskItem task = config()->getDailyTaskByLevelTag(L, tag);
        // An unknown task has a count of 0 and so nothing remaining; without this check it would
        // pass as complete and offer a collect button.
        const bool known = !task.tag.empty() && task.count > 0;
        const int progress = save()->loadDaily(L, slot);
        // Progress may run past the goal: 7 of 5 gives 0 remaining, not -2, and the task counts as
        // complete.
        const int remaining = std::max(0, task.count - progress);
        const bool complete = known && remaining == 0;

        Sprite* status = PopLayer::makePicture(complete ? "tip_get_select.png" : "tip_unget_select.png");
        status->setPosition(0.06f * cs.width, cs.height / 2);
        card->addChild(status);
        Label* desc = label(withNumber(config()->getTranslation(tag + "_desc"), task.count), 28, kInk);
        desc->setAnchorPoint(Vec2(0, 0.5f));
        desc->setPosition(0.14f * cs.width, cs.height / 2);
        card->addChild(desc);

        if (!complete) {
            Label* count = label(formatString("%d/%d", progress, task.count), 28, kInk);
            count->setAnchorPoint(Vec2(1, 0.5f));
            count->setPosition(0.98f * cs.width, cs.height / 2);
            card->addChild(count);
            continue;
        }
        MenuItemSprite* collect = makeItem("btn_getgift_select.png", [this](Ref* s) { dailyRewardCollect(s); });
        // Tag and name carry the slot and the task to dailyRewardCollect, which has only the
        // button to go by.
        collect->setTag(slot);
        collect->setName(tag);
        collect->setPosition(0.88f * cs.width, cs.height / 2);
        const Size bs = collect->getContentSize();
        const int amount = task.rewards.empty() ? 0 : task.rewards.front().second;
        Label* plus = label(formatString("+%d", amount), 28, Color3B::WHITE);
        plus->setTag(kCollectLabelTag);
        plus->setPosition(0.7f * bs.width, bs.height / 2);
        collect->addChild(plus, 1);
        // A reward that was already taken still gets its button, but disabled, without an icon and
        // with the "taken" text centred, the same look dailyRewardCollect leaves behind.
        if (!save()->loadDailyCollect(L, slot)) {
            if (!task.rewards.empty()) {
                Sprite* icon = PopLayer::makePicture(config()->getItemIcon(task.rewards.front().first));
                icon->setScale(0.5f);
                icon->setTag(kIconTag);
                icon->setPosition(0.3f * bs.width, bs.height / 2);
                collect->addChild(icon, 1);
            }
        } else {
            collect->setEnabled(false);
            plus->setPosition(bs.width / 2, bs.height / 2);
            plus->setString(config()->getTranslation("daily_taken"));
        }
        Menu* m = Menu::create({collect});
        m->setPosition(Vec2::ZERO);
        card->addChild(m, 2, 1);
    }
}

// Grants each reward of the task, records the slot as collected and then turns the button into its
// "taken" form in place, so the page need not be rebuilt.
void LevelLayer::dailyRewardCollect(Ref* sender) {
    auto* button = dynamic_cast<MenuItemSprite*>(sender);
    if (!button) return;
    const int L = currentPage;
    const int slot = button->getTag();
    // The saved flag, not the button's state, decides whether a reward is still due, so a second
    // call for the same slot grants nothing.
    if (slot < 0 || slot > 1 || save()->loadDailyCollect(L, slot)) return;
    const _DailyTaskItem task = config()->getDailyTaskByLevelTag(L, button->getName());
    IAPHelper* inventory = IAPHelper::GetInstance();
    for (const auto& r : task.rewards) inventory->applyReward(r.first, r.second);
    save()->saveDailyCollect(L, slot, true);
    button->setEnabled(false);
    button->removeChildByTag(kIconTag, true);
    if (auto* plus = dynamic_cast<Label*>(button->getChildByTag(kCollectLabelTag))) {
        const Size bs = button->getContentSize();
        plus->setPosition(bs.width / 2, bs.height / 2);
        plus->setString(config()->getTranslation("daily_taken"));
    }
    if (Scene* running = Director::getInstance()->getRunningScene())
        if (PopLayer* popup = PopLayer::createWithRewards("bg_pop.png", task.rewards)) running->addChild(popup, 10);
    effect(1000);
}

void LevelLayer::onSwipe(const Vec2& viewPoint) {
    // A zero start means that this touch has already turned a page. changePage resets it, so one
    // long drag turns one page only, until the next touch sets a new start.
    if (swipeStart.isZero() || !pageReady) return;
    const float dx = viewPoint.x - swipeStart.x;
    // Dragging right goes back a level and dragging left goes forward. The distance must exceed
    // kSwipeDistance, and at the first or last page nothing happens.
    if (dx > kSwipeDistance && currentPage > 1) {
        --currentPage;
        changePage();
    } else if (dx < -kSwipeDistance && currentPage < maxPage) {
        ++currentPage;
        changePage();
    }
}

// A page has either a lock card or task cards, so some of these pointers are null and are skipped.
// All are cleared afterwards because removal can free the nodes, and later code tests these
// pointers before using them.
void LevelLayer::removePageNodes() {
    for (Node* n : {static_cast<Node*>(decoration), static_cast<Node*>(title)})
        if (n) n->removeFromParent();
    for (Node* n : {static_cast<Node*>(description), static_cast<Node*>(bestScore), static_cast<Node*>(bestRows),
                    static_cast<Node*>(rowsUnit), lockCard, taskCards[0], taskCards[1]})
        if (n) n->removeFromParent();
    decoration = title = nullptr;
    description = bestScore = bestRows = rowsUnit = nullptr;
    lockCard = taskCards[0] = taskCards[1] = nullptr;
}

// Expects currentPage to hold the new page already. unlockLevel also calls it with the page
// unchanged, to rebuild that page as unlocked.
void LevelLayer::changePage() {
    swipeStart = Vec2::ZERO;
    btnLeft->setVisible(currentPage != 1);
    btnRight->setVisible(currentPage != maxPage);
    pageReady = false;
    for (Node* n : {static_cast<Node*>(btnRank), static_cast<Node*>(btnStart), static_cast<Node*>(decoration),
                    static_cast<Node*>(btnNet), static_cast<Node*>(unlockItem)})
        if (n) n->runAction(EaseQuadraticActionOut::create(FadeOut::create(0.1f)));
    if (title) title->runAction(MoveBy::create(0.1f, Vec2(-win.width, 0)));
    // The order matters: the picture is folded to zero width first, so its old texts and cards are
    // removed unseen, then it unfolds empty, and only then does showLevels add the new content.
    // Title and badge are children of the panel instead, so they get their own exits above, which
    // end before the removal at 0.2 s.
    background->runAction(Sequence::create(EaseQuadraticActionIn::create(ScaleTo::create(0.2f, 0, 1)),
                                           CallFunc::create([this] { removePageNodes(); }),
                                           EaseQuadraticActionIn::create(ScaleTo::create(0.4f, 1, 1)),
                                           CallFunc::create([this] { showLevels(); }), nullptr));
    effect(1017);
}

// The flag is saved before the page turn because showLevels reads it again and then builds the
// daily tasks in place of the lock card.
void LevelLayer::unlockLevel() {
    save()->saveInt(SaveId::kUnlockedBase + currentPage, 1);
    setImages(btnStart, "btn_startgame.png");
    unlockItem->runAction(EaseQuadraticActionIn::create(FadeOut::create(0.2f)));
    btnNet->runAction(EaseQuadraticActionIn::create(FadeIn::create(0.2f)));
    changePage();
}

void LevelLayer::openShop(int z) {
    ShopLayer* shop = ShopLayer::create();
    if (!shop) return;
    // The shop goes on the running scene, not on this panel, so the panel's scale does not affect
    // it.
    if (Scene* running = Director::getInstance()->getRunningScene()) running->addChild(shop, z);
}

// Throws 50 coins from the price tag. Each offset is 160 minus a random number from 0 to 320, so
// it lies between -160 and 160 on both axes; a = 40 moves a coin 120 to the right. Every coin
// removes itself after its one-second flight.
void LevelLayer::coinBurst() {
    SaveHelper* s = save();
    const Vec2 at = unlockItem->getPosition();
    for (int i = 0; i < 50; ++i) {
        Sprite* coin = PopLayer::makePicture("tip_money_select.png");
        coin->setPosition(at);
        addChild(coin, 2);
        const int a = s->getRandom(0, 320), b = s->getRandom(0, 320);
        coin->runAction(Sequence::create(
            Spawn::create(MoveBy::create(1, Vec2(static_cast<float>(160 - a), static_cast<float>(160 - b))),
                          FadeOut::create(1), nullptr),
            RemoveSelf::create(), nullptr));
    }
}

void LevelLayer::startOrUnlock() {
    const int L = currentPage;
    if (save()->loadInt(SaveId::kUnlockedBase + L) != 0) {
        // The chosen level and net state are stored before the game scene is created, so they are
        // already in place while it is being built.
        save()->currentLevel = L;
        save()->useNet = netFlag;
        Director* director = Director::getInstance();
        if (Scene* game = HelloWorld::createScene()) director->replaceScene(game, 0.2f);
        if (MenuScene* m = save()->getMenu()) m->removeMenuListeners();
        Json::Value answer;
        Json::CharReaderBuilder b;
        std::string errs;
        const std::string text = LuaBridge::getInstance()->callFunc("logic.Player", "getUID");
        std::unique_ptr<Json::CharReader> reader(b.newCharReader());
        // The user id is reported only when the script's answer is a JSON object with a whole
        // number in "d": {"d":12345} gives "12345". A text that fails to parse is passed over
        // without stopping the game start.
        if (reader->parse(text.data(), text.data() + text.size(), &answer, &errs) && answer.isObject() &&
            answer["d"].isIntegral())
            AudioHelper::talkingdata(11, 0, 0, 0, std::to_string(answer["d"].asLargestInt()));
        return;
    }
    const _JsonLevelItem* rec = levelRecord(L);
    const int need = rec ? rec->unlock_row : 0;
    const int price = rec ? rec->unlock_coin : 0;
    const int prevRows = save()->loadInt(SaveId::kRowsClearedBase + 10 * (L - 1));
    // Rows are checked before coins, so a player with 120 rows where 100 are needed pays nothing.
    if (prevRows >= need) {
        unlockLevel();
    } else if (save()->loadInt(SaveId::kCoins) > price) {
        IAPHelper::GetInstance()->consumeCoin(price);
        coinBurst();
        unlockLevel();
    } else {
        openShop(20);
    }
}

// Switching the net on needs one in stock or at least kNetPrice coins, otherwise the shop opens
// and the toggle stays off. Switching it off is always possible. Nothing is paid here;
// startOrUnlock passes the choice on through useNet.
void LevelLayer::toggleNet(MenuItemSprite* item) {
    if (!netFlag && save()->loadInt(SaveId::kNetItems) < 1 && save()->loadInt(SaveId::kCoins) < kNetPrice) {
        openShop(10);
        return;
    }
    netFlag = !netFlag;
    setImages(item, netFlag ? "tip_net_select.png" : "tip_unnet_select.png");
}

void LevelLayer::menuListener(Ref* sender) {
    auto* item = dynamic_cast<MenuItemSprite*>(sender);
    if (!item) return;
    effect(1000);
    switch (item->getTag()) {
        case kClose:
            // Only the width shrinks; the current vertical scale is kept, so the panel closes the
            // way it opened, also on a short screen.
            runAction(Sequence::create(EaseExponentialIn::create(ScaleTo::create(0.2f, 0, getScaleY())),
                                       CallFunc::create([this] {
                                           if (MenuScene* m = save()->getMenu()) {
                                               m->btnBackClick(nullptr);
                                               // The menu's pointer is cleared only if it still
                                               // refers to this panel, so another panel registered
                                               // there is kept.
                                               if (m->getLevelLayer() == this) m->setLevelLayer(nullptr);
                                           }
                                           // Must come last, because it can destroy the panel and
                                           // nothing may use it afterwards.
                                           removeFromParent();
                                       }),
                                       nullptr));
            break;
        case kStart: startOrUnlock(); break;
        case kLeft:
            // The same limits as in onSwipe: without the pageReady check, quick taps would start a
            // second turn while the first is still replacing nodes.
            if (pageReady && currentPage > 1) {
                --currentPage;
                changePage();
            }
            break;
        case kRight:
            if (pageReady && currentPage < maxPage) {
                ++currentPage;
                changePage();
            }
            break;
        case kRank:
            if (leaderboardFactory)
                if (Node* board = leaderboardFactory(currentPage)) {
                    if (Scene* running = Director::getInstance()->getRunningScene()) running->addChild(board, 10);
                    // Asked for only after the board exists, so that it can already be listening
                    // when the answer arrives.
                    LuaBridge::getInstance()->callFunc("logic.Rank", "getAllRank");
                }
            break;
        case kNet: toggleNet(item); break;
        default: break;
    }
}
