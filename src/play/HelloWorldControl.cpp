// Steering the falling piece: touches (drag, drop gesture, tap to turn, side zones) and keys.
#include <cmath>

#include "bridge/AudioHelper.h"
#include "engine/actions/Actions.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Touch.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/HelloWorld.h"
#include "play/PieceRules.h"

using namespace engine;

namespace {
AudioHelper* audio() { return Singleton<AudioHelper>::GetInstance(); }
SaveHelper* save() { return Singleton<SaveHelper>::GetInstance(); }

// Shrinks to 98% and returns to the given scale, which is the node's resting scale. The mirrored
// left arrow needs -1 for sx, or the pulse would flip it.
void pulse(Node* n, float sx, float sy) {
    if (!n) return;
    n->runAction(
        Sequence::create(ScaleTo::create(0.05f, 0.98f * sx, 0.98f * sy), ScaleTo::create(0.05f, sx, sy), nullptr));
}
}  // namespace

// Takes a point in layer coordinates. The first match in touchables wins, so their order decides
// overlaps, and the falling piece is tried only after all of them.
Node* HelloWorld::selectSpriteAt(const Vec2& p) {
    for (Node* n : touchables)
        if (n && n->getBoundingBox().containsPoint(p)) return n;
    Ball* falling = getFallingPiece();
    if (falling && falling->getBoundingBox().containsPoint(p)) return falling;
    return nullptr;
}

Node* HelloWorld::selectSpriteFromTouch(Touch* touch) {
    return selectSpriteAt(convertToNodeSpace(touch->getLocation()));
}

// Starts a touch: it hits a button, begins a drag or tap in the play area, or pushes the piece
// from a side zone. Refused touches return false before any touch state changes.
bool HelloWorld::TouchBegan(Touch* touch, Event*) {
    if (!controlsEnabled) return false;
    touchStart = touch->getLocationInView();
    // Null when nothing was hit. The && s in the button tests keeps a miss from matching a button
    // pointer that is itself null.
    Node* s = selectSpriteFromTouch(touch);
    // The hit above was chosen before this call, but the undo test below reads trashArmed after
    // it.
    if (trashArmed) pickTrashAt(touch->getLocation());
    if (s == playArea) {
        startedInArea = true;
    } else if (s == pauseButton && s) {
        pauseGame();
    } else if (s == giveUpButton && s) {
        pulse(giveUpButton, giveUpButton->getScaleX(), giveUpButton->getScaleY());
        audio()->playEffect(1014);
        showEnd();
        AudioHelper::talkingdata(2, 0, 0, 0, "level" + std::to_string(save()->currentLevel));
    } else if (s == trashButton && s) {
        trashButtonTapped();
    } else if (s == swapButton && s) {
        swapButtonTapped();
    } else if (s == undoButton && s && !trashArmed) {
        pulse(undoButton, undoButton->getScaleX(), undoButton->getScaleY());
        loadPreviousStatus();
    }

    if (Ball* falling = getFallingPiece()) {
        const Vec2 t = convertToNodeSpace(touch->getLocation());
        const float w = visibleSize.width, paw = getPlayAreaWidth();
        const float L = (w - paw) / 2, R = (w + paw) / 2;
        // Left or right of the play area, and low enough. With a width of 720 and a play area of
        // 480 the zones are x < 120 and x > 600. Clearing startedInArea stops this touch from also
        // dragging or turning the piece.
        if ((t.x < L || t.x > R) && t.y < oy + 300) {
            startedInArea = false;
            const float dx = t.x < L ? -3.0f : 3.0f;
            falling->setSpritePosition(falling->getPosition() + Vec2(dx, 0));
            if (t.x < L)
                pulse(leftArrow, -1, 1);
            else
                pulse(rightArrow, 1, 1);
            schedule(schedule_selector(HelloWorld::sideBoost), 0.1f);
        }
    }
    // Zero means no target yet; TouchMoved then starts from the piece's own position.
    dragTarget = Vec2(0, 0);
    touchTime = 0;
    schedule(schedule_selector(HelloWorld::touchTimer), 0.1f);
    return true;
}

// Builds up speed by 1 each 0.1 s of holding, so about half a second reaches the 5 that an arrow
// key sets at once. The side comes from where the touch began, not from where the finger is now.
void HelloWorld::sideBoost(float) {
    if (touchStart.x < (visibleSize.width - getPlayAreaWidth()) / 2)
        sideSpeed -= 1;
    else
        sideSpeed += 1;
}

void HelloWorld::touchTimer(float) { touchTime += 0.1f; }

