// SigninLayer: the seven-day sign-in calendar.
//
// The count of signed days and the time of the last sign-in belong to the scripts
// ("logic.Player" getSignData); this panel only reads them and, on a day whose local day of
// the year differs from the last sign-in's (SaveHelper::isSameDay, on the engine clock),
// asks "logic.Player" signIn once. The confirmation "EVT_PLAYER_SIGNIN_OK" ({"s":"OK",
// "d":{"rewards":[{"tag","num"},...]}}) grants the listed rewards, shows them in the
// reward pop-up and marks today's button as done. Sign-in is asked only once tutorial
// step 3 has been completed (record 22003 > 0).
//
// Day buttons carry tags 1..7 and do nothing when pressed; tag 0 closes. The panel's
// listener goes when it leaves the scene, by its own handle.
#pragma once

#include "panels/PopLayer.h"

namespace engine {
class EventCustom;
class EventListenerCustom;
class Label;
class MenuItemSprite;
}  // namespace engine

class SigninLayer : public PopLayer {
public:
    enum ButtonTag { kClose = 0, kFirstDay = 1 };
    static constexpr int kDays = 7;
    static constexpr int kPopupZ = 10;

    static SigninLayer* create();
    void initSignin();
    void btnListener(engine::Ref* sender);

    int getSignedCount() const { return _signedCount; }
    bool getCanSign() const { return _canSign; }
    // True once the sign-in request has been sent (at most once per panel).
    bool getRequested() const { return _requested; }
    engine::MenuItemSprite* getDayButton(int i) const { return _days[i]; }
    engine::Label* getCoinLabel() const { return _coinLabel; }

protected:
    SigninLayer() = default;
    void onSigned(engine::EventCustom* event);
    void removeListener();

    engine::Size _winSize;
    int _signedCount = 0;
    bool _canSign = false;
    bool _requested = false;
    bool _confirmed = false;
    engine::Label* _coinLabel = nullptr;
    engine::MenuItemSprite* _days[kDays] = {};
    engine::EventListenerCustom* _listener = nullptr;
};
