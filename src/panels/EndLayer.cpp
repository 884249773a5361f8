/*
 * Shows the result of a finished game: score, best, coins, buttons, a ranking list and perhaps an
 * advert. init builds the parts in order and then waits; the ranking and the end of a share arrive
 * later as custom events, handled by onRankData and onShareDone. The waiting state is shared by
 * startConnectAnimation, timeOut and onRankData through tagged children and a timer that runs on
 * the refresh button. Script calls go through callScript, and their answers are checked before
 * use. Menu and retry are handed on to the game, which may be null.
 */
#include "panels/EndLayer.h"

#include <json/json.h>

#include <cstdio>
#include <ctime>

#include "bridge/AudioHelper.h"
#include "bridge/LuaBridge.h"
#include "bridge/ScreenCapture.h"
#include "config/ConfigHelper.h"
#include "engine/actions/Actions.h"
#include "engine/base/Singleton.h"
#include "engine/base/StringFormat.h"
#include "engine/base/Value.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListener.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/Scale9Sprite.h"
#include "engine/nodes/Sprite.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/Image.h"
#include "framework/AppInformation.h"
#include "framework/PCMovieClipFactory.h"
#include "panels/ActionHelper.h"
#include "panels/OnlinePanels.h"
#include "persist/IAPHelper.h"
#include "play/HelloWorld.h"

using namespace engine;
using plonko::online::intOf;
using plonko::online::member;
using plonko::online::parseObject;
using plonko::online::textOf;

