/*
 * Lays out the settings panel and handles its buttons: sound switches, language, nickname, gift
 * code and text pages. Nickname and gift requests go to the scripts through callMetaScript, and
 * their answers come back later as custom events. In between, startConnectAnimation covers the
 * scene with an indicator and disables both request buttons, until an answer handler or the
 * time-out undoes it. Create the panel through create(), since initSetting builds the content
 * after init. The event listeners must be removed before the panel closes or is replaced.
 */
#include "panels/SettingLayer.h"

#include <algorithm>

#include <json/json.h>

#include <string>

#include "bridge/AudioHelper.h"
#include "config/ConfigHelper.h"
#include "config/Language.h"
#include "engine/actions/Actions.h"
#include "engine/base/Value.h"
#include "engine/core/Director.h"
#include "engine/core/Event.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListener.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/Scale9Sprite.h"
#include "engine/nodes/Sprite.h"
#include "engine/platform/FileUtils.h"
#include "engine/ui/ScrollView.h"
#include "panels/MenuScene.h"
#include "panels/MetaPanels.h"
#include "persist/IAPHelper.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

using namespace engine;

namespace {

AudioHelper* sound() { return Singleton<AudioHelper>::GetInstance(); }
ConfigHelper* config() { return Singleton<ConfigHelper>::GetInstance(); }

// Both nickname events lead to onNameAnswer, which tells success from failure by the "s" member
// and not by the event's name.
constexpr const char* kNameEvent = "EVT_PLAYER_SET_NAME_OK";
// A refused nickname (or no server) comes on its own event: {"s": "<failure text key>"}.
constexpr const char* kNameFailedEvent = "EVT_PLAYER_SET_NAME_FAILED";
// onGiftAnswer reads this event's text as {"s": "OK", "cdkey": {"items": [{"tag": ..., "num":
// ...}]}}.
constexpr const char* kGiftEvent = "EVT_RECEIVECDKEY_GIFT_OK";
// Tag of the pending time-out on a request button.
constexpr int kTimeOutActionTag = 0x7e57;
// Width of the text on a text page.
constexpr float kTextWidth = 620;
constexpr float kTextAreaHeight = 1200;  // the text pages' scrolled area, at least
constexpr float kTextMargin = 10;        // above and below the text in it
constexpr float kButtonGap = 12;         // between the sound buttons and the text buttons

// Two sprites are made because a node can have only one parent. Both must load before anything
// changes, so a missing picture leaves the button as it was. The item's name then records which
// picture it shows.
void setPicture(MenuItemSprite* item, const std::string& picture) {
    if (!item) return;
    Sprite* normal = PopLayer::makeSprite(picture);
    Sprite* pressed = PopLayer::makeSprite(picture);
    if (!normal || !pressed) return;
    pressed->setScale(0.98f);
    item->setNormalImage(normal);
    item->setSelectedImage(pressed);
    item->setName(picture);
}

EditBox* makeBox(const Vec2& pos) {
    Size size(300, 60);
    // The probe is only measured, never added to a parent. The size set above stands when the
    // picture does not load.
    if (Sprite* probe = PopLayer::makeSprite("bg_dhm_setting.png")) size = probe->getContentSize();
    EditBox* box = EditBox::create(size, "bg_dhm_setting.png");
    if (!box) return nullptr;
    box->setPosition(pos);
    box->setFont("changcheng.ttf", 25);
    box->setFontColor(Color3B::WHITE);
    box->setPlaceholderFont("changcheng.ttf", 25);
    box->setPlaceholderFontColor(Color3B::WHITE);
    box->setMaxLength(16);
    box->setReturnType(EditBox::KeyboardReturnType::DONE);
    return box;
}

// The event's data must be a zero-terminated string that lives through the dispatch; it is copied
// here. No event or no data gives an empty text.
std::string textOf(EventCustom* event) {
    const char* data = event ? static_cast<const char*>(event->getUserData()) : nullptr;
    return data ? std::string(data) : std::string();
}

}  // namespace

SettingLayer* SettingLayer::create() {
    SettingLayer* p = createAutoreleased(new SettingLayer());
    // Runs after init, since it adds to the menus made there and changes the scale.
    if (p) {
        p->initSetting();
    }
    return p;
}

// Looks only at direct children of the button menu. Null when there is no such tag or the child is
// not a sprite item.
MenuItemSprite* SettingLayer::getButton(int tag) const {
    Menu* menu = getButtonMenu();
    return menu ? dynamic_cast<MenuItemSprite*>(menu->getChildByTag(tag)) : nullptr;
}

