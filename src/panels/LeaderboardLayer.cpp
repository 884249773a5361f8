/*
 * Shows one ranking board at a time, weekly or per level, with the player's own rank, a line about
 * rewards or the next reset, and tabs to switch. Rank data arrives as an event and is kept as raw
 * text in _rankData; reloadDate parses that text again for the chosen board, so switching tabs
 * needs no new ranking request. The parsed rows go into SaveHelper's leaderBoard list, which the
 * table callbacks read directly. While an answer is awaited, an overlay in the running scene
 * blocks touches until data or a time-out removes it. Collecting a reward ends by asking for the
 * ranking again.
 */
#include "panels/LeaderboardLayer.h"

#include <json/json.h>

#include "bridge/AudioHelper.h"
#include "config/ConfigHelper.h"
#include "engine/actions/Actions.h"
#include "engine/base/Value.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListener.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/Sprite.h"
#include "panels/OnlinePanels.h"
#include "persist/IAPHelper.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

using namespace engine;
using plonko::online::fill;
using plonko::online::intOf;
using plonko::online::member;
using plonko::online::textOf;

namespace {

const Color3B kInk(59, 74, 93);
constexpr int kNoDataActionTag = 4101;
constexpr int kTabLabelTag = 7;

SaveHelper* save() { return Singleton<SaveHelper>::GetInstance(); }
ConfigHelper* config() { return Singleton<ConfigHelper>::GetInstance(); }
AudioHelper* audio() { return Singleton<AudioHelper>::GetInstance(); }

// Ranks past 9999 do not fit the bar.
std::string rankText(int rank) { return rank > 9999 ? std::string("9999+") : std::to_string(rank); }

// A data string wins over user data, and user data is read as a zero-terminated C string, so
// whoever dispatches these events must not pass a pointer to anything else. A null event or one
// without data gives an empty text.
std::string eventText(EventCustom* event) {
    if (!event) return {};
    if (event->hasDataString()) return event->getDataString();
    if (event->getUserData()) return static_cast<const char*>(event->getUserData());
    return {};
}

// Events must carry "OK" in capitals, while the direct script answers in this panel are compared
// with "ok", so the two tests cannot be swapped. When this returns false, root may still be
// filled: a parsed object with another status gets that far.
bool okPayload(const std::string& data, Json::Value* root) {
    return plonko::online::parseObject(data, root) && textOf(member(*root, "s")) == "OK";
}

}  // namespace

// The tag is the key shared by the rank data, the reward scripts and the reward table: 2 gives
// "level2", while 0 and numbers outside 1 to 3 give "week".
std::string LeaderboardLayer::boardTag(int board) {
    return board >= 1 && board <= 3 ? "level" + std::to_string(board) : std::string("week");
}

LeaderboardLayer* LeaderboardLayer::create() {
    LeaderboardLayer* p = createAutoreleased(new LeaderboardLayer());
    if (p) {
        p->initLeaderboard();
    }
    return p;
}

// The board is chosen after create has built the tabs and loaded once, so reloadDate runs a second
// time here. selectBoard needs the tabs and labels to exist before it can change them.
LeaderboardLayer* LeaderboardLayer::createWithBoard(int board) {
    LeaderboardLayer* p = create();
    if (p) p->selectBoard(board);
    return p;
}

// The overlay is a child of the scene and retained by the panel, so it would outlive the panel
// without this. After onExit has already removed it, the call does nothing.
LeaderboardLayer::~LeaderboardLayer() { removeOverlay(); }

// The loading overlay goes up once the panel is in the scene, so it lies above the panel
// whichever parent the opener chose.
void LeaderboardLayer::onEnter() {
    PopLayer::onEnter();
    // The flag makes this a one-time step: if the panel leaves the scene and enters again, the
    // overlay is not raised anew. Data that is already kept makes the wait needless.
    if (_overlayShown) return;
    _overlayShown = true;
    if (_rankData.empty()) showLoading();
}

void LeaderboardLayer::onExit() {
    removeOverlay();
    PopLayer::onExit();
}

