// The play scene's frame update, landings, spawning and the ways a game ends.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bridge/AudioHelper.h"
#include "bridge/LuaBridge.h"
#include "config/ConfigHelper.h"
#include "engine/actions/Actions.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/base/Value.h"
#include "engine/core/Scene.h"
#include "persist/IAPHelper.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/HelloWorld.h"
#include "play/PieceRules.h"
#include "play/PlayEffects.h"
#include "play/PlayReport.h"
#include "play/PlaySprites.h"

using namespace engine;

namespace {

SaveHelper* save() { return Singleton<SaveHelper>::GetInstance(); }
AudioHelper* audio() { return Singleton<AudioHelper>::GetInstance(); }
std::string levelTag() {
    char buf[32];
    std::snprintf(buf, sizeof buf, "level%d", HelloWorld::currentLevel());
    return buf;
}
Ball* ballOf(b2Body* body) { return body ? reinterpret_cast<Ball*>(body->GetUserData().pointer) : nullptr; }

}  // namespace

Ball* HelloWorld::getFallingPiece() const {
    Ball* last = getLastPiece();
    return last && !last->getFreeze() ? last : nullptr;
}

void HelloWorld::erasePiece(Ball* ball) {
    auto it = std::find(balls.begin(), balls.end(), ball);
    if (it != balls.end()) balls.erase(it);
    rowsDirty = true;
}

bool HelloWorld::isStackAtRest() const {
    // The same test as plonko::stackAtRest, without building the list every frame.
    const size_t n = balls.size();
    if (n <= 1) return true;
    const bool lastFalling = getFallingPiece() != nullptr;
    for (size_t i = 0; i < n; ++i) {
        const b2Body* body = balls[i]->getBody();
        const float vy = body ? body->GetLinearVelocity().y : 0.0f;
        if (lastFalling && i + 1 == n) {
            if (vy > 1.0f) return false;
        } else if (std::fabs(vy) > 0.1f) {
            return false;
        }
    }
    return true;
}

void HelloWorld::update(float dt) {
    ++stats.frames;
    // Physics.
    if (!clearing) world->Step(dt, 20, 30);

    // The next piece is due 0.3 s after a landing.
    if (landed && !clearing) {
        landed = false;
        if (helpLine) {
            helpLine->removeFromParent();
            helpLine = nullptr;
        }
        if (rightMoveAllowed) scheduleOnce(schedule_selector(HelloWorld::delayNewBall), 0.3f);
    }

    // Placement points and the row test once the stack is at rest.
    const bool atRest = isStackAtRest();
    if (atRest && !clearing && !balls.empty()) {
        getScoreByBall();
        checkClear();
    }

    // Clear pass in the same frame.
    if (clearing) clearPass();

    // Sprites follow their bodies.
    for (Ball* b : balls) b->update(dt);

    trackStats();
    if (balls.empty()) return;  // nothing below acts before the first piece exists
    Ball* last = balls.back();

    // The falling piece is driven by the steering velocities; a landed piece is left to
    // the physics even while it is still the last one.
    if (!last->getFreeze() && last->getBody())
        last->getBody()->SetLinearVelocity(b2Vec2(sideSpeed, dropBoost - plonko::kFallSpeed));

    // Game over by height.
    if (!gameOver && last->getPositionY() > visibleSize.height - 180) {
        showEnd();
        AudioHelper::talkingdata(2, 0, 0, 0, levelTag());
        return;
    }

    // Guide line under the falling piece.
    if (helpLine) {
        plonko::setGuideSize(helpLine, plonko::widthInCubes(last->getType(), last->getDirection()) * 60.0f + 2, 1120);
        helpLine->setPositionX(last->getPositionX());
    }
}

