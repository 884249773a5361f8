/*
 * Shows the daily sign-in cards and signs the player in without a tap when the panel opens.
 * initSignin asks the scripts for the days signed and the last time, draws the cards from that,
 * and then sends the sign-in request if one is due. The answer comes back as a custom event to
 * onSigned, which pays the rewards it lists and marks the day's card. The signed count links both
 * halves, as it is also the index of the card now due; the requested and confirmed flags keep the
 * payout to one per panel.
 */
#include "panels/SigninLayer.h"

#include <algorithm>

#include <json/json.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "bridge/AudioHelper.h"
#include "config/ConfigHelper.h"
#include "engine/actions/Actions.h"
#include "engine/base/StringFormat.h"
#include "engine/core/Director.h"
#include "engine/core/Event.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListener.h"
#include "engine/core/Layer.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/Sprite.h"
#include "panels/MetaPanels.h"
#include "persist/IAPHelper.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

using namespace engine;

namespace {

const Color4B kAmountInk(138, 91, 8, 255);  // the day cards' reward amounts

SaveHelper* save() { return Singleton<SaveHelper>::GetInstance(); }
ConfigHelper* config() { return Singleton<ConfigHelper>::GetInstance(); }
void playEffect(int id) { Singleton<AudioHelper>::GetInstance()->playEffect(id); }

constexpr const char* kSignedEvent = "EVT_PLAYER_SIGNIN_OK";

}  // namespace

// The panel is built only when createAutoreleased returned one; a null goes back to the caller as
// it is.
SigninLayer* SigninLayer::create() {
    SigninLayer* p = createAutoreleased(new SigninLayer());
    if (p) {
        p->initSignin();
    }
    return p;
}

void SigninLayer::initSignin() {
    // Sign data from the scripts; an answer that cannot be read leaves count 0 and no
    // sign-in, so nothing is granted on a guess.
    Json::Value answer;
    if (plonko::parseMetaObject(plonko::callMetaScript("logic.Player", "getSignData"), &answer)) {
        const Json::Value d = answer["d"];
        if (d.isObject()) {
            int count = 0;
            // Both fields are set only once the count has been read, so a last time without a
            // usable count never permits a sign-in.
            if (plonko::readMetaAmount(d["count"], &count)) {
                _signedCount = count;
                const Json::Value lt = d["last_time"];
                // A last time that is missing or not a number counts as 0.
                const time_t last = lt.isNumeric() ? static_cast<time_t>(lt.asDouble()) : 0;
                _canSign = !SaveHelper::wasToday(last);  // a last time of 0: never signed
            }
        }
    }

    setScale(0);
    _winSize = Director::getInstance()->getWinSize();
    const float W = _winSize.width, H = _winSize.height;

    const Vec2 bgPos(W / 2, H / 2 - 20);
    // Stays 0 when the background cannot be loaded; the layout below then measures from the
    // background's centre instead of its edges.
    float bgHalf = 0;
    if (Sprite* bg = addSpriteSingle("bg_sign.png", bgPos, -1, -1)) bgHalf = bg->getContentSize().height / 2;
    const float bgTop = bgPos.y + bgHalf;
    if (LayerColor* shade = LayerColor::create(Color4B(0, 0, 0, 128))) addChild(shade, -2);

    addButton("btn_close_setting.png", "btn_close_setting.png", Vec2(W - 58, H / 2 + bgHalf + 160),
              menu_selector(SigninLayer::btnListener), kClose, this);

    // Worked out from the title's resting place, although the sprite starts H / 2 higher. A title
    // 100 high gives 40 + 50 + 4 = 94 above the background's top for the coins instead of 80; the
    // title decides once it is more than 72 high.
    float titleTop = bgTop + 40;
    if (Sprite* title = addSpriteSingle("pic_tittle_sign.png", Vec2(W / 2, bgTop + 40 + H / 2), -1, 6)) {
        titleTop += title->getContentSize().height / 2;
        title->runAction(EaseBounceOut::create(MoveBy::create(0.8f, Vec2(0, -H / 2))));
    }

    // 80 above the background, or on the title when the title is taller.
    if (Sprite* coins =
            addSpriteSingle("tip_coinshow_shop.png", Vec2(W * 0.36f, std::max(bgTop + 80, titleTop + 4)), -1, 1)) {
        coins->setAnchorPoint(Vec2(1, 0));
        coins->setScale(0);
        // The wait matches the title's 0.8 s drop, so the effect plays as the coins begin to grow.
        // The lambda captures nothing and so does not depend on the panel.
        coins->runAction(Sequence::create(DelayTime::create(0.8f), CallFunc::create([] { playEffect(1023); }),
                                          EaseElasticOut::create(ScaleTo::create(0.8f, 1.0f)), nullptr));
        const Size cs = coins->getContentSize();
        _coinLabel =
            Label::createWithBMFont("font_shop_gold_num.fnt", formatString("%d", save()->loadInt(SaveId::kCoins)));
        if (_coinLabel) {
            _coinLabel->setPosition(Vec2(cs.width * 0.54f, cs.height / 2));
            _coinLabel->setScale(0.8f);
            _coinLabel->setColor(Color3B(139, 76, 3));
            coins->addChild(_coinLabel);
        }
    }

    for (int i = 0; i < kDays; ++i) {
        // Cards count from 0, so with 2 days signed, cards 0 and 1 are done and card 2 gets the
        // highlighted picture, provided a sign-in is still open today.
        const char* image = (i == _signedCount && _canSign) ? "btn_sign_01_now.png" : "btn_sign_01.png";
        // Four cards to a row, at -195, -65, 65 and 195 from the middle. Card 5 is column 1 of the
        // second row: x is W / 2 - 65 and y is bgPos.y + 40 - 136.
        const Vec2 pos(W / 2 + (static_cast<float>(i % 4) - 1.5f) * 130,
                       bgPos.y + 40 - static_cast<float>(i / 4) * 136);
        // The card tags only tell the cards apart: btnListener acts on the close tag alone, so
        // tapping a day does not sign in.
        MenuItemSprite* day = addButton(image, image, "btn_sign_done.png", pos, menu_selector(SigninLayer::btnListener),
                                        kFirstDay + i, this);
        _days[i] = day;
        if (!day) continue;
        day->setName(image);
        if (i < _signedCount) day->setEnabled(false);
        const Size ds = day->getContentSize();
        if (Sprite* number = makeSprite(formatString("num_0%d_sign.png", i + 1))) {
            number->setPosition(Vec2(ds.width * 0.1f, ds.height * 0.9f));
            day->addChild(number, 1);
        }
        if (Sprite* coin = makeSprite("tip_gold_game.png")) {
            coin->setPosition(Vec2(ds.width / 2, ds.height / 2));
            day->addChild(coin, 1);
        }
        // The config counts days from 1, the cards from 0.
        const _JsonSigninItem entry = config()->getSigninByDay(i + 1);
        // Display only: the first reward's amount, or +0 for a day without rewards. What is paid
        // comes from the sign-in answer.
        const int amount = entry.rewards.empty() ? 0 : entry.rewards.front().num;
        Label* label = Label::createWithTTF(TTFConfig("citydbol.ttf", 32, GlyphCollection::DYNAMIC, nullptr, false, 1),
                                            formatString("+%d", amount));
        if (label) {
            // A dark amber fill: white text would all but vanish on the white day cards.
            label->setTextColor(kAmountInk);
            label->enableOutline(Color4B(83, 57, 17, 255), 1);
            label->setPosition(Vec2(ds.width * 0.5f, ds.height * 0.28f));
            day->addChild(label, 2);
        }
    }

    // The request also waits until the save value at kTutorialBase + 3 is above zero; before that
    // the panel opens without signing in.
    if (_canSign && save()->loadInt(SaveId::kTutorialBase + 3) > 0) {
        _listener = getEventDispatcher()->addCustomEventListener(
            kSignedEvent, [this](EventCustom* e) { onSigned(e); }, this);
        // The listener and this flag must both be in place before the script call: an answer sent
        // during the call would otherwise find no listener, or be dropped by onSigned.
        _requested = true;
        plonko::callMetaScript("logic.Player", "signIn");
    }

    playEffect(1021);
    playEffect(1018);
}