// Stops the answers early, while the panel closes; otherwise they stop with the panel.
void LeaderboardLayer::removeEventListeners() {
    // The pointers are cleared as well as the listeners removed, so a repeated call does not hand
    // a stale listener to the dispatcher.
    for (EventListenerCustom** l : {&_rankListener, &_rewardListener}) {
        if (*l) getEventDispatcher()->removeEventListener(*l);
        *l = nullptr;
    }
}

void LeaderboardLayer::initLeaderboard() {
    _visibleSize = Director::getInstance()->getVisibleSize();
    setScale(0);

    // The lambda's result is a temporary that lives until the end of this statement, so member and
    // intOf must both finish within it; keeping a reference to the "d" value for later would
    // dangle. addToCell takes an own id of 0 as unknown and then marks no row.
    _ownId = intOf(member(
        [] {
            Json::Value v;
            plonko::online::parseObject(plonko::callOnlineScript("logic.Player", "getUID"), &v);
            return textOf(member(v, "s")) == "ok" ? v : Json::Value();
        }(),
        "d"));

    addBackground();
    addBoardTabs();
    addSideButtons();
    addRankTable();
    addOwnRankBar();

    // The parts must exist before this point: reloadDate writes to the labels, sets the visibility
    // of the collect button and its coin, and reloads the table. Here it fills the panel from
    // whatever is kept, before the listeners below are added.
    updateTabs();
    reloadDate();

    EventDispatcher* events = getEventDispatcher();
    _rankListener = events->addCustomEventListener(
        "EVT_GET_ALL_RANK_DATA_OK", [this](EventCustom* e) { onRankData(e); }, this);
    _rewardListener = events->addCustomEventListener(
        "EVT_GET_RANK_REWARD_OK", [this](EventCustom* e) { onReward(e); }, this);

    audio()->playEffect(1018);
    audio()->playEffect(1021);
}

// The background 80 points below the middle; the title drops onto its top edge.
void LeaderboardLayer::addBackground() {
    const float W = _visibleSize.width, H = _visibleSize.height;
    _background = addSpriteSingle("bg_rank.png", Vec2(W / 2, H / 2 - 80), -1, -1);
    const float top = backgroundTop();
    // The title starts 300 points above its resting place and falls there in 0.8 s. Its z of 6
    // keeps it in front of the background at -1 and the table's other neighbours.
    if (Sprite* title = addSpriteSingle("pic_tittle_rank.png", Vec2(W / 2, top + 300), -1, 6)) {
        title->runAction(EaseBounceOut::create(MoveTo::create(0.8f, Vec2(W / 2, top))));
    }
}

// The board tabs down the left edge.
void LeaderboardLayer::addBoardTabs() {
    const float H = _visibleSize.height;
    const SEL_MenuHandler handler = menu_selector(LeaderboardLayer::btnListener);
    for (int b = 0; b < kBoards; ++b) {
        // The third picture is the disabled state, which updateTabs gives to the chosen board. The
        // tag carries the board number: btnListener subtracts kTabBase to get it back. Tabs are
        // 100 points apart, so board 2 sits at H / 2 + 100.
        MenuItemSprite* tab = addButton("btn_tab_rank.png", "btn_tab_rank.png", "btn_tab_rank_0.png",
                                        Vec2(74, H / 2 + 300 - 100.0f * b), handler, kTabBase + b, this);
        _tabs[b] = tab;
        if (!tab) continue;
        std::string name = b == 0 ? config()->getTranslation("zhoupaihang") : std::string();
        // Board 0 is the weekly one and has no level, so tab b takes entry b - 1 of the level
        // table. If the table is too short, the name stays empty instead of reading past its end.
        if (b > 0 && static_cast<size_t>(b) <= config()->levelTable.size())
            name = config()->getTranslation(config()->levelTable[static_cast<size_t>(b - 1)].level_name);
        if (Label* l = PopLayer::makeText(name, "changcheng.ttf", 26, Color3B::WHITE)) {
            l->enableOutline(Color4B(kInk.r, kInk.g, kInk.b, 255), 2);
            // The tab's left end is off screen: the caption sits right of its middle.
            l->setPosition(Vec2(tab->getContentSize().width / 2 + 10, tab->getContentSize().height / 2));
            tab->addChild(l, 1, kTabLabelTag);
        }
    }
}