void SettingLayer::initSetting() {
    // Scale 0 makes onEnter pop the panel in and settle at the scale that fits the screen.
    setScale(0);
    _winSize = Director::getInstance()->getWinSize();
    const float W = _winSize.width, H = _winSize.height;
    const SEL_MenuHandler click = menu_selector(SettingLayer::btnListener);

    Sprite* bg = addSpriteSingle("bg_setting.png", Vec2(W / 2, H / 2 - 60), -1, -1);
    const Size B = bg ? bg->getContentSize() : Size(600, 800);
    const float by = H / 2 - 60;

    addButton("btn_close_setting.png", "btn_close_setting.png", Vec2(W - 58, H / 2 + B.height / 2 + 140), click, kClose,
              this);

    // The title starts half a screen above its place and drops by the same H / 2, so it comes to
    // rest 44 above the background's upper edge.
    if (Sprite* title = addSpriteSingle("pic_tittle_setting.png", Vec2(W / 2, by + B.height / 2 + 44 + H / 2), -1, 6))
        title->runAction(EaseBounceOut::create(MoveBy::create(0.8f, Vec2(0, -H / 2))));

    _codeBox = makeBox(Vec2(0.416f * W, by + 180));
    if (_codeBox) {
        _codeBox->setPlaceHolder(config()->getTranslation("cdkey_placeholder"));
        _codeBox->setDelegate(this);
        // Hidden until the script's answer further down says that codes are offered; the same goes
        // for the exchange button.
        _codeBox->setVisible(false);
        addChild(_codeBox, 1);
    }
    _exchange = addButton("btn_exchange.png", "btn_exchange.png", Vec2(0.79f * W, by + 180), click, kExchange, this);
    if (_exchange) _exchange->setVisible(false);

    _allSound = addButton("btn_music01.png", "btn_music01.png", Vec2(0.24f * W, by + 60), click, kAllSound, this);
    _effects = addButton("btn_music02.png", "btn_music02.png", Vec2(0.5f * W, by + 60), click, kEffects, this);
    _music = addButton("btn_music03.png", "btn_music03.png", Vec2(0.76f * W, by + 60), click, kMusic, this);
    // The sound buttons carry their captions at their lower edge; the text buttons keep
    // kButtonGap below them.
    float textButtonsY = by - 30;
    // If the sound button's lower edge is at by - 10 and a text button is 60 high, the centre goes
    // to by - 10 - 12 - 30 = by - 52. The lower of this and by - 30 is taken, so small pictures
    // keep the usual row.
    if (_allSound)
        if (Sprite* probe = makeSprite("btn_privacy.png"))
            textButtonsY = std::min(
                textButtonsY, _allSound->getBoundingBox().getMinY() - kButtonGap - probe->getContentSize().height / 2);
    addButton("btn_privacy.png", "btn_privacy.png", Vec2(0.306f * W, textButtonsY), click, kPrivacy, this);
    addButton("btn_service.png", "btn_service.png", Vec2(0.694f * W, textButtonsY), click, kService, this);

    std::string name;
    Json::Value answer;
    // Script answers are objects with the result in "d". Any other shape leaves the name empty
    // instead of failing.
    if (plonko::parseMetaObject(plonko::callMetaScript("logic.Player", "getName"), &answer) && answer["d"].isString())
        name = answer["d"].asString();
    _nameBox = makeBox(Vec2(0.416f * W, by - 140));
    if (_nameBox) {
        // The name is both text and placeholder, so a player who clears the box still sees the
        // current name.
        _nameBox->setPlaceHolder(name);
        _nameBox->setText(name);
        _nameBox->setDelegate(this);
        addChild(_nameBox, 1);
    }
    _rename = addButton("btn_rename.png", "btn_rename.png", Vec2(0.79f * W, by - 140), click, kRename, this);

    // Language: the button names the language shown; a tap switches to the other one.
    if (MenuItemSprite* lang =
            addButton("bg_dhm_setting.png", "bg_dhm_setting.png", Vec2(W / 2, by - 228), click, kLanguage, this)) {
        // The text is fixed when the label is made. switchLanguage builds a new panel, so nothing
        // here has to update it.
        const std::string text =
            config()->getTranslation("setting_language") + "  " + language::displayName(config()->language);
        if (Label* l = Label::createWithTTF(text, "changcheng.ttf", 28)) {
            l->setTextColor(Color4B::WHITE);
            const Size s = lang->getContentSize();
            l->setPosition(Vec2(s.width / 2, s.height / 2));
            l->setName("language");
            lang->addChild(l, 1);
        }
    }

    if (bg)
        if (Sprite* version = makeSprite("tip_version.png")) {
            // Anchored at its right edge, 2 points inside the background's, whatever the picture's
            // width.
            version->setAnchorPoint(Vec2(1, 0.5f));
            version->setPosition(Vec2(B.width - 2, 0.96f * B.height));
            bg->addChild(version, 1);
        }

    refreshAudioBtns();

    EventDispatcher* events = getEventDispatcher();
    // Tied to this node, and also kept in members so that removeListeners can end them before the
    // panel is gone.
    _nameListener = events->addCustomEventListener(
        kNameEvent, [this](EventCustom* e) { onNameAnswer(e); }, this);
    _nameFailedListener = events->addCustomEventListener(
        kNameFailedEvent, [this](EventCustom* e) { onNameAnswer(e); }, this);
    _giftListener = events->addCustomEventListener(
        kGiftEvent, [this](EventCustom* e) { onGiftAnswer(e); }, this);

    Json::Value cdkey;
    // Only a boolean answer counts; without one, both controls stay hidden.
    if (plonko::parseMetaObject(plonko::callMetaScript("game.Static", "showCdkey"), &cdkey) && cdkey["d"].isBool()) {
        const bool show = cdkey["d"].asBool();
        if (_codeBox) _codeBox->setVisible(show);
        if (_exchange) _exchange->setVisible(show);
    }

    // The panel comes from no factory with a sound of its own, so the opening sound is played
    // here.
    sound()->playEffect(1021);
    sound()->playEffect(1018);
}