void HelloWorld::trackStats() {
    if (awaitingRest) {
        ++framesSinceLanding;
        // Rest of the stack alone: every piece but the falling one.
        bool still = true;
        Ball* falling = getFallingPiece();
        for (Ball* b : balls) {
            if (b == falling || !b->getBody()) continue;
            if (std::fabs(b->getBody()->GetLinearVelocity().y) > 0.1f) {
                still = false;
                break;
            }
        }
        if (still) {
            stats.restFrames.push_back(framesSinceLanding);
            awaitingRest = false;
        }
    }
    const float left = innerLeft - 30, right = innerRight + 30, bottom = floorTop - 30;
    Ball* falling = getFallingPiece();
    float top = 0;
    for (size_t i = 0; i < balls.size(); ++i) {
        Ball* b = balls[i];
        // A sleeping body has not moved since it was last looked at.
        if (b->getBody() && !b->getBody()->IsAwake() && b->statsSeen) continue;
        b->statsSeen = true;
        for (int c = 0; c < 4; ++c) {
            if (!b->isCubePresent(c)) continue;
            const Vec2 p = b->cubeWorldPosition(c);
            if (p.x < left || p.x > right || p.y < bottom) {
                if (!b->outsideCounted) {
                    // Counted once per piece over the whole game.
                    b->outsideCounted = true;
                    ++stats.piecesOutside;
                }
            }
            if (b != falling) top = std::max(top, p.y + 30 - floorTop);
        }
    }
    stats.maxStackHeight = std::max(stats.maxStackHeight, top);
}

void HelloWorld::BeginContact(b2Contact* contact) {
    Ball* a = ballOf(contact->GetFixtureA()->GetBody());
    Ball* b = ballOf(contact->GetFixtureB()->GetBody());
    if (!a || !b || balls.empty()) return;
    Ball* last = balls.back();
    if (a != last && b != last) return;
    Ball* other = a == last ? b : a;

    ++contactCount;
    if (leftMoveAllowed && !dropAllowed && other == topLeftBlock) {
        if (removeTutorialHook) removeTutorialHook(this);
        leftMoveAllowed = false;
        dropAllowed = true;
        dropBoost = 0;
        checkTutorial(5);
    }
    if (other->getType() == 15 || other->getType() == 16) return;

    // A piece lands once: contacts of a landed piece while it waits to be followed by the
    // next one neither stop it again nor push the next spawn back.
    if (landed || last->getFreeze()) return;
    b2Body* body = last->getBody();
    body->SetLinearVelocity(b2Vec2(0, 0));
    contactCount = 0;
    landed = true;
    dropBoost = 0;
    combo.setInt(0);
    body->SetFixedRotation(false);
    for (int i = 0; i < 4; ++i)
        if (b2Fixture* f = last->getFixture(i)) f->SetDensity(plonko::kLandedDensity);
    if (!leftMoveAllowed && dropAllowed && checkTutorialHook) {
        unscheduleUpdate();
        if (removeTutorialHook) removeTutorialHook(this);
        checkTutorial(6);
    }
    savePreviousStatus();
    if (Node* fx = plonko::makeCubeEffect("luoxiayanwu")) {
        fx->setPosition(last->getPosition() + Vec2(0, -60));
        addChild(fx, 5);
    }
    last->setFreeze(true);
    audio()->playEffect(1001);
    ++stats.landings;
    rowsDirty = true;
    awaitingRest = true;
    framesSinceLanding = 0;
}

void HelloWorld::delayNewBall(float) {
    unschedule(schedule_selector(HelloWorld::delayNewBall));
    reseedWithClock(this);
    getNewBall();
}

void HelloWorld::getNewBall() {
    if (gameOver) return;
    piecesDropped.add(1);
    Vec2 spawn(visibleSize.width / 2, visibleSize.height - 180);
    if (nextType >= 2 && nextType <= 5) spawn.x -= 30;
    if (nextType == 2) spawn.y -= 24;
    Ball* piece = Ball::create(this, nextType, spawn, getRandom(0, 4));
    nextType = getRandom(1, 7);
    if (nextPreview) {
        plonko::setSpritePicture(nextPreview, Ball::previewFrame(nextType));
        nextPreview->setPosition(visibleSize.width / 2, visibleSize.height - 70);
    }
    if (!piece) return;
    piece->setScale(0);
    addChild(piece, 1);
    piece->runAction(EaseElasticOut::create(ScaleTo::create(0.4f, 1.0f)));
    balls.push_back(piece);
    contactCount = 0;
    rowsDirty = true;

    helpLine = plonko::makeGuideLine();
    helpLine->setColor(Color3B(10, 10, 10));
    helpLine->setPosition(piece->getPositionX(), oy);
    addChild(helpLine, -1);

    if (!tutorialSkipped && save()->loadInt(SaveId::kTutorialBase + 3) == 0 && checkTutorialHook)
        runAction(Sequence::create(DelayTime::create(0.8f), CallFunc::create([this] { checkTutorial(3); }), nullptr));
}