// The reward indicator under the tabs (a short drop, a wobble, a thud), the rules button
// under it and the close button at the background's top right.
void LeaderboardLayer::addSideButtons() {
    const float W = _visibleSize.width, H = _visibleSize.height;
    const SEL_MenuHandler handler = menu_selector(LeaderboardLayer::btnListener);
    const float top = backgroundTop();
    const Vec2 indicatorAt(74, H / 2 - 110);
    _indicator = addButton("btn_getalljl_rank.png", "btn_getalljl_rank.png", indicatorAt + Vec2(0, 60), handler,
                           kIndicator, this);
    if (_indicator) {
        _indicator->setScale(0.65f);
        _indicator->runAction(Sequence::create(EaseBounceOut::create(MoveTo::create(0.4f, indicatorAt)),
                                               CallFunc::create([] { audio()->playEffect(1024); }),
                                               RotateTo::create(0.08f, 8), RotateTo::create(0.16f, -8),
                                               RotateTo::create(0.08f, 0), nullptr));
        refreshIndicator();
    }
    _rules = addButton("btn_sm_rank.png", "btn_sm_rank.png", Vec2(74, H / 2 - 210), handler, kRules, this);
    _close =
        addButton("btn_close_setting.png", "btn_close_setting.png", Vec2(W / 2 + 320, top - 20), handler, kClose, this);
}

// The table in the background's well.
void LeaderboardLayer::addRankTable() {
    const float H = _visibleSize.height;
    _table = addTopDownTable(this, Size(kTableW, kTableH), Vec2(133, H / 2 - 390), 2);
}

// The own-rank bar and the status line under it, with the reward's coin and collect button.
void LeaderboardLayer::addOwnRankBar() {
    const float W = _visibleSize.width, H = _visibleSize.height;
    const SEL_MenuHandler handler = menu_selector(LeaderboardLayer::btnListener);
    _mineBar = addSpriteSingle("bg_mine_rank.png", Vec2(W / 2, H / 2 - 470), -1, 1);
    // The rank is anchored at its left end and the score at its right end, so longer numbers grow
    // towards the middle and stay within the bar. Both start as "-", which also stands for having
    // no rank.
    if ((_ownRank = PopLayer::makeText("-", "citydbol.ttf", 34, kInk))) {
        _ownRank->setAnchorPoint(Vec2(0, 0.5f));
        _ownRank->setPosition(Vec2(W / 2 - 270, H / 2 - 470));
        addChild(_ownRank, 2);
    }
    if ((_ownScore = PopLayer::makeText("-", "citydbol.ttf", 34, kInk))) {
        _ownScore->setAnchorPoint(Vec2(1, 0.5f));
        _ownScore->setPosition(Vec2(W / 2 + 270, H / 2 - 470));
        addChild(_ownScore, 2);
    }
    _statusBar = addSpriteSingle("bg_gray02.png", Vec2(W / 2, H / 2 - 545), -1, 1);
    if ((_status = PopLayer::makeText("", "changcheng.ttf", 24, kInk))) {
        _status->setPosition(Vec2(W * 0.52f, H / 2 - 545));
        addChild(_status, 2);
    }
    // The coin and the button are created visible; checkReward, reached through reloadDate at the
    // end of the set-up, decides whether they show.
    _coinTip = addSpriteSingle("tip_money_select.png", Vec2(W * 0.62f, H / 2 - 545), -1, 3);
    _collect =
        addButton("btn_getgift_rank.png", "btn_getgift_rank.png", Vec2(W * 0.8f, H / 2 - 545), handler, kCollect, this);
}

// ---------------------------------------------------------------- loading overlay

void LeaderboardLayer::showLoading() {
    // An overlay that is already up is kept, and a second call just restarts the wait below. The
    // extra retain keeps _overlay valid even if the scene drops its children first; removeOverlay
    // gives it back.
    Scene* running = Director::getInstance()->getRunningScene();
    if (running && !_overlay) {
        if (PopLayer* overlay = PopLayer::create()) {
            if (Armature* loading = Armature::create("ef_loadingdata")) {
                loading->setPosition(Vec2(_visibleSize.width / 2, _visibleSize.height / 2));
                overlay->addChild(loading, 1);
                loading->getAnimation()->playWithIndex(0, -1, 1);
            }
            running->addChild(overlay, 10, kLoadingTag);
            overlay->retain();
            _overlay = overlay;
        }
    }
    // The wait belongs to the panel, so it ends with it.
    stopActionByTag(kNoDataActionTag);
    Action* wait = Sequence::create(DelayTime::create(kNoDataDelay), CallFunc::create([this] { noDataTimeOut(); }));
    wait->setTag(kNoDataActionTag);
    runAction(wait);
}