// Handles the sign-in answer, a JSON text in the event's user data. Text that is missing or
// unreadable, or a status other than "OK", returns before the confirmed flag is set, so a later
// good answer can still pay.
void SigninLayer::onSigned(EventCustom* event) {
    // One sign-in per panel: a repeated confirmation pays nothing more.
    if (!_requested || _confirmed) return;
    const char* text = event ? static_cast<const char*>(event->getUserData()) : nullptr;
    Json::Value answer;
    if (!text || !plonko::parseMetaObject(text, &answer)) return;
    const Json::Value s = answer["s"];
    if (!s.isString() || s.asString() != "OK") return;
    // Set before anything is paid, so that a further answer arriving during the payout is turned
    // away at the top.
    _confirmed = true;

    RewardList granted;
    const Json::Value d = answer["d"];
    // An answer without usable data turns into an empty list: the sign-in counts as confirmed and
    // the popup is made with no rewards.
    const Json::Value rewards = d.isObject() ? d["rewards"] : Json::Value();
    if (rewards.isArray()) {
        for (const Json::Value& r : rewards) {
            if (!r.isObject()) continue;
            const Json::Value tag = r["tag"];
            int num = 0;
            // An entry without a tag or a readable amount is skipped alone; the others are still
            // paid. The popup's list receives just the entries that were applied.
            if (!tag.isString() || tag.asString().empty() || !plonko::readMetaAmount(r["num"], &num)) continue;
            IAPHelper::GetInstance()->applyReward(tag.asString(), num);
            granted.emplace_back(tag.asString(), num);
        }
    }
    // Read after the loop, so coins among the rewards are already in the balance.
    if (_coinLabel) _coinLabel->setString(formatString("%d", save()->loadInt(SaveId::kCoins)));
    if (PopLayer* popup = PopLayer::createWithRewards("bg_pop.png", granted)) addChild(popup, kPopupZ);
    // The count still has its value from opening, so it points at the card signed just now: 2 days
    // signed before means card 2, the third. The range check covers counts from the scripts that
    // match no card.
    if (_signedCount >= 0 && _signedCount < kDays && _days[_signedCount]) _days[_signedCount]->setEnabled(false);
}

// Stops the answer early, while the panel closes; otherwise it stops with the panel.
// Stops the answer early, while the panel closes; otherwise it stops with the panel.
void SigninLayer::removeListener() {
    // Clearing the handle afterwards makes a second call do nothing.
    if (_listener) getEventDispatcher()->removeEventListener(_listener);
    _listener = nullptr;
}

void SigninLayer::btnListener(Ref* sender) {
    auto* item = dynamic_cast<MenuItem*>(sender);
    if (!item) return;
    if (item->getTag() == kClose) {
        removeListener();
        close();
    }
}