namespace {

// Size of the result background. Parts placed inside it count from its lower left corner, so a y
// of kBgH - 112 lies 112 points below its top edge.
constexpr float kBgW = 591, kBgH = 1000;
const Color3B kInk(59, 74, 93);
// Marks the pending time-out on the refresh button, so that an answer or a new wait can stop it.
constexpr int kTimeOutActionTag = 4001;

// Kept as a static inside a function, so it is built on first use and can be set at any point of
// the start-up. While it is empty, callScript goes to LuaBridge.
EndLayer::ScriptCaller& scriptCaller() {
    static EndLayer::ScriptCaller caller;
    return caller;
}
EndLayer::UrlOpener& urlOpener() {
    static EndLayer::UrlOpener opener;
    return opener;
}

// The one way this screen reaches the scripts: a caller set through setScriptCaller takes the
// place of the bridge for all of these calls.
std::string callScript(const std::string& module, const std::string& function, const std::vector<Value>& args = {}) {
    if (scriptCaller()) return scriptCaller()(module, function, args);
    return LuaBridge::getInstance()->callFunc(module, function, args);
}

SaveHelper* save() { return Singleton<SaveHelper>::GetInstance(); }

// ---- reading script answers without trusting their shape ----

// The "d" text of a direct answer whose "s" is "ok"; "" otherwise.
std::string okText(const std::string& answer) {
    // The status must be exactly "ok" in small letters; ranking answers use "OK" and are read by
    // getLeaderBoard instead.
    Json::Value root;
    if (!parseObject(answer, &root) || textOf(member(root, "s")) != "ok") return {};
    return textOf(member(root, "d"));
}

// A name the scripts hand over becomes a file name in the writable directory: it must
// not reach outside it.
bool plainFileName(const std::string& name) {
    // Both kinds of slash are refused, whatever the platform, and so is a zero byte, at which a C
    // file function would end the name early. "a/b.png" is refused, "a.b.png" is accepted.
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

// A picture the scripts downloaded themselves (the advert) is named by its full path; it
// is only taken from inside the writable directory.
bool pictureInWritableDirectory(const std::string& path) {
    // An empty root would be a prefix of every path, so it is refused first, and the path must be
    // longer than the root to name something in it.
    const std::string root = AppInformation::getInstance()->writeablePath;
    if (root.empty() || path.size() <= root.size() || path.compare(0, root.size(), root) != 0) return false;
    // The prefix test compares text alone: a path can begin with the root and still climb out of
    // it through "/../", so such steps are refused before the file is looked for.
    if (path.find("/../") != std::string::npos || path.find("/./") != std::string::npos) return false;
    return FileUtils::getInstance()->isFileExist(path);
}

// The share picture's file name: the scripts' name when it is a plain one, else one of our
// own from the local time; always ending in ".png".
std::string sharePictureName(const std::string& fromScripts) {
    std::string name = fromScripts;
    if (!plainFileName(name)) {
        char stamp[64];
        const std::time_t t = static_cast<std::time_t>(SaveHelper::now());
        std::tm local{};
        localtime_r(&t, &local);
        std::strftime(stamp, sizeof stamp, "plonko-%Y%m%d-%H%M%S", &local);
        name = stamp;
    }
    const std::string ext = ".png";
    // Replaces another extension or adds the missing one: "shot.jpg" and "shot" both become
    // "shot.png", and "a.b.jpg" becomes "a.b.png". A dot in first place is not taken as the start
    // of an extension, so ".jpg" becomes ".jpg.png". The comparison minds case.
    if (name.size() < ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0) {
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0) name.resize(dot);
        name += ext;
    }
    return name;
}

// rfind with position 0 can match at the very start and nowhere else, so this is a prefix test.
// Other schemes, and schemes in capital letters, are refused.
bool webAddress(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

// Ranking rows: the rank mark is centred at x 60 with room up to the name at 110; a name
// keeps this gap to the score.
constexpr float kRankSlot = 96;
constexpr float kNameGap = 16;

// Returns null when the label cannot be made, so callers test the result before they place it.
Label* outlinedNumber(const std::string& text) {
    Label* l = Label::createWithTTF(TTFConfig("citydbol.ttf", 36, GlyphCollection::DYNAMIC, nullptr, false, 1), text);
    if (l) {
        l->setTextColor(Color4B::WHITE);
        l->enableOutline(Color4B(kInk.r, kInk.g, kInk.b, 255), 1);
    }
    return l;
}

}  // namespace

// Both setters replace a hook shared by all result screens; passing an empty function brings back
// the default route.
void EndLayer::setScriptCaller(ScriptCaller caller) { scriptCaller() = std::move(caller); }
void EndLayer::setUrlOpener(UrlOpener opener) { urlOpener() = std::move(opener); }

// ---------------------------------------------------------------- construction

EndLayer* EndLayer::create(HelloWorld* game) { return createAutoreleased(new EndLayer(game)); }

// The order matters: the score, best, coins and buttons go into the background made by
// addBackground, and the refresh button must exist before startConnectAnimation, because the
// time-out runs on it. No ranking is requested here; the screen just waits for the event, and a
// request is sent when Refresh is pressed.
bool EndLayer::init() {
    if (!Layer::init()) return false;
    _visibleSize = Director::getInstance()->getVisibleSize();
    addShade();
    addBackground();
    addTitle();
    addLevelBadge();
    addScore();
    addBest();
    addCoinsEarned();
    addButtons();
    addRankTable();
    getAds();
    addRefreshButton();

    // Wait for the ranking; listen for it and for a finished share.
    startConnectAnimation();
    EventDispatcher* events = getEventDispatcher();
    events->addCustomEventListener(
        "EVT_RECORD_SCORE_OK", [this](EventCustom* e) { onRankData(e); }, this);
    events->addCustomEventListener(
        "EVT_SHARE_WX_OK", [this](EventCustom* e) { onShareDone(e); }, this);

    // The finished game is no longer the current one (nothing may pause it now).
    save()->setGame(nullptr);
    return true;
}

// Modal, over a light shade. On a short screen the whole screen shrinks to fit.
void EndLayer::addShade() {
    addModalTouchListener();
    addChild(LayerColor::create(Color4B(0, 0, 0, 90)), -1);
    setScale(fitScale());
    fitShades(fitScale());
}

// The background hangs from its top edge; the buttons live in it.
void EndLayer::addBackground() {
    // The picture is 591 x 816 and its stretchable band covers the rows from 700 to 760. Drawn
    // 1000 high, the 700 rows on one side and the 56 on the other keep their size, while the band
    // grows from 60 to 244.
    _background = Scale9Sprite::create("bg_result.png", Rect(0, 0, 591, 816), Rect(0, 700, 591, 60));
    // An empty sprite stands in for a missing picture, since the parts added later use _background
    // without a null check.
    if (!_background) _background = Scale9Sprite::create();
    _background->setContentSize(Size(kBgW, kBgH));
    _background->setAnchorPoint(Vec2(0.5f, 1));
    _background->setPosition(Vec2(_visibleSize.width / 2, backgroundTop()));
    addChild(_background, 0);

    _buttonMenu = Menu::create();
    _buttonMenu->setPosition(Vec2::ZERO);
    _background->addChild(_buttonMenu, kButtonMenuZ);
}

// The title drops in.
void EndLayer::addTitle() {
    const float w = _visibleSize.width, h = _visibleSize.height;
    if (Sprite* title = Sprite::create("pic_tittle_result.png")) {
        // Starts half a screen above its resting place at backgroundTop() + 140, and the move by
        // -h / 2 brings it exactly there. If one of the two distances changes, the other has to
        // follow.
        title->setPosition(Vec2(w / 2, backgroundTop() + 140 + h / 2));
        addChild(title, 6);
        title->runAction(EaseBounceOut::create(MoveBy::create(0.8f, Vec2(0, -h / 2))));
    }
}

// The level badge rises from behind the background and springs.
void EndLayer::addLevelBadge() {
    // Level 2 gives "pic_zs_02.png". At z -1 the badge is behind the background at z 0, but it was
    // added after the shade of the same z and so is drawn over it. It starts fully hidden and
    // rises by its own height, which leaves its foot 2 points below the background's top edge.
    if (Sprite* badge = Sprite::create(formatString("pic_zs_0%d.png", save()->currentLevel))) {
        const float bh = badge->getContentSize().height;
        badge->setAnchorPoint(Vec2(0.5f, 0));
        badge->setPosition(Vec2(_visibleSize.width / 2, backgroundTop() - bh - 2));
        addChild(badge, -1);
        badge->runAction(
            Sequence::create(DelayTime::create(0.2f), EaseExponentialOut::create(MoveBy::create(0.3f, Vec2(0, bh)))));
        // Runs beside the rise and starts 0.1 s after it: the zero-length scale makes the badge
        // 1.2 times as tall at once, then it springs back. The anchor on the lower edge makes it
        // stretch upwards.
        badge->runAction(Sequence::create(DelayTime::create(0.3f), ScaleTo::create(0.0f, 1.0f, 1.2f),
                                          EaseElasticOut::create(ScaleTo::create(0.4f, 1.0f))));
    }
}

// The score, springing in letter by letter.
void EndLayer::addScore() {
    const std::string scoreText = _game ? _game->score.getString() : std::string("0");
    if (Label* score = PopLayer::makeText(scoreText, "changcheng.ttf", 108, kInk)) {
        score->setPosition(Vec2(kBgW / 2, kBgH - 112));
        _background->addChild(score, 1);
        HelloWorld::reseedWithClock();
        // Every letter waits its own random time, from 20 / 100 = 0.2 s up to 0.4 s, so they do
        // not all spring in together. A position without a letter sprite is passed over.
        ActionHelper* helper = Singleton<ActionHelper>::GetInstance();
        for (int i = 0; i < score->getStringLength(); ++i) {
            Sprite* letter = score->getLetter(i);
            if (!letter) continue;
            letter->setScale(0);
            const float delay = static_cast<float>(helper->getRandom(20, 40)) / 100.0f;
            letter->runAction(
                Sequence::create(DelayTime::create(delay), EaseElasticOut::create(ScaleTo::create(0.5f, 1.0f))));
        }
    }
}

// The prefix is set on the game's own best value, so the string read from it already contains the
// prefix. Without a game the same prefix is put in front of "0".
void EndLayer::addBest() {
    const std::string bestPrefix = Singleton<ConfigHelper>::GetInstance()->getTranslation("best_prefix");
    std::string bestText = bestPrefix + "0";
    if (_game) {
        _game->best.setPrefix(bestPrefix);
        bestText = _game->best.getString();
    }
    if (Label* best = PopLayer::makeText(bestText, "changcheng.ttf", 36, kInk)) {
        best->setPosition(Vec2(kBgW / 2, kBgH - 180));
        best->setName("best");
        _background->addChild(best, 1);
    }
}

void EndLayer::addCoinsEarned() {
    if (Label* got = PopLayer::makeText(Singleton<ConfigHelper>::GetInstance()->getTranslation("coins_got"),
                                        "changcheng.ttf", 36, kInk)) {
        got->setPosition(Vec2(kBgW / 2 - 82, kBgH - 276));
        _background->addChild(got, 1);
    }
    // Used when the coin picture is missing: 591 / 2 + 60 = 355.5. The count then starts at 363.5
    // and has 551 - 363.5 = 187.5 points before fitWidth shrinks it.
    float coinRight = kBgW / 2 + 60;
    if (Sprite* coin = Sprite::create("tip_gold_game.png")) {
        coin->setPosition(Vec2(kBgW / 2 + 20, kBgH - 276));
        _background->addChild(coin, 1);
        coinRight = coin->getBoundingBox().getMaxX();
    }
    // The count grows to the right of the coin, so four digits never reach back over it.
    if (Label* coins = outlinedNumber(formatString("%d", _game ? _game->luckyCoins.getInt() : 0))) {
        coins->setAnchorPoint(Vec2(0, 0.5f));
        coins->setPosition(Vec2(coinRight + 8, kBgH - 272));
        PopLayer::fitWidth(coins, kBgW - 40 - (coinRight + 8));
        coins->setName("coins");
        _background->addChild(coins, 1);
    }
}

// Menu and retry; sharing only on the official channel.
void EndLayer::addButtons() {
    // All the buttons share btnListener, which tells them apart by their tag. Two buttons sit at
    // 30% and 70% of the width, three at 20%, 50% and 80%.
    const float by = kBgH - 440;
    const SEL_MenuHandler handler = menu_selector(EndLayer::btnListener);
    if (Singleton<ConfigHelper>::GetInstance()->isOfficial) {
        addButton("btn_menu_result.png", "btn_menu_result.png", Vec2(kBgW * 0.2f, by), handler, kMenu, this);
        addButton("btn_retry_result.png", "btn_retry_result.png", Vec2(kBgW * 0.5f, by), handler, kRetry, this);
        addButton("btn_share_result.png", "btn_share_result.png", Vec2(kBgW * 0.8f, by), handler, kShare, this);
    } else {
        addButton("btn_menu_result.png", "btn_menu_result.png", Vec2(kBgW * 0.3f, by), handler, kMenu, this);
        addButton("btn_retry_result.png", "btn_retry_result.png", Vec2(kBgW * 0.7f, by), handler, kRetry, this);
    }
}

// The ranking list.
void EndLayer::addRankTable() {
    const float w = _visibleSize.width, h = _visibleSize.height;
    _table = addTopDownTable(this, Size(620, 256), Vec2((w - 620) / 2 + 32, h / 2 - 620), 2);
}

// Refresh, hidden until a time-out.
void EndLayer::addRefreshButton() {
    _refresh = addButton("btn_refreshdata.png", "btn_refreshdata.png", Vec2(kBgW / 2, kBgH - 640),
                         menu_selector(EndLayer::btnListener), kRefresh, this);
    if (_refresh) _refresh->setVisible(false);
}

// A plain layer: no pop-in.
void EndLayer::onEnter() { Layer::onEnter(); }

// ---------------------------------------------------------------- ranking state

void EndLayer::startConnectAnimation() {
    // Can be called again at any time: the old loading picture, the "no data" picture and the old
    // timer are removed first, so nothing is stacked.
    const float w = _visibleSize.width, h = _visibleSize.height;
    removeChildByTag(kConnectingTag, true);
    if (Armature* loading = Armature::create("ef_loadingdata")) {
        loading->setPosition(Vec2(w / 2, h / 2 - 280));
        addChild(loading, 5, kConnectingTag);
        loading->getAnimation()->playWithIndex(0);
    }
    removeChildByTag(kNoDataTag, true);
    // The wait is an action of the hidden refresh button. The earlier one must be stopped, or it
    // would end the new wait too soon; without the button there is no time-out at all.
    if (_refresh) {
        _refresh->setVisible(false);
        _refresh->stopActionByTag(kTimeOutActionTag);
        Action* wait = Sequence::create(DelayTime::create(kTimeOut), CallFunc::create([this] { timeOut(); }));
        wait->setTag(kTimeOutActionTag);
        _refresh->runAction(wait);
    }
}

void EndLayer::timeOut() {
    const float w = _visibleSize.width, h = _visibleSize.height;
    if (_refresh) _refresh->setVisible(true);
    removeChildByTag(kConnectingTag, true);
    // The tag check keeps a second "no data" picture from being put over the first.
    if (!getChildByTag(kNoDataTag)) {
        if (Sprite* none = Sprite::create("pic_nodata.png")) {
            none->setPosition(Vec2(w / 2, h / 2 - 460));
            addChild(none, 6, kNoDataTag);
        }
    }
}

// Ends the wait before reading the answer, so the time-out cannot fire once data has come,
// whatever that data holds.
void EndLayer::onRankData(EventCustom* event) {
    if (_refresh) {
        _refresh->setVisible(false);
        _refresh->stopActionByTag(kTimeOutActionTag);
    }
    removeChildByTag(kConnectingTag, true);
    std::string data;
    // The text comes either as a string or as a plain pointer, which must then lead to
    // zero-terminated characters. With neither, an empty text is passed on.
    if (event) {
        if (event->hasDataString())
            data = event->getDataString();
        else if (event->getUserData())
            data = static_cast<const char*>(event->getUserData());
    }
    getLeaderBoard(data);
}

void EndLayer::getLeaderBoard(const std::string& data) {
    Json::Value root;
    // Nothing has been changed yet at this point, so an answer that cannot be used leaves the
    // shown rows as they are. The status here is "OK" in capitals, unlike the "ok" that okText
    // expects.
    if (!parseObject(data, &root) || textOf(member(root, "s")) != "OK") return;
    // Every answer carries the whole list: it replaces what is shown.
    _rows.clear();
    removeChildByTag(kOwnRankTag, true);
    // The same key picks both parts of the answer: on level 2 the list is read from
    // d.rank_info.level_rank.level2 and the player's own entry from d.myrank.level2.
    const std::string key = formatString("level%d", save()->currentLevel);
    const Json::Value& d = member(root, "d");
    const Json::Value& list = member(member(member(d, "rank_info"), "level_rank"), key.c_str());
    if (list.isArray()) {
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
            _LeaderBoardItem row;
            row.name = textOf(member(list[i], "name"));
            row.score = intOf(member(list[i], "score"));
            // The rank is the place in the list, counted from 1, and is not read from the entry.
            // The list must therefore arrive already sorted.
            row.rank = static_cast<int>(i) + 1;
            row.playerId = intOf(member(list[i], "id"));
            _rows.push_back(row);
        }
    }
    // Done for an empty or missing list too, because the rows were cleared above and the table
    // must drop its old cells.
    if (_table) _table->reloadData();