void LeaderboardLayer::removeOverlay() {
    // Only the panel's own overlay: other nodes of the scene may carry tag 299 as well.
    if (!_overlay) return;
    // Detaching comes before the release, so the panel's own reference keeps the object alive
    // through the removal. Clearing the pointer then lets showLoading create a fresh overlay and
    // turns further calls into no-ops.
    _overlay->removeFromParentAndCleanup(true);
    _overlay->release();
    _overlay = nullptr;
}

void LeaderboardLayer::hideLoading() {
    // The timer goes along with the overlay; left running, it would put the no-data picture over
    // rows that have already arrived.
    stopActionByTag(kNoDataActionTag);
    removeOverlay();
}

void LeaderboardLayer::noDataTimeOut() {
    // The overlay swallows every touch; left up it would lock the player out of the game.
    removeOverlay();
    if (!getChildByTag(kNoDataTag))
        addSpriteSingle("pic_nodata.png", Vec2(_visibleSize.width / 2 + 50, _visibleSize.height / 2 - 30), kNoDataTag,
                        4);
}

// ---------------------------------------------------------------- events

void LeaderboardLayer::onRankData(EventCustom* event) {
    // Handles the ranking answer, good or bad. A refused answer also ends the wait, but leaves
    // _rankData as it was, so the redraw shows the earlier data. The text must be stored before
    // reloadDate, which reads it from the member and not from the event.
    const std::string data = eventText(event);
    Json::Value root;
    // Only good data replaces what is kept, so switching boards never reads a failure.
    if (okPayload(data, &root)) {
        _rankData = data;
        removeChildByTag(kNoDataTag, true);
    }
    reloadDate();
    hideLoading();
    refreshIndicator();
}

// Books the granted items, shows them in a popup and asks for the ranking again, so that
// onRankData redraws the board and the reward state. A refused answer skips hideLoading: the
// overlay then stays until the ranking answer or the time-out removes it.
void LeaderboardLayer::onReward(EventCustom* event) {
    Json::Value root;
    if (okPayload(eventText(event), &root)) {
        RewardList granted;
        const Json::Value& items = member(member(member(root, "d"), "rewards"), "items");
        if (items.isObject()) {
            for (auto it = items.begin(); it != items.end(); ++it) {
                // Items are an object of tag to amount, so a member "a" with 5 becomes
                // applyReward("a", 5). The amount may be a number or a numeric text; objects,
                // arrays and null are skipped and do not reach the popup list either.
                if (!it->isIntegral() && !it->isString()) continue;
                const int n = intOf(*it);
                IAPHelper::GetInstance()->applyReward(it.name(), n);
                granted.emplace_back(it.name(), n);
            }
        }
        // The popup goes in at z 11, above the loading overlay at z 10. Without a granted item
        // there is no popup.
        if (!granted.empty())
            if (Scene* running = Director::getInstance()->getRunningScene())
                if (PopLayer* popup = PopLayer::createWithRewards("bg_pop.png", granted)) running->addChild(popup, 11);
        hideLoading();
    }
    plonko::callOnlineScript("logic.Rank", "getAllRank");
}

void LeaderboardLayer::refreshIndicator() {
    if (_indicator) _indicator->setVisible(config()->getCanCollectToptenReward());
}

// ---------------------------------------------------------------- board

void LeaderboardLayer::selectBoard(int board) {
    // A number outside the boards falls back to the weekly one, so -1 opens board 0. This keeps
    // _board a valid index for the later steps.
    _board = board >= 0 && board < kBoards ? board : 0;
    updateTabs();
    reloadDate();
}

