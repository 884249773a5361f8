/*
 * Lists the sign-in entry, the running activities and the downloaded notices in one table, and
 * opens the panel or popup behind a tapped row. create runs initAnnouncements, which builds the
 * table, applies the online activities and then calls reloadData to fill _rows and _notices. Each
 * row is a (kind, key) pair: addToCell draws from it and openRow looks its target up again by key,
 * so rows hold no pointers into the activity table or the notices. readNotices and showNotice are
 * static and use no panel state, so they also work without an open panel.
 */
#include "panels/AnnouncementsLayer.h"

#include <json/json.h>

#include <cstdlib>

#include "bridge/AudioHelper.h"
#include "config/ConfigHelper.h"
#include "engine/actions/Actions.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/Sprite.h"
#include "panels/ActivityLayer.h"
#include "panels/MenuScene.h"
#include "panels/OnlinePanels.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

using namespace engine;
using plonko::online::intOf;
using plonko::online::member;
using plonko::online::textOf;

namespace {

const Color3B kInk(59, 74, 93);
// Lets tableCellTouched find a bounce that is still running on a row and stop it before it starts
// the next one.
constexpr int kBounceActionTag = 4201;

ConfigHelper* config() { return Singleton<ConfigHelper>::GetInstance(); }
AudioHelper* audio() { return Singleton<AudioHelper>::GetInstance(); }

Node* runningScene() { return Director::getInstance()->getRunningScene(); }

}  // namespace

AnnouncementsLayer* AnnouncementsLayer::create() {
    AnnouncementsLayer* p = createAutoreleased(new AnnouncementsLayer());
    if (p) {
        p->initAnnouncements();
    }
    return p;
}

// Collects into a local list and moves it to out as the last step, which is what keeps out
// unchanged on an early return. An empty object under "d" still counts as success and gives an
// empty list.
bool AnnouncementsLayer::readNotices(const std::string& answer, std::vector<_JsonNoticeItem>* out) {
    Json::Value root;
    if (!plonko::online::parseObject(answer, &root) || textOf(member(root, "s")) != "ok") return false;
    // Notices are downloaded and optional: what cannot be used is skipped with a log line.
    const Json::Value& d = member(root, "d");
    if (!d.isObject()) {
        engine::log("announcements: notices skipped: no object of notices under \"d\"");
        return false;
    }
    std::vector<_JsonNoticeItem> notices;
    // A notice may carry its words in English too ("title_en_US", "content_en_US"); an
    // English run shows those when they are there.
    const bool english = Singleton<ConfigHelper>::GetInstance()->language == "en_US";
    // Looks a field up under its English name first in an English run: "title" is read from
    // "title_en_US", and an empty or absent text there falls back to plain "title". In other
    // languages own stays empty, so the plain field is used at once.
    auto localized = [english](const Json::Value& v, const char* field) {
        const std::string own = english ? textOf(member(v, (std::string(field) + "_en_US").c_str())) : std::string();
        return own.empty() ? textOf(member(v, field)) : own;
    };
    for (auto it = d.begin(); it != d.end(); ++it) {
        const Json::Value& v = *it;
        if (!v.isObject()) {
            engine::log("announcements: notice \"%s\" skipped: not an object", it.name().c_str());
            continue;
        }
        _JsonNoticeItem n;
        n.id = intOf(member(v, "_id"));
        n.activityTag = textOf(member(v, "activity_tag"));
        n.content = localized(v, "content");
        n.finishTime = intOf(member(v, "finish_t"));
        n.go = textOf(member(v, "go"));
        n.sort = textOf(member(v, "sort"));
        n.startTime = intOf(member(v, "start_t"));
        n.title = localized(v, "title");
        n.type = textOf(member(v, "type"));
        notices.push_back(std::move(n));
    }
    *out = std::move(notices);
    return true;
}