// Turns finger movement into a sideways drag or a drop. View y grows downwards, so a positive dy
// is a finger moving down.
void HelloWorld::TouchMoved(Touch* touch, Event*) {
    const Vec2 cur = touch->getLocationInView();
    // Zero marks the first move of a touch, which is measured from its start.
    if (lastTouch.isZero()) lastTouch = touchStart;
    Ball* falling = getFallingPiece();
    if (!falling || !startedInArea || !controlsEnabled) return;
    b2Body* body = falling->getBody();
    const Vec2 p = falling->getPosition();
    const float dx = cur.x - lastTouch.x, dy = cur.y - lastTouch.y;

    bool toDrag = false;
    // A clearly vertical move enters drop mode: dx 2 and dy 12 qualify, dx 6 and dy 12 do not.
    // Moving up by more than 20 leaves it again, even in the same event.
    if (std::fabs(dx) < std::fabs(dy) && std::fabs(dy) > 10 && std::fabs(dx) < 5) {
        if (!dropMode && dropAllowed) dropMode = true;
        if (!dropMode && !dropAllowed) toDrag = true;
        if (!toDrag && dy < -20) dropMode = false;
    } else if (dy < -20 && dropMode) {
        dropMode = false;
    }

    if (dropMode && !toDrag) {
        // A finger almost at rest in drop mode switches to the steady boost. Returning with
        // lastTouch unchanged lets small moves add up until they count.
        if (std::fabs(dy) < 5 && dropBoost == 0 && dropAllowed) {
            dropBoost = -10;
            return;
        }
        if (dragTarget.isZero()) dragTarget = p;
        if (dy > 5) body->SetLinearVelocity(b2Vec2(body->GetLinearVelocity().x, 2 * (lastTouch.y - cur.y)));
        dragTarget += lastTouch - cur;
        lastTouch = cur;
        return;
    }

    if (dragTarget.isZero()) dragTarget = p;
    // The speed equals the distance still to go, so the piece slows as it nears the target. This
    // event's movement joins the target only below, so the first event of a drag gives a distance
    // of 0 and sets no speed.
    const float diff = dragTarget.x - p.x;
    if ((leftMoveAllowed && diff < 0) || (rightMoveAllowed && diff > 0))
        body->SetLinearVelocity(b2Vec2(diff, body->GetLinearVelocity().y));
    dragTarget += cur - lastTouch;
    lastTouch = cur;
}

void HelloWorld::TouchEnded(Touch* touch, Event*) {
    unschedule(schedule_selector(HelloWorld::sideBoost));
    sideSpeed = 0;
    // Until tutorial step 4 is recorded or the tutorial is skipped, the boost survives the
    // release. This comes before rotateBlock, which may set a boost of its own.
    if (save()->loadInt(SaveId::kTutorialBase + 4) > 0 || tutorialSkipped) dropBoost = 0;
    dropMode = false;

    const Vec2 end = touch->getLocationInView();
    Ball* falling = getFallingPiece();
    // A tap lasts at most two timer ticks and moves at most 10 each way; the small extra absorbs
    // rounding in the summed ticks.
    if (touchTime <= 0.2f + 1e-4f && std::fabs(end.x - touchStart.x) <= 10 && std::fabs(end.y - touchStart.y) <= 10 &&
        falling && startedInArea && controlsEnabled) {
        const float x = falling->getPositionX(), w = visibleSize.width;
        // A piece of type 2 does not turn near a wall: for a width of 720, below 187.2 or above
        // 532.8.
        const bool barAtWall = falling->getType() == 2 && (x < 0.26f * w || x > 0.74f * w);
        if (!barAtWall && rightMoveAllowed) rotateBlock();
    }
    startedInArea = false;
    // Back to zero, so the next touch does not measure its first move from here.
    lastTouch = Vec2(0, 0);
    touchTime = 0;
    unschedule(schedule_selector(HelloWorld::touchTimer));
}

// Turns the body a quarter turn about its position and steps the direction 0, 1, 2, 3, 0. Without
// a falling piece it does nothing. Box2D ignores or rejects the transform during a world step, so
// call it outside one.
void HelloWorld::rotateBlock() {
    Ball* falling = getFallingPiece();
    if (!falling) return;
    b2Body* body = falling->getBody();
    body->SetTransform(body->GetPosition(), body->GetAngle() + 1.5707964f);
    falling->setDirection((falling->getDirection() + 1) % 4);
    rotated = true;
    audio()->playEffect(1004);
    // After this tutorial step, rightMoveAllowed also blocks further taps from turning the piece,
    // since TouchEnded tests it.
    if (checkTutorial(4)) {
        dropBoost = 2.0f;
        rightMoveAllowed = false;
        dropAllowed = false;
        controlsEnabled = true;
    }
}

void HelloWorld::onKeyPressed(EventKeyboard::KeyCode key, Event*) {
    using K = EventKeyboard::KeyCode;
    switch (key) {
        // Keys set a fixed speed that lasts until onKeyReleased clears it, without the gradual
        // build-up of sideBoost.
        case K::KEY_LEFT_ARROW: sideSpeed = -5; break;
        case K::KEY_RIGHT_ARROW: sideSpeed = 5; break;
        case K::KEY_DOWN_ARROW: dropBoost = -8; break;
        case K::KEY_UP_ARROW:
            if (Ball* falling = getFallingPiece()) {
                // This break leaves the switch, so a piece of type 2 close to the left wall keeps
                // its angle and direction.
                if (falling->getType() == 2 && falling->getPositionX() < 0.26f * visibleSize.width) break;
                b2Body* body = falling->getBody();
                body->SetTransform(body->GetPosition(), body->GetAngle() + 1.5707964f);
                falling->setDirection((falling->getDirection() + 1) % 4);
            }
            break;
        case K::KEY_MENU:
            // The menu key (a gamepad's Start) pauses a game that is running, as the pause button
            // does. Not before the start, after the end, or while the shop, the trash can, an undo
            // or the tutorial hold the game; the open pause panel takes the key itself to resume.
            if (controlsEnabled && !gameOver && getScheduler()->isUpdateScheduled(this)) pauseGame();
            break;
        default: break;
    }
}

void HelloWorld::onKeyReleased(EventKeyboard::KeyCode key, Event*) {
    using K = EventKeyboard::KeyCode;
    switch (key) {
        case K::KEY_LEFT_ARROW:
        case K::KEY_RIGHT_ARROW: sideSpeed = 0; break;
        case K::KEY_DOWN_ARROW: dropBoost = 0; break;
        default: break;
    }
    // The back key (Escape on a desktop) asks the host for its exit prompt; steering keys
    // do not.
    if (key == K::KEY_BACK || key == K::KEY_ESCAPE) AudioHelper::showExit();
}