void LeaderboardLayer::updateTabs() {
    // Disabling the chosen tab both shows its third picture and keeps it from being pressed again.
    for (int b = 0; b < kBoards; ++b)
        if (_tabs[b]) _tabs[b]->setEnabled(b != _board);
}

// The order counts. The labels are reset first because readRows writes them just for a rank above
// 0; checkReward sets _collectable and _rewardRank, which updateStatus reads; and the shared rows
// are refilled before the table reloads from them.
void LeaderboardLayer::reloadDate() {
    const std::string tag = boardTag(_board);
    if (_ownScore) _ownScore->setString("-");
    if (_ownRank) _ownRank->setString("-");
    checkReward(tag);
    const Json::Value d = readRows(tag);
    updateStatus(tag, d);
    if (_table) _table->reloadData();
}

// Is there a reward of the last period to collect? Shows or hides the collect button and
// its coin, and moves the status line to make room for them.
void LeaderboardLayer::checkReward(const std::string& tag) {
    const float W = _visibleSize.width;
    Json::Value answer;
    // Starting from false means a failed or refused answer hides the button. _rewardRank may keep
    // an old value then, which does no harm as updateStatus reads it just when _collectable is
    // true.
    _collectable = false;
    if (plonko::online::parseObject(plonko::callOnlineScript("logic.Level", "checkRewards", {Value(tag)}), &answer) &&
        textOf(member(answer, "s")) == "ok") {
        const Json::Value& d = member(answer, "d");
        if (d.isObject() && !member(d, "items").isNull()) {
            _collectable = true;
            _rewardRank = intOf(member(d, "ranking"));
        }
    }
    if (_collect) _collect->setVisible(_collectable);
    if (_coinTip) _coinTip->setVisible(_collectable);
    if (_statusBar) _statusBar->setTexture(_collectable ? "bg_gray01.png" : "bg_gray02.png");
    // With a reward, the text moves left to clear the coin at 0.62 and the button at 0.8 of the
    // width. On a 750 wide screen it goes from x 390 to x 240, with the coin at 465 and the button
    // at 600.
    if (_status) _status->setPositionX(W * (_collectable ? 0.32f : 0.52f));
}

// The rows and the own rank from the kept rank data; the data's payload ("d", null without
// good data).
Json::Value LeaderboardLayer::readRows(const std::string& tag) {
    Json::Value root;
    Json::Value d;
    if (okPayload(_rankData, &root)) {
        d = member(root, "d");
        std::vector<_LeaderBoardItem>& rows = save()->leaderBoard;
        rows.clear();
        const Json::Value& info = member(d, "rank_info");
        const bool week = _board == 0;
        // The weekly list sits directly under "rank_info", while the level lists are one step
        // deeper, keyed by the board tag. The id field differs too: "_id" in weekly rows and "id"
        // in level rows.
        const Json::Value& list = week ? member(info, "week_rank") : member(member(info, "level_rank"), tag.c_str());
        if (list.isArray()) {
            for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
                _LeaderBoardItem row;
                row.name = textOf(member(list[i], "name"));
                row.score = intOf(member(list[i], "score"));
                // The rank is the position in the list, not a field of the data, so the rows must
                // arrive sorted: the first entry gets 1.
                row.rank = static_cast<int>(i) + 1;
                row.playerId = intOf(member(list[i], week ? "_id" : "id"));
                rows.push_back(row);
            }
        }
        const Json::Value& mine = member(member(d, "myrank"), tag.c_str());
        if (mine.isObject()) {
            const int rank = intOf(member(mine, "rank"));
            // A rank of 0 or less counts as unranked and leaves the "-" that reloadDate put into
            // both labels.
            if (rank > 0) {
                if (_ownRank) _ownRank->setString(rankText(rank));
                if (_ownScore) _ownScore->setString(std::to_string(intOf(member(mine, "score"))));
            }
        }
    }
    return d;
}