PopLayer* AnnouncementsLayer::showNotice(Node* parent, const _JsonNoticeItem& notice, bool animated) {
    if (!parent) return nullptr;
    PopLayer* popup = PopLayer::create();
    if (!popup) return nullptr;
    popup->setTouchTouClose(true);
    const Size V = Director::getInstance()->getVisibleSize();
    Sprite* bg = popup->addSpriteSingle("bg_gonggao.png", Vec2(V.width / 2, V.height / 2), -1, 1);
    // Without the background picture the layout goes on with 600 x 700, so title and text keep
    // sensible places. On a screen 1136 high, top is then 568 + 350 = 918, the heading sits at 883
    // and the text starts at 848.
    const Size B = bg ? bg->getContentSize() : Size(600, 700);
    const float top = V.height / 2 + B.height / 2;
    Sprite* title = popup->addSpriteSingle("pic_tittle_gonggao.png", Vec2(V.width / 2, top + 40), -1, 6);
    if (Label* heading = PopLayer::makeText(notice.title, "changcheng.ttf", 32, kInk)) {
        heading->setPosition(Vec2(V.width / 2, top - 35));
        heading->setName("title");
        popup->addChild(heading, 3);
    }
    // The width is fixed at 90% of the background (540 for the fallback size) and height 0 leaves
    // the text free to wrap to as many lines as it needs. With the anchor on its top edge a longer
    // text grows downwards and does not push into the heading.
    if (Label* content = Label::createWithTTF(notice.content, "changcheng.ttf", 26, Size(B.width * 0.9f, 0),
                                              TextHAlignment::LEFT, TextVAlignment::TOP)) {
        content->setColor(kInk);
        content->setAnchorPoint(Vec2(0.5f, 1));
        content->setPosition(Vec2(V.width / 2, top - 70));
        content->setName("content");
        popup->addChild(content, 3);
    }
    // Both pictures already stand at their final place and size, so skipping this block gives the
    // finished popup. The title is lifted 300 points above its place at top + 40 and falls back in
    // 0.6 s; the background grows from nothing in 0.4 s.
    if (animated) {
        if (title) {
            title->setPositionY(top + 340);
            title->runAction(EaseBounceOut::create(MoveTo::create(0.6f, Vec2(V.width / 2, top + 40))));
        }
        if (bg) {
            bg->setScale(0);
            bg->runAction(EaseBackOut::create(ScaleTo::create(0.4f, 1.0f)));
        }
    }
    parent->addChild(popup, 10, kNoticePopupTag);
    return popup;
}

void AnnouncementsLayer::initAnnouncements() {
    _visibleSize = Director::getInstance()->getVisibleSize();
    const float W = _visibleSize.width, H = _visibleSize.height;
    // At scale 0 the panel cannot be seen; it stays that way until its scale is raised.
    setScale(0);
    // Background 640 x 900 centred; its well starts 60 points below the top.
    addSpriteSingle("bg_notice.png", Vec2(W / 2, H / 2), -1, -1);
    const float top = H / 2 + 450;
    addSpriteSingle("pic_tittle_notice.png", Vec2(W / 2, top), -1, 6);
    _close = addButtonFore("btn_close_setting.png", "btn_close_setting.png", Vec2(W / 2 + 300, top - 10),
                           menu_selector(AnnouncementsLayer::btnListener), kClose, this);
    // The table has to exist before reloadData runs below, which skips the table when _table is
    // null. Its x centres it: on a screen 640 wide, (640 - 580) / 2 = 30.
    _table = addTopDownTable(this, Size(kTableW, kTableH), Vec2((W - kTableW) / 2, H / 2 - 450 + 60), 2);
    // The online activities (the scripts keep the last ones the server sent) extend or
    // replace the activity table each time the panel opens, before it lists them.
    config()->applyOnlineActivities(plonko::callOnlineScript("logic.OnlineConfig", "getOnlineActivities"));
    reloadData();
    audio()->playEffect(1018);
    audio()->playEffect(1021);
}

// Rebuilds both lists from nothing, then has the table ask for its cells again. Rows come in a
// fixed order: with two running activities and three notices, row 0 is the sign-in, rows 1 and 2
// the activities and rows 3 to 5 the notices. The key is empty for the sign-in, the tag for an
// activity and the decimal id for a notice.
void AnnouncementsLayer::reloadData() {
    _rows.clear();
    _rows.emplace_back(kSignin, std::string());
    // Read once, so that every activity is judged against the same moment.
    const long long now = SaveHelper::now();
    for (const _JsonActivityItem& a : config()->activityTable)
        if (a.isRunning(now)) _rows.emplace_back(kActivity, a.tag);
    _notices.clear();
    std::vector<_JsonNoticeItem> notices;
    // _notices was emptied above, so an unusable answer leaves a list with the sign-in and the
    // activities, and no notice from an earlier load remains.
    if (readNotices(plonko::callOnlineScript("logic.Gonggao", "getGonggao"), &notices)) {
        _notices = std::move(notices);
        for (const _JsonNoticeItem& n : _notices) _rows.emplace_back(kNotice, std::to_string(n.id));
    }
    if (_table) _table->reloadData();
}

// The pointer leads into _notices and is good until the next reloadData replaces that list. If two
// notices share an id, the first one is returned, so both of their rows open the same notice.
const _JsonNoticeItem* AnnouncementsLayer::getNoticeByID(int id) const {
    for (const _JsonNoticeItem& n : _notices)
        if (n.id == id) return &n;
    return nullptr;
}

void AnnouncementsLayer::btnListener(Ref*) {
    audio()->playEffect(1000);
    close();
}

// ---------------------------------------------------------------- table

Size AnnouncementsLayer::tableCellSizeForIndex(TableView*, ssize_t) { return Size(kTableW, kRowH); }

