#include "play/GamePilot.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/Director.h"
#include "engine/core/Scene.h"
#include "engine/core/Touch.h"
#include "play/AutoPlayer.h"
#include "play/HelloWorld.h"

using namespace engine;

namespace pilot {

void queueTap(const Vec2& world) {
    Director* d = Director::getInstance();
    const Vec2 v = d->convertToUI(world);
    d->queueTouch(EventTouch::EventCode::BEGAN, 77, v);
    d->queueTouch(EventTouch::EventCode::ENDED, 77, v);
}

Vec2 centreOf(Node* node) {
    const Size s = node->getContentSize();
    return node->convertToWorldSpace(Vec2(s.width / 2, s.height / 2));
}

}  // namespace pilot

GamePilot* GamePilot::create(HelloWorld* game, Screens screens) {
    return createAutoreleased(new GamePilot(game, std::move(screens)));
}

void GamePilot::onEnter() {
    Node::onEnter();
    schedule([this](float) { look(); }, 0.1f, "pilot");
}

void GamePilot::look() {
    const Size v = game->getVisible();
    const float W = v.width, H = v.height;
    Director* d = Director::getInstance();
    Node* hint = screens.hint ? screens.hint() : nullptr;
    const Vec2 window = d->convertToUI(Vec2(W / 2, H - 660));
    if (dragging) {
        // The steering hint: keep steering left until the hint changes.
        if (hint && hint->getName() == "step4") {
            dragX = std::max(20.0f, dragX - 40.0f);
            d->queueTouch(EventTouch::EventCode::MOVED, 78, Vec2(dragX, window.y));
            return;
        }
        d->queueTouch(EventTouch::EventCode::ENDED, 78, Vec2(dragX, window.y));
        dragging = false;
        return;
    }
    if (hint) {
        if (++wait < 8) return;  // let each hint come in first
        wait = 0;
        const std::string& step = hint->getName();
        if (step == "step3" || step == "step5") return pilot::queueTap(Vec2(W / 2, H - 660));
        if (step == "step4") {
            dragging = true;
            dragX = window.x;
            d->queueTouch(EventTouch::EventCode::BEGAN, 78, window);
            return;
        }
        if (step != "leaving") pilot::queueTap(Vec2(W / 2, H / 2));
        return;
    }
    answerResults();
}

// The results screen: on the running scene (or the game when there is none). A run that
// started in the play scene goes from game to game through the play bot's retry.
void GamePilot::answerResults() {
    if (AutoPlayer::resultsHook || !screens.isResults) return;
    Scene* running = Director::getInstance()->getRunningScene();
    const std::vector<Node*> around = running ? running->getChildren() : game->getChildren();
    for (Node* c : around)
        if (screens.isResults(c)) {
            if (++wait < 30) return;  // read the results for a moment
            wait = 0;
            if (Node* back = screens.backToMenu ? screens.backToMenu(c) : nullptr)
                pilot::queueTap(pilot::centreOf(back));
            return;
        }
}
