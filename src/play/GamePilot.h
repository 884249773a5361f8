// GamePilot: the play-scene half of the --autoplay bot (the menu half is MenuPilot). Ten
// times a second it answers what waits for the player in a game: the tutorial's hints
// (a tap, or the drag to the left the steering hint asks for) and, when no play-scene bot
// presses retry (AutoPlayer::resultsHook unset), the results screen, left for the menu
// after a moment of reading. It acts only through queued touches, like the player.
//
// The hints and the results screen are panels; the pilot sees them through Screens, which
// whoever adds the pilot fills in. A Screens function left unset sees nothing.
//
// Lives as a child of its play scene. Main thread only.
#pragma once

#include <functional>
#include <utility>

#include "engine/core/Node.h"

class HelloWorld;

// Taps for the bots: a tap queued on the director at a world point (touch 77), and the
// world point of a node's centre.
namespace pilot {
void queueTap(const engine::Vec2& world);
engine::Vec2 centreOf(engine::Node* node);
}  // namespace pilot

class GamePilot : public engine::Node {
public:
    struct Screens {
        // The tutorial's hint on show in the game, or null. Its name is the hint's step.
        std::function<engine::Node*()> hint;
        // Whether a node (a child of the running scene) is the results screen.
        std::function<bool(engine::Node*)> isResults;
        // The results screen's button back to the menu, or null.
        std::function<engine::Node*(engine::Node* results)> backToMenu;
    };

    static GamePilot* create(HelloWorld* game, Screens screens);
    void onEnter() override;

private:
    GamePilot(HelloWorld* game, Screens screens) : game(game), screens(std::move(screens)) {}
    void look();
    void answerResults();

    HelloWorld* game = nullptr;
    Screens screens;
    bool dragging = false;
    float dragX = 0;
    int wait = 0;
};