ssize_t AnnouncementsLayer::numberOfCellsInTableView(TableView*) { return static_cast<ssize_t>(_rows.size()); }

// Draws one row from its pair in _rows; a row outside the list leaves the cell empty. Any kind
// other than sign-in or activity gets the look of a notice.
void AnnouncementsLayer::addToCell(TableViewCell* cell, ssize_t row) {
    if (row < 0 || row >= static_cast<ssize_t>(_rows.size())) return;
    const auto& [kind, key] = _rows[static_cast<size_t>(row)];
    const char* icon = kind == kSignin     ? "btn_tonotice_sign.png"
                       : kind == kActivity ? "btn_tonotice_active.png"
                                           : "btn_tonotice_notice.png";
    const std::string title = config()->getTranslation(kind == kSignin     ? "activity_signin"
                                                       : kind == kActivity ? "activity_activity"
                                                                           : "activity_notice");
    // An activity brings its own translation key, built from its tag: the tag "abc" reads
    // "abc_subtitle". The sign-in and the notices each share one fixed subtitle.
    const std::string subtitle = config()->getTranslation(kind == kSignin     ? std::string("signin_subtitle")
                                                          : kind == kActivity ? key + "_subtitle"
                                                                              : std::string("gonggao_subtitle"));
    // The row's content sits in one node about its centre, so the tap bounce scales it in place.
    Node* body = Node::create();
    body->setContentSize(Size(kTableW, kRowH));
    body->setAnchorPoint(Vec2(0.5f, 0.5f));
    body->setPosition(Vec2(kTableW / 2, kRowH / 2));
    // tableCellTouched finds the node to bounce by this name, so the two must stay the same.
    body->setName("body");
    cell->addChild(body, 1);
    if (Sprite* i = PopLayer::makeSprite(icon)) {
        i->setPosition(Vec2(70, kRowH / 2));
        i->setName("icon");
        body->addChild(i, 1);
    }
    if (Label* t = PopLayer::makeText(title, "changcheng.ttf", 34, kInk)) {
        t->setAnchorPoint(Vec2(0, 0.5f));
        t->setPosition(Vec2(140, kRowH / 2 + 22));
        t->setName("title");
        body->addChild(t, 1);
    }
    if (Label* s = PopLayer::makeText(subtitle, "changcheng.ttf", 24, Color3B(120, 110, 90))) {
        s->setAnchorPoint(Vec2(0, 0.5f));
        s->setPosition(Vec2(140, kRowH / 2 - 24));
        s->setName("subtitle");
        body->addChild(s, 1);
    }
    if (Sprite* line = PopLayer::makeSprite("line_huodong.png")) {
        line->setPosition(Vec2(kTableW / 2, 2));
        body->addChild(line, 0);
    }
}

void AnnouncementsLayer::tableCellTouched(TableView*, TableViewCell* cell) {
    if (!cell) return;
    const ssize_t idx = cell->getIdx();
    if (idx < 0 || idx >= static_cast<ssize_t>(_rows.size())) return;
    if (Node* body = cell->getChildByName("body")) {
        // A second tap can come while the first bounce still runs. Stopping it and going back to
        // scale 1 keeps two bounces from pulling on the same node and starts each from full size.
        body->stopActionByTag(kBounceActionTag);
        body->setScale(1);
        Action* bounce =
            Sequence::create(ScaleTo::create(0.08f, 0.92f), EaseBounceOut::create(ScaleTo::create(0.3f, 1.0f)));
        bounce->setTag(kBounceActionTag);
        body->runAction(bounce);
    }
    audio()->playEffect(1000);
    openRow(static_cast<size_t>(idx));
}

// Opens what the row stands for on the running scene, not inside this panel, so the new panel is
// not a child of the list. With no running scene, or a row past the end, nothing happens.
void AnnouncementsLayer::openRow(size_t row) {
    Node* running = runningScene();
    if (!running || row >= _rows.size()) return;
    // Takes copies, not references, so kind and key stay good even if _rows is rebuilt while a
    // panel is being opened.
    const auto [kind, key] = _rows[row];
    switch (kind) {
        case kSignin:
            if (MenuScene::signinFactory)
                if (Node* signin = MenuScene::signinFactory()) running->addChild(signin, 11);
            break;
        case kActivity:
            if (ActivityLayer* activity = ActivityLayer::create(key)) running->addChild(activity, 11);
            break;
        case kNotice:
            // Turns the key back into the id that reloadData wrote with to_string. The tag check
            // on the scene keeps a second popup from being stacked on one that is still open.
            if (const _JsonNoticeItem* notice = getNoticeByID(std::atoi(key.c_str())))
                if (!running->getChildByTag(kNoticePopupTag)) showNotice(running, *notice, true);
            break;
        default: break;
    }
}