// The status line: the reward to collect, else when the board is reset (empty without data).
void LeaderboardLayer::updateStatus(const std::string& tag, const Json::Value& d) {
    std::string status;
    if (_collectable) {
        // The table is asked with the exact rank, while the text goes through rankText: rank 12000
        // is looked up as 12000 but reads "9999+".
        const int count = config()->getRankRewardByRank(tag, _rewardRank).second;
        status = fill(config()->getTranslation("rank_reward_last"), {rankText(_rewardRank)}, {count});
    } else {
        // Without data the reset time is unknown: the line stays empty rather than
        // showing Sunday 00:00 from missing fields.
        const Json::Value& refresh = member(d, "rank_refresh_t");
        // The weekly board needs a day, an hour and a minute, the level boards just the hour and
        // minute. The day's name comes from a numbered translation key, so a week_day of 3 looks
        // up "day3".
        if (_board == 0 && member(refresh, "week").isObject()) {
            const Json::Value& w = member(refresh, "week");
            const std::string day = config()->getTranslation("day" + std::to_string(intOf(member(w, "week_day"))));
            status = fill(config()->getTranslation("leaderboard_refresh_week"), {day},
                          {intOf(member(w, "hour")), intOf(member(w, "minute"))});
        } else if (_board != 0 && member(refresh, "daily").isObject()) {
            const Json::Value& daily = member(refresh, "daily");
            status = fill(config()->getTranslation("leaderboard_refresh_daily"), {},
                          {intOf(member(daily, "hour")), intOf(member(daily, "minute"))});
        }
    }
    if (_status) _status->setString(status);
}

// ---------------------------------------------------------------- buttons

void LeaderboardLayer::btnListener(Ref* sender) {
    // A sender of another type is ignored before the click sound is played.
    auto* item = dynamic_cast<MenuItemSprite*>(sender);
    if (!item) return;
    audio()->playEffect(1000);
    const int tag = item->getTag();
    switch (tag) {
        case kClose:
            // The listeners go before close, so an answer that comes in while the panel is closing
            // cannot refill the list just emptied; stopping the wait likewise keeps the no-data
            // picture from appearing meanwhile.
            save()->leaderBoard.clear();
            removeEventListeners();
            stopActionByTag(kNoDataActionTag);
            close();
            break;
        case kIndicator: break;
        case kRules: showRules(); break;
        case kCollect:
            // The overlay goes up before the script is called: should the answer be dispatched
            // during the call itself, hideLoading then finds both the overlay and its timer to
            // remove.
            showLoading();
            plonko::callOnlineScript("logic.Rank", "getReward", {Value(boardTag(_board))});
            break;
        default:
            if (tag >= kTabBase && tag < kTabBase + kBoards) selectBoard(tag - kTabBase);
            break;
    }
}

void LeaderboardLayer::showRules() {
    Scene* running = Director::getInstance()->getRunningScene();
    // The tag serves as a lock: while a rules sheet is in the scene, another press adds no second
    // one.
    if (!running || running->getChildByTag(kRulesTag)) return;
    PopLayer* rules = PopLayer::createWithSingleImg("bg_sm_rank.png");
    if (!rules) return;
    const float W = _visibleSize.width, H = _visibleSize.height;
    rules->addExitButton("btn_close_setting.png", "btn_close_setting.png", Vec2(W / 2 + 260, H / 2 + 290));

    // One line per tier of the board: its ranks and what they pay.
    std::vector<std::pair<std::string, std::string>> lines;
    const _JsonRankReward board = config()->getRankRewardByTag(boardTag(_board));
    int previous = 0;
    // Neighbouring entries with the same rank bound form one tier, their items joined by "+". The
    // inner loop takes at least one entry per pass, which is what moves i forward. Equal bounds
    // that are not adjacent would give separate lines.
    for (size_t i = 0; i < board.rewards.size();) {
        const int bound = board.rewards[i].rank;
        std::string items;
        for (; i < board.rewards.size() && board.rewards[i].rank == bound; ++i) {
            if (!items.empty()) items += "+";
            items += config()->getTranslation(board.rewards[i].tag) + "x" + std::to_string(board.rewards[i].num);
        }
        // Bounds 1, 3 and 10 give "1", "2~3" and "4~10": a tier starts one past the previous
        // bound, and a tier of a single rank is written without a range. This relies on bounds in
        // rising order.
        const std::string ranks =
            previous + 1 >= bound ? std::to_string(bound) : std::to_string(previous + 1) + "~" + std::to_string(bound);
        lines.emplace_back(ranks, items);
        previous = bound;
    }
    const float top = H / 2 + 190;
    if (lines.empty()) {
        if (Label* none = PopLayer::makeText(config()->getTranslation("rank_reward_no"), "changcheng.ttf", 30, kInk)) {
            none->setPosition(Vec2(W / 2, top - 40));
            rules->addChild(none, 2);
        }
    }
    for (size_t n = 0; n < lines.size(); ++n) {
        // Lines are 60 points apart, so the third one (n = 2) lies 120 below the first. The sheet
        // does not scroll.
        const float y = top - 60.0f * static_cast<float>(n);
        if (Label* r = PopLayer::makeText(lines[n].first, "citydbol.ttf", 30, kInk)) {
            r->setPosition(Vec2(W / 2 - 150, y));
            r->setName("rank" + std::to_string(n));
            rules->addChild(r, 2);
        }
        if (Label* it = PopLayer::makeText(lines[n].second, "changcheng.ttf", 28, kInk)) {
            it->setAnchorPoint(Vec2(0, 0.5f));
            it->setPosition(Vec2(W / 2 - 60, y));
            it->setName("items" + std::to_string(n));
            rules->addChild(it, 2);
        }
    }
    running->addChild(rules, 11, kRulesTag);
}