    // An entry missing altogether counts as "no rank", like -1.
    const Json::Value& mine = member(member(d, "myrank"), key.c_str());
    if (mine.isObject()) {
        const int rank = intOf(member(mine, "rank"));
        if (rank != -1) addOwnRank(rank, intOf(member(mine, "score")));
    }
}

// Draws the player's own line below the list, replacing an earlier one. It is a separate child
// with its own tag, so a reload of the table does not touch it; getLeaderBoard and the Refresh
// button remove it by that tag.
void EndLayer::addOwnRank(int rank, int score) {
    const float w = _visibleSize.width, h = _visibleSize.height;
    removeChildByTag(kOwnRankTag, true);
    Sprite* row = Sprite::create("bg_rank_me.png");
    if (!row) return;
    row->setPosition(Vec2(w / 2, h / 2 - 290));
    addChild(row, 1, kOwnRankTag);
    const float half = row->getContentSize().height / 2;
    // A long rank shrinks into the room left of the name.
    if (Label* r = outlinedNumber(formatString("%d", rank))) {
        r->setPosition(Vec2(60, half));
        // Centred at 60 with at most 96 points, the rank reaches from 12 to 108 and so ends before
        // the name at 110.
        PopLayer::fitWidth(r, kRankSlot);
        row->addChild(r, 2, 1);
    }
    // The score is right-aligned at 530, and the name gets what remains. A score 100 wide begins
    // at 430, which leaves 430 - 16 - 110 = 304 points for the name.
    float scoreLeft = 530;
    if (Label* s = PopLayer::makeText(formatString("%d", score), "citydbol.ttf", 36, Color3B::WHITE)) {
        s->setAnchorPoint(Vec2(1, 0.5f));
        s->setPosition(Vec2(530, half));
        row->addChild(s, 0, 3);
        scoreLeft = 530 - s->getContentSize().width;
    }
    if (Label* n =
            PopLayer::makeText(okText(callScript("logic.Player", "getName")), "changcheng.ttf", 36, Color3B::WHITE)) {
        n->setAnchorPoint(Vec2(0, 0.5f));
        n->setPosition(Vec2(110, half));
        PopLayer::fitWidth(n, scoreLeft - kNameGap - 110);
        row->addChild(n, 0, 2);
    }
}

