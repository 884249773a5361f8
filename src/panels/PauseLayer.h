// PauseLayer: the panel over a paused game, with resume, restart and back-to-menu.
//
// The play scene opens it (HelloWorld::pauseGame, from the pause button or when the app
// goes to the background) as a child of the running scene with tag 699 at z 10; that tag
// is how the scene knows a pause panel is already open. While it is open the play scene's
// frame update is stopped. Unlike most panels it builds itself as a plain layer: its own
// grey cover instead of the dimmer, and no pop-in.
#pragma once

#include "engine/base/Geometry.h"
#include "panels/PopLayer.h"

class HelloWorld;

class PauseLayer : public PopLayer {
public:
    static constexpr int kTag = 699;
    enum ButtonTag { kRetry = 1, kResume = 2, kMenu = 3 };

    static PauseLayer* create(HelloWorld* game);
    bool init() override;
    void onEnter() override;

    // Resume (2), menu (3) or retry (1) on the play scene; then the panel closes.
    void btnListener(engine::Ref* sender);

    HelloWorld* getGame() const { return _game; }
    void setGame(HelloWorld* game) { _game = game; }

protected:
    explicit PauseLayer(HelloWorld* game) : _game(game) {}

    engine::Size _visibleSize;
    HelloWorld* _game = nullptr;  // the play scene under the panel; it outlives the panel
    bool _resuming = false;       // the menu key resumed; the panel is closing
};