// ---------------------------------------------------------------- table

Size LeaderboardLayer::tableCellSizeForIndex(TableView*, ssize_t) { return _cellSize; }

// Read from the shared list at the time of the call, so whoever changes that list must reload the
// table for the two to agree.
ssize_t LeaderboardLayer::numberOfCellsInTableView(TableView*) {
    return static_cast<ssize_t>(save()->leaderBoard.size());
}

void LeaderboardLayer::addToCell(TableViewCell* cell, ssize_t row) {
    const std::vector<_LeaderBoardItem>& rows = save()->leaderBoard;
    // The list is shared and gets cleared or refilled outside the table, so the row is checked
    // against its present size; a row that is gone leaves the cell without content.
    if (row < 0 || row >= static_cast<ssize_t>(rows.size())) return;
    const _LeaderBoardItem& e = rows[static_cast<size_t>(row)];
    // Testing for 0 first matters when the own id is unknown: rows whose id is also 0 would
    // otherwise all be highlighted as the player's.
    const bool mine = _ownId != 0 && e.playerId == _ownId;
    const Color3B colour = mine ? Color3B::WHITE : kInk;
    const float midY = _cellSize.height / 2;

    if (Sprite* bg = PopLayer::makeSprite(mine ? "bg_rank_mine_l.png" : "bg_rank_l.png")) {
        bg->setPosition(Vec2(_cellSize.width / 2, midY));
        bg->setName("bg");
        cell->addChild(bg, 0);
    }
    if (Sprite* badge = PopLayer::makeSprite(mine ? "tip_top_mine.png" : "tip_top_all.png")) {
        badge->setPosition(Vec2(42, midY));
        badge->setName("badge");
        cell->addChild(badge, 1);
    }
    // Ranks 1 to 3 get a picture, such as "tip_top2.png", and the rest a number. The casts give
    // both branches the common type Node*, since Sprite* and Label* do not convert to each other.
    Node* place = e.rank >= 1 && e.rank <= 3
                      ? static_cast<Node*>(PopLayer::makeSprite("tip_top" + std::to_string(e.rank) + ".png"))
                      : static_cast<Node*>(PopLayer::makeText(std::to_string(e.rank), "citydbol.ttf", 30, colour));
    if (place) {
        place->setPosition(Vec2(108, midY));
        place->setName("place");
        cell->addChild(place, 1);
    }
    if (Label* name = PopLayer::makeText(e.name, "changcheng.ttf", 30, colour)) {
        name->setAnchorPoint(Vec2(0, 0.5f));
        name->setPosition(Vec2(150, midY));
        name->setName("name");
        cell->addChild(name, 1);
    }
    if (Label* score = PopLayer::makeText(std::to_string(e.score), "citydbol.ttf", 30, colour)) {
        score->setAnchorPoint(Vec2(1, 0.5f));
        score->setPosition(Vec2(_cellSize.width - 24, midY));
        score->setName("score");
        cell->addChild(score, 1);
    }
}