// ---------------------------------------------------------------- table

Size EndLayer::tableCellSizeForIndex(TableView*, ssize_t) { return _cellSize; }

ssize_t EndLayer::numberOfCellsInTableView(TableView*) { return static_cast<ssize_t>(_rows.size()); }

// Builds one ranking row by the same measures as addOwnRank. Places 1 to 3 have their own
// background and medal picture; from 4 on the row uses a common background and a drawn number.
void EndLayer::addToCell(TableViewCell* cell, ssize_t row) {
    if (row < 0 || row >= static_cast<ssize_t>(_rows.size())) return;
    const _LeaderBoardItem& item = _rows[static_cast<size_t>(row)];
    const int n = static_cast<int>(row) + 1;
    Sprite* bg = Sprite::create(n <= 3 ? formatString("bg_rank_0%d.png", n) : std::string("bg_rank_more.png"));
    // An empty sprite replaces a missing background, so the score and name still have a parent.
    if (!bg) bg = Sprite::create();
    bg->setAnchorPoint(Vec2(0, 0.5f));
    bg->setPosition(Vec2(6, 32));
    cell->addChild(bg, 1);
    Node* mark = n <= 3 ? static_cast<Node*>(Sprite::create(formatString("tip_top%d.png", n)))
                        : static_cast<Node*>(outlinedNumber(formatString("%d", n)));
    if (mark) {
        mark->setPosition(Vec2(60, 30));
        mark->setName("mark");
        cell->addChild(mark, 2);
    }
    // The cast picks out the drawn numbers: a medal sprite or a null mark gives null and is not
    // resized.
    if (auto* number = dynamic_cast<Label*>(mark)) PopLayer::fitWidth(number, kRankSlot);
    const float half = bg->getContentSize().height / 2;
    float scoreLeft = 530;
    if (Label* s = PopLayer::makeText(formatString("%d", item.score), "citydbol.ttf", 36, Color3B::WHITE)) {
        s->setAnchorPoint(Vec2(1, 0.5f));
        s->setPosition(Vec2(530, half));
        bg->addChild(s, 0, 3);
        scoreLeft = 530 - s->getContentSize().width;
    }
    // A long nickname shrinks to end before the score.
    if (Label* name = PopLayer::makeText(item.name, "changcheng.ttf", 36, Color3B::WHITE)) {
        name->setAnchorPoint(Vec2(0, 0.5f));
        name->setPosition(Vec2(110, half));
        PopLayer::fitWidth(name, scoreLeft - kNameGap - 110);
        bg->addChild(name, 0, 2);
    }
}

