// MenuPilot: the menu half of the --autoplay bot (see MenuScene::setAutoPilot; the play
// scene's half is GamePilot). Twice a second it answers whatever waits for the player in
// the menu: pop-up notices, the shop, the daily sign-in calendar, the nickname dialog, the
// tutorial's hints and the level selection (level 2 as soon as rows or coins unlock it),
// only through queued touches and typed text.
//
// Lives as a child of its menu scene. Main thread only.
#pragma once

#include "engine/core/Node.h"
#include "play/GamePilot.h"

class MenuScene;

class MenuPilot : public engine::Node {
public:
    static MenuPilot* create(MenuScene* menu);
    void onEnter() override;

    // What the game pilot sees of the panels: the tutorial's hint and the results screen.
    static GamePilot::Screens gameScreens();

private:
    explicit MenuPilot(MenuScene* menu) : menu(menu) {}
    void look();

    MenuScene* menu = nullptr;
    int signinWait = 0;
};