Ball* HelloWorld::placePiece(int type, int colour, const Vec2& position, float degrees) {
    Ball* piece = Ball::create(this, type, position, colour);
    if (!piece) return nullptr;
    piece->getBody()->SetTransform(piece->getBody()->GetPosition(), degrees * b2_pi / 180.0f);
    piece->getBody()->SetFixedRotation(false);
    piece->setFreeze(true);
    piece->setIsAddScore(true);
    piece->update(0);
    addChild(piece, 1);
    rowsDirty = true;
    // Keep the falling piece (if any) last.
    if (getFallingPiece())
        balls.insert(balls.end() - 1, piece);
    else
        balls.push_back(piece);
    return piece;
}

void HelloWorld::showEnd() {
    if (gameOver) return;
    gameOver = true;
    stats.gameOverFrame = static_cast<long>(Director::getInstance()->getTotalFrames());
    audio()->stopBGM();
    audio()->playEffect(1003);
    unscheduleUpdate();
    unschedule(schedule_selector(HelloWorld::delayNewBall));

    const int level = currentLevel();
    IAPHelper::GetInstance()->applyReward("xingyunbi", luckyCoins.getInt());
    const int rowsId = SaveId::kRowsClearedBase + 10 * level;
    save()->saveInt(rowsId, save()->loadInt(rowsId) + rowsCleared.getInt());
    const int bestId = SaveId::kBestScoreBase + level;
    save()->saveInt(bestId, std::max(score.getInt(), save()->loadInt(bestId)));
    best.setInt(std::max(best.getInt(), score.getInt()));
    updateLabels();

    if (endPanelFactory) {
        if (Node* panel = endPanelFactory(this)) {
            if (Scene* running = Director::getInstance()->getRunningScene())
                running->addChild(panel, 10);
            else
                addChild(panel, 10);
        }
    }
    LuaBridge::getInstance()->callFunc("logic.Level", "recordNewScore", {Value(levelTag()), Value(score.getInt())});
    saveDailyTask(0, 1);
    Singleton<ConfigHelper>::GetInstance()->addActivity(0, level, 1);
    AudioHelper::talkingdata(4, score.getInt(), rowsCleared.getInt(), 0, "");
    // The results screen takes the scene off the save records' current game, which is where
    // the per-frame report reads from: add this game to the run's totals now.
    plonko::foldPlayReport(this);
    endForObserver(PlayObserver::End::Over);
    if (gameEndHook) gameEndHook(this);
}

void HelloWorld::pauseGame() {
    Scene* running = Director::getInstance()->getRunningScene();
    if (running && running->getChildByTag(699)) return;
    audio()->playEffect(1000);
    unscheduleUpdate();
    pausePanelOpen = true;
    if (pausePanelFactory) {
        if (Node* panel = pausePanelFactory(this)) {
            if (running)
                running->addChild(panel, 10, 699);
            else
                addChild(panel, 10, 699);
        }
    }
    save()->isPaused = true;
}

void HelloWorld::btnResumeClick(Ref*) {
    audio()->playEffect(1000);
    pausePanelOpen = false;
    // An armed trash can keeps the stack frozen until a piece is picked or it is cancelled;
    // a shop that was open when the game paused keeps it stopped until the shop closes.
    resumeUpdate();
    resume();
    save()->isPaused = false;
}

void HelloWorld::leaveTo(Scene* scene) {
    endForObserver(PlayObserver::End::Left);
    audio()->playEffect(1000);
    audio()->playBGM(100);
    unscheduleUpdate();
    if (!gameOver) AudioHelper::talkingdata(3, 0, 0, 0, levelTag());
    if (shopListener) {
        getEventDispatcher()->removeEventListener(shopListener);
        shopListener = nullptr;
    }
    if (scene) Director::getInstance()->replaceScene(scene, 0.2f);
}

void HelloWorld::btnRetryClick(Ref*) { leaveTo(HelloWorld::createScene()); }

void HelloWorld::btnMenuClick(Ref*) { leaveTo(menuSceneFactory ? menuSceneFactory() : HelloWorld::createScene()); }