// ---------------------------------------------------------------- pictures

std::string EndLayer::saveScriptPicture(const std::string& shortName) {
    // Finds the picture by its short name, decodes it and writes it again under the same name in
    // the writable directory, returning the full path. Each failing step returns "", which getAds
    // takes as having no advert. Decoding before saving means that bytes which are not a picture
    // are not written.
    if (!plainFileName(shortName)) return {};
    const std::string source = norvik::PCMovieClipFactory::getSingleImageNameByShortName(shortName);
    if (source.empty()) return {};
    bool ok = false;
    const std::vector<uint8_t> bytes = FileUtils::getInstance()->getDataFromFile(source, &ok);
    if (!ok || bytes.empty()) return {};
    Image image;
    if (!image.initWithImageData(bytes.data(), bytes.size())) return {};
    const std::string target = AppInformation::getInstance()->writeablePath + shortName;
    if (!image.saveToFile(target, true)) return {};
    return target;
}

void EndLayer::getAds() {
    // Without a name or a usable picture file the advert ends here, before any popup is made.
    const std::string shortName = okText(callScript("logic.PopupAd", "getAdFileName"));
    if (shortName.empty()) return;
    // The scripts name a picture they downloaded by its full path; a short name is looked
    // up among the packaged and downloaded single pictures.
    const std::string saved = shortName[0] == '/' ? (pictureInWritableDirectory(shortName) ? shortName : std::string())
                                                  : saveScriptPicture(shortName);
    if (saved.empty()) return;
    const float w = _visibleSize.width, h = _visibleSize.height;

    PopLayer* ad = PopLayer::create();
    if (!ad) return;
    addChild(ad, 10);
    if (MenuItemSprite* close = ad->addExitButton("btn_close.png", "btn_close.png", Vec2(w - 40, h - 40)))
        close->setScale(0.8f);
    if (Sprite* picture = Sprite::create(saved)) {
        picture->setPosition(Vec2(w / 2, h / 2));
        const float pw = picture->getContentSize().width;
        // Scales the picture to the full screen width: 320 points on a screen 640 wide gives 2. A
        // width of 0 is left alone, as it cannot be divided by.
        if (pw > 0) picture->setScale(w / pw);
        picture->setOpacity(0);
        ad->addChild(picture, 1);
        picture->runAction(FadeIn::create(0.8f));
    }
    const std::string url = okText(callScript("logic.PopupAd", "getOpenUrl"));

    // Touching the picture opens its address.
    if (EventListenerTouchOneByOne* old = ad->getTouchListener()) ad->getEventDispatcher()->removeEventListener(old);
    auto* listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    // The address is captured by value, so the listener does not depend on this screen. It makes
    // no test of the position, so each touch that reaches it counts. Returning true claims the
    // touch, which is then swallowed even when there is no address to open.
    listener->onTouchBegan = [url](Touch*, Event*) {
        if (!url.empty() && webAddress(url)) {
            if (urlOpener())
                urlOpener()(url);
            else
                AudioHelper::openUrl(url);
        }
        return true;
    };
    ad->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, ad);
    // Hands the new listener to the popup, whose stored one was just removed from the dispatcher.
    ad->setTouchListener(listener);
}