// Pictures follow the switches in AudioHelper and no copy is kept here, so call this after each
// change. The all-sound button shows as on while either switch is on.
void SettingLayer::refreshAudioBtns() {
    const bool music = sound()->getMusicSwitch() != 0;
    const bool effects = sound()->getEffectSwitch() != 0;
    setPicture(_music, music ? "btn_music03.png" : "btn_music03_0.png");
    setPicture(_effects, effects ? "btn_music02.png" : "btn_music02_0.png");
    setPicture(_allSound, music || effects ? "btn_music01.png" : "btn_music01_0.png");
}

// The two requests share one indicator, so both buttons are locked and freed together.
void SettingLayer::enableRequests(bool enabled) {
    if (_exchange) _exchange->setEnabled(enabled);
    if (_rename) _rename->setEnabled(enabled);
}

void SettingLayer::btnListener(Ref* sender) {
    auto* item = dynamic_cast<MenuItem*>(sender);
    if (!item) return;
    AudioHelper* s = sound();
    s->playEffect(1000);
    switch (item->getTag()) {
        case kClose:
            // Closing takes 0.2 s, and an answer in that time would still reach the panel. The
            // listeners go first so that no notice is opened on a panel that is shrinking away.
            removeListeners();
            close();
            break;
        case kExchange: {
            const std::string code = _codeBox ? _codeBox->getText() : std::string();
            plonko::callMetaScript("logic.Player", "receiveCDKeyGift", {Value(code)});
            startConnectAnimation(sender);
            break;
        }
        case kAllSound:
            // The argument picks the switch: true for music, false for effects. With both off,
            // both are flipped on. Otherwise only those that are on are flipped, so music on and
            // effects off ends with both off, not swapped.
            if (!s->getMusicSwitch() && !s->getEffectSwitch()) {
                s->changeMute(true);
                s->changeMute(false);
            } else {
                if (s->getMusicSwitch()) s->changeMute(true);
                if (s->getEffectSwitch()) s->changeMute(false);
            }
            refreshAudioBtns();
            break;
        case kMusic:
            s->changeMute(true);
            refreshAudioBtns();
            break;
        case kEffects:
            s->changeMute(false);
            refreshAudioBtns();
            break;
        case kLanguage: switchLanguage(); break;
        case kPrivacy: showTextPage("privacy.txt"); break;
        case kService: showTextPage("service.txt"); break;
        case kRename: {
            // The indicator is up before the request is sent, so an answer that arrives during the
            // call finds it and can take it away.
            startConnectAnimation(sender);
            const std::string name = _nameBox ? _nameBox->getText() : std::string();
            plonko::callMetaScript("logic.Player", "setName", {Value(name)});
            break;
        }
        default: break;
    }
}

