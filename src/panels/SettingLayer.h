// SettingLayer: the settings popup of the main menu.
//
// Switches music and effects, changes the nickname kept by the scripts, redeems gift codes
// (the box and its button show only when "game.Static" showCdkey answers true) and shows
// the privacy and service texts ("privacy.txt", "service.txt").
//
// Buttons (one handler, btnListener; every tap clicks, effect 1000):
//   0 close  1 redeem code  2 all sound  3 music  4 effects  5 privacy  6 service  7 rename
//   8 language: shows the language of the texts and switches to the other one (saved, then
//     the main menu is built anew in it, with this panel open again)
// A request (1, 7) shows the waiting indicator (tag 299 on the running scene, for 5 s) and
// disables both request buttons until it is answered or times out. Answers come as
// "EVT_PLAYER_SET_NAME_OK", "EVT_PLAYER_SET_NAME_FAILED" ({"s": failure text key}) and
// "EVT_RECEIVECDKEY_GIFT_OK"; the panel's listeners go, by
// their own handles, when it closes or leaves the scene.
#pragma once

#include <string>

#include "engine/ui/EditBox.h"
#include "panels/PopLayer.h"

namespace engine {
class EventCustom;
class EventListenerCustom;
class MenuItemSprite;
}  // namespace engine

class SettingLayer : public PopLayer, public engine::EditBoxDelegate {
public:
    enum ButtonTag {
        kClose = 0,
        kExchange = 1,
        kAllSound = 2,
        kMusic = 3,
        kEffects = 4,
        kPrivacy = 5,
        kService = 6,
        kRename = 7,
        kLanguage = 8,
    };
    static constexpr int kWaitingTag = 299;
    static constexpr int kPopupZ = 10;
    static constexpr float kTimeOut = 5.0f;
    // Name of the message label in the panel's notices.
    static constexpr const char* kMessageName = "message";

    static SettingLayer* create();
    void initSetting();
    void btnListener(engine::Ref* sender);
    void refreshAudioBtns();
    void startConnectAnimation(engine::Ref* sender);

    // ---- text-entry delegate: nothing to do ----
    void editBoxEditingDidBegin(engine::EditBox*) override {}
    void editBoxEditingDidEnd(engine::EditBox*) override {}
    void editBoxTextChanged(engine::EditBox*, const std::string&) override {}
    void editBoxReturn(engine::EditBox*) override {}

    engine::EditBox* getCodeBox() const { return _codeBox; }
    engine::EditBox* getNameBox() const { return _nameBox; }
    engine::MenuItemSprite* getButton(int tag) const;

protected:
    SettingLayer() = default;
    void onNameAnswer(engine::EventCustom* event);
    void onGiftAnswer(engine::EventCustom* event);
    void onTimeOut(int senderTag);
    void showNotice(const std::string& text, const engine::Color3B& color, float fontSize);
    void showTextPage(const std::string& file);
    void enableRequests(bool enabled);
    void switchLanguage();
    void removeListeners();

    engine::Size _winSize;
    engine::EditBox* _codeBox = nullptr;          // child
    engine::EditBox* _nameBox = nullptr;          // child
    engine::MenuItemSprite* _exchange = nullptr;  // tag 1, in the button menu
    engine::MenuItemSprite* _rename = nullptr;    // tag 7, in the button menu
    engine::MenuItemSprite* _allSound = nullptr;
    engine::MenuItemSprite* _music = nullptr;
    engine::MenuItemSprite* _effects = nullptr;
    engine::EventListenerCustom* _nameListener = nullptr;
    engine::EventListenerCustom* _nameFailedListener = nullptr;
    engine::EventListenerCustom* _giftListener = nullptr;
};