// ---------------------------------------------------------------- buttons and share

void EndLayer::btnListener(Ref* sender) {
    Director::getInstance()->getEventDispatcher()->removeCustomEventListeners("EVT_GET_ALL_RANK_DATA_OK");
    auto* item = dynamic_cast<Node*>(sender);
    const int tag = item ? item->getTag() : 0;
    switch (tag) {
        case kMenu:
            // Leaving and restarting belong to the game; on a screen made without one, these two
            // buttons do nothing but the clean-up above.
            if (_game) _game->btnMenuClick(sender);
            break;
        case kRetry:
            if (_game) _game->btnRetryClick(sender);
            break;
        case kShare: share(); break;
        case kRefresh:
            // The new answer replaces what is shown.
            _rows.clear();
            if (_table) _table->reloadData();
            removeChildByTag(kOwnRankTag, true);
            // The wait starts before the request is sent. If the answer came back during the
            // script call itself, onRankData would find the timer and the loading picture already
            // there to remove.
            startConnectAnimation();
            callScript("logic.Rank", "getLevelRank", {Value(formatString("level%d", save()->currentLevel))});
            break;
        default: break;
    }
}

void EndLayer::share() {
    if (_sharing) return;  // one share at a time; the picture is taken after the next draw
    const std::string name = sharePictureName(okText(callScript("logic.Share", "getSharePicName")));
    _sharing = true;
    // The screen may leave the scene before the frame is drawn, and a host going away drops
    // the request unanswered: the screen is held by the request itself.
    retain();
    // Owns the reference taken by retain above. When the last copy goes, whether the callback has
    // run or was dropped, the deleter frees the way for the next share and gives the reference
    // back. _sharing must be reset before release, which may destroy the screen.
    std::shared_ptr<EndLayer> held(this, [](EndLayer* e) {
        e->_sharing = false;
        e->release();
    });
    // The callback keeps copies of held and name. The local held ends with this method, so from
    // then on the request alone keeps the screen alive.
    screencapture::requestCapture([held, name](const screencapture::Frame* frame) { held->finishShare(frame, name); });
}