// The order matters: the choice is saved for the next start and applied before the scene is
// created, because texts are translated as the nodes are made.
void SettingLayer::switchLanguage() {
    const std::string next = language::other(config()->language);
    Singleton<SaveHelper>::GetInstance()->saveString(SaveId::kLanguage, next);
    language::apply(next);
    // Every text on screen was made in the old language: the menu is built anew in the new
    // one, with the settings open on it again.
    removeListeners();
    Scene* menu = MenuScene::createScene();
    if (!menu) return;
    // Added before the scene runs, so the new panel enters together with the menu.
    if (SettingLayer* again = SettingLayer::create()) menu->addChild(again, kPopupZ);
    Director::getInstance()->replaceScene(menu);
}

// Both kinds of request come through here. The indicator hangs on the running scene, not on this
// panel, and is found again by its tag.
void SettingLayer::startConnectAnimation(Ref* sender) {
    Scene* running = Director::getInstance()->getRunningScene();
    if (!running) return;
    // One indicator at a time.
    running->removeChildByTag(kWaitingTag, true);
    // Being a PopLayer, the indicator also dims the screen and swallows touches, which blocks this
    // panel's other buttons. Made with create(), it stands at scale 1 at once.
    if (PopLayer* waiting = PopLayer::create()) {
        running->addChild(waiting, 10, kWaitingTag);
        if (Armature* spinner = Armature::create("ef_loadingdata")) {
            spinner->setPosition(_winSize.width / 2, _winSize.height / 2);
            spinner->getAnimation()->playWithIndex(0);
            waiting->addChild(spinner);
        }
        // The indicator goes by itself, also when this panel has closed meanwhile.
        waiting->runAction(Sequence::create(DelayTime::create(kTimeOut), RemoveSelf::create(), nullptr));
    }
    // No second request while one is under way; the answer or the time-out frees them.
    enableRequests(false);
    if (auto* button = dynamic_cast<Node*>(sender)) {
        const int tag = button->getTag();
        // An earlier time-out on this button must not end the new request too soon.
        button->stopActionByTag(kTimeOutActionTag);
        // The action runs on the button, so it is stopped when the panel is cleaned up and the
        // captured pointer is not used after that. The tag is captured instead of the sender, as
        // onTimeOut needs no more.
        Action* timeout =
            Sequence::create(DelayTime::create(kTimeOut), CallFunc::create([this, tag] { onTimeOut(tag); }), nullptr);
        timeout->setTag(kTimeOutActionTag);
        button->runAction(timeout);
    }
}

// Undoes startConnectAnimation when no answer handler got there first. Only the rename button
// reports the time-out; for a gift code the controls are freed without a message.
void SettingLayer::onTimeOut(int senderTag) {
    if (Scene* running = Director::getInstance()->getRunningScene()) running->removeChildByTag(kWaitingTag, true);
    enableRequests(true);
    if (senderTag == kRename) showNotice(config()->getTranslation("tip_timeout"), Color3B(64, 84, 108), 36);
}

void SettingLayer::showNotice(const std::string& text, const Color3B& color, float fontSize) {
    // This factory is silent and starts at scale 0, so the notice pops in without an opening
    // sound. It is a child of this panel and goes away with it.
    PopLayer* notice = PopLayer::createWithSingleImg("bg_pop.png");
    if (!notice) return;
    const float W = _winSize.width, H = _winSize.height;
    notice->addExitButton("btn_getjl_ok.png", "btn_getjl_ok.png", Vec2(W / 2, H / 2 - 100));
    if (Label* l = Label::createWithTTF(text, "changcheng.ttf", fontSize)) {
        l->setPosition(Vec2(W / 2, H / 2));
        l->setColor(color);
        l->setName(kMessageName);
        notice->addChild(l, 1);
    }
    addChild(notice, kPopupZ);
}

void SettingLayer::onNameAnswer(EventCustom* event) {
    // The answer has come, so the pending time-out is cancelled; otherwise it would report a
    // failure after the result was shown.
    if (_rename) _rename->stopActionByTag(kTimeOutActionTag);
    if (Scene* running = Director::getInstance()->getRunningScene()) running->removeChildByTag(kWaitingTag, true);
    enableRequests(true);
    Json::Value answer;
    std::string status;
    // An answer that cannot be read leaves the status empty, which counts as not OK.
    if (plonko::parseMetaObject(textOf(event), &answer) && answer["s"].isString()) status = answer["s"].asString();
    // On failure the status is itself a translation key, so a new refusal reason needs only a new
    // text.
    const std::string text =
        status == "OK" ? config()->getTranslation("nickname_updated") : config()->getTranslation(status);
    showNotice(text, Color3B(57, 57, 57), 36);
}