// Saves the picture if it can, then calls the share in every case. path stays empty unless the
// file was written, so the scripts get either a full path or "" for a share without a picture.
void EndLayer::finishShare(const screencapture::Frame* frame, const std::string& name) {
    AppInformation* info = AppInformation::getInstance();
    std::string path;
    const std::string dir = screencapture::picturesDirectory();
    if (!frame) {
        info->log(AppInformation::PC_LOG_WARNING, "share: this host cannot read its screen; sharing without a picture");
    } else if (dir.empty()) {
        info->log(AppInformation::PC_LOG_WARNING, "share: no pictures folder can be made; sharing without a picture");
    } else if (!screencapture::savePng(*frame, dir + name)) {
        info->log(AppInformation::PC_LOG_WARNING, "share: the picture could not be saved in %s", dir.c_str());
    } else {
        path = dir + name;
        info->log(AppInformation::PC_LOG_INFO, "share: results screen saved as %s", path.c_str());
        // The screen may have left the scene while the request kept it alive; then the notice is
        // left out, but the share still goes on.
        if (getParent()) showShareNotice(path);
    }
    callScript("logic.Share", "wxShare", {Value(path)});
}

void EndLayer::showShareNotice(const std::string& path) {
    // A notice from an earlier share is removed at once, so two texts do not overlap.
    removeChildByTag(kShareNoticeTag, true);
    std::string text = Singleton<ConfigHelper>::GetInstance()->getTranslation("share_saved");
    // The path is put in by plain replacement and not as a format argument, so a "%" in the
    // translated text or in the path has no special meaning. "Saved as %s" gets the path in place
    // of "%s"; a translation without it gets a space and the path at the end.
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, path);
    else
        text += " " + path;
    Label* notice = Label::createWithTTF(text, "changcheng.ttf", 24);
    if (!notice) return;
    notice->setMaxLineWidth(_visibleSize.width - 60);
    notice->setColor(Color3B::WHITE);
    notice->enableOutline(Color4B(kInk.r, kInk.g, kInk.b, 255), 2);
    notice->setPosition(Vec2(_visibleSize.width / 2, 60));
    notice->setName("share_notice");
    addChild(notice, 20, kShareNoticeTag);
    // The notice stays for kShareNoticeTime, fades for half a second and then removes itself.
    notice->runAction(
        Sequence::create(DelayTime::create(kShareNoticeTime), FadeOut::create(0.5f), RemoveSelf::create(), nullptr));
}

void EndLayer::onShareDone(EventCustom*) {
    if (save()->isToday(SaveId::kLastShareReward)) return;  // record 0: never shared
    // The day is noted before the reward is given, so a second event on the same day stops at the
    // check above and pays nothing more.
    save()->saveInt(SaveId::kLastShareReward, static_cast<int>(SaveHelper::now()));
    IAPHelper::GetInstance()->applyReward("xingyunbi", kShareReward);
    // This popup just shows the reward, which applyReward has already been asked to give; if it
    // cannot be made, the reward is not affected. Both use kShareReward, so the shown and the
    // given amount agree.
    if (PopLayer* pop = PopLayer::createWithRewards("bg_pop.png", {{"xingyunbi", kShareReward}})) addChild(pop, 10);
}