void SettingLayer::onGiftAnswer(EventCustom* event) {
    Json::Value answer;
    // Returns without touching the indicator or the buttons, which then stay as they are until the
    // time-out. The same holds for a status other than OK below.
    if (!plonko::parseMetaObject(textOf(event), &answer)) return;
    const Json::Value s = answer["s"];
    if (!s.isString() || s.asString() != "OK") return;
    RewardList granted;
    const Json::Value cdkey = answer["cdkey"];
    // "items" is looked up only when "cdkey" is an object; anything else gives a null value, which
    // the array check turns away.
    const Json::Value items = cdkey.isObject() ? cdkey["items"] : Json::Value();
    if (items.isArray()) {
        for (const Json::Value& it : items) {
            if (!it.isObject()) continue;
            const Json::Value tag = it["tag"];
            int num = 0;
            // A malformed entry is skipped by itself and the others still count. The list for the
            // pop-up thus holds exactly what was applied.
            if (!tag.isString() || tag.asString().empty() || !plonko::readMetaAmount(it["num"], &num)) continue;
            // The reward is granted here, before the pop-up, which only displays it. Two entries
            // with the same tag are applied one after the other and get a slot each.
            IAPHelper::GetInstance()->applyReward(tag.asString(), num);
            granted.emplace_back(tag.asString(), num);
        }
    }
    if (PopLayer* popup = PopLayer::createWithRewards("bg_pop.png", granted)) addChild(popup, kPopupZ);
    // Without this the time-out would fire later and could free the buttons during a following
    // request.
    if (_exchange) _exchange->stopActionByTag(kTimeOutActionTag);
    enableRequests(true);
    if (Scene* running = Director::getInstance()->getRunningScene()) running->removeChildByTag(kWaitingTag, true);
}

// Shows a text file in a scrolling page on top of this panel. The file's name is used as given,
// with no language added.
void SettingLayer::showTextPage(const std::string& file) {
    PopLayer* page =
        PopLayer::createWithScale9Sprite("bg_pop.png", Rect(0, 0, 704, 350), Rect(0, 240, 660, 20), Size(704, 780));
    if (!page) return;
    // A touch that neither the scroll view nor another child takes closes the page, which has no
    // exit button.
    page->setTouchTouClose(true);
    const float W = _winSize.width, H = _winSize.height;
    ScrollView* scroll = ScrollView::create(Size(700, 654));
    if (scroll) {
        scroll->setDirection(ScrollView::Direction::VERTICAL);
        scroll->setBounceable(true);
        scroll->setTouchEnabled(true);
        // The page is 780 high and centred, so the view starts 30 above its lower edge and ends at
        // 684, leaving 96 free at the top.
        scroll->setPosition(Vec2((W - 700) / 2, (H - 780) / 2 + 30));
        const std::string text = FileUtils::getInstance()->getStringFromFile(file);
        // The scrolled area is 1200 high, or as high as the text needs: a longer text is
        // never cut off at the bottom.
        float inner = kTextAreaHeight;
        if (Label* l = Label::createWithTTF(text, "changcheng.ttf", 24)) {
            // Wrapped inside the page's frame, which is narrower than the scroll view.
            l->setMaxLineWidth(kTextWidth);
            l->setAnchorPoint(Vec2(0.5f, 1));
            l->setColor(Color3B(53, 53, 53));
            l->setName(kMessageName);
            // A text 1500 high gives 1500 + 20 = 1520; one of 800 stays at 1200.
            inner = std::max(inner, l->getContentSize().height + 2 * kTextMargin);
            // The anchor is the middle of the upper edge: x = 350 centres the 620-wide text in the
            // 700-wide view, and y leaves the margin above it.
            l->setPosition(Vec2(350, inner - kTextMargin));
            scroll->getContainer()->addChild(l);
        }
        scroll->setContentSize(Size(700, inner));
        // Start at the top of the text.
        scroll->setContentOffset(Vec2(0, 654 - inner));
        page->addChild(scroll, 1);
    }
    addChild(page, kPopupZ);
}

// Stops the answers early (the panel closes or is built anew); otherwise they stop with
// the panel.
// Stops the answers early (the panel closes or is built anew); otherwise they stop with
// the panel.
void SettingLayer::removeListeners() {
    // Used for closing and for the language switch.
    EventDispatcher* events = getEventDispatcher();
    if (_nameListener) events->removeEventListener(_nameListener);
    if (_nameFailedListener) events->removeEventListener(_nameFailedListener);
    if (_giftListener) events->removeEventListener(_giftListener);
    // Cleared so that a second call does nothing and no pointer to a removed listener is kept.
    _nameListener = _nameFailedListener = _giftListener = nullptr;
}
