// Items in play (trash can, swap item, net), the shop over a game, and the undo.
#include <algorithm>
#include <cstdio>

#include "bridge/AudioHelper.h"
#include "config/ConfigHelper.h"
#include "engine/actions/Actions.h"
#include "engine/core/Director.h"
#include "persist/IAPHelper.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/HelloWorld.h"
#include "play/PieceRules.h"
#include "play/PlayEffects.h"
#include "play/PlaySprites.h"

using namespace engine;

namespace {

SaveHelper* save() { return Singleton<SaveHelper>::GetInstance(); }
AudioHelper* audio() { return Singleton<AudioHelper>::GetInstance(); }
IAPHelper* inventory() { return IAPHelper::GetInstance(); }

constexpr int kTrashHintTag = 129;
constexpr int kPulseTag = 0x7101;  // the endless pulse of an armed trash button
constexpr int kItemPrice = 2;      // coins for a trash or swap use without an owned item
constexpr int kNetPrice = 5;

std::string number(int n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", n);
    return buf;
}

}  // namespace

// ---------------------------------------------------------------- shared

void HelloWorld::shake(Node* button, float dx, int times, float each) {
    if (!button) return;
    std::vector<FiniteTimeAction*> steps;
    for (int i = 0; i < times; ++i) {
        steps.push_back(MoveBy::create(each, Vec2(dx, 0)));
        steps.push_back(MoveBy::create(each, Vec2(-dx, 0)));
    }
    button->runAction(Sequence::create(steps));
    audio()->playEffect(1009);
}

void HelloWorld::stopPulse(Node* button) {
    if (!button) return;
    button->stopActionByTag(kPulseTag);
    button->runAction(ScaleTo::create(0.1f, 1.0f));
}

void HelloWorld::showShop() {
    Node* shop = shopPanelFactory ? shopPanelFactory(this) : nullptr;
    // Without a shop nothing would ever send "SHOP_CLOSE": the game goes on.
    if (!shop) return;
    addChild(shop, 10);
    shopOpen = true;
    unscheduleUpdate();
}

// ---------------------------------------------------------------- trash can

void HelloWorld::trashButtonTapped() {
    if (trashArmed) {
        cancelTrash();
        return;
    }
    if (balls.size() < 2) {
        shake(trashButton, -4, 3, 0.05f);
        return;
    }
    if (trashLeft.getInt() < 1) {
        shake(trashButton, 4, 4, 0.06f);
        return;
    }
    if (save()->loadInt(SaveId::kTrashItems) < 1 && save()->loadInt(SaveId::kCoins) < kItemPrice) {
        showShop();
        return;
    }
    trashArmed = true;
    Action* pulse =
        RepeatForever::create(Sequence::create(ScaleTo::create(0.6f, 1.1f), ScaleTo::create(0.6f, 1.0f), nullptr));
    pulse->setTag(kPulseTag);
    trashButton->runAction(pulse);
    removeChildByTag(kTrashHintTag, true);
    Sprite* hint = plonko::makeSprite("pic_jc_01_2.png");
    hint->setPosition(visibleSize.width / 2, visibleSize.height - 180);
    hint->setScale(0);
    addChild(hint, 5, kTrashHintTag);
    hint->runAction(ScaleTo::create(0.2f, 1.0f));
    unscheduleUpdate();  // the stack freezes while the player chooses
    audio()->playEffect(1011);
}

void HelloWorld::cancelTrash() {
    if (!trashArmed) return;
    stopPulse(trashButton);
    trashArmed = false;
    removeChildByTag(kTrashHintTag, true);
    resumeUpdate();
}

bool HelloWorld::pickTrashAt(const Vec2& worldPoint) {
    if (!trashArmed) return false;
    Ball* falling = getFallingPiece();
    Ball* picked = nullptr;
    for (Ball* b : balls) {
        if (b == falling) continue;
        for (int i = 0; i < 4 && !picked; ++i) {
            if (!b->isCubePresent(i)) continue;
            Sprite* cube = b->getCube(i);
            Rect r = atlasRect(cube);
            const Vec2 centre = b->convertToWorldSpace(cube->getPosition());
            r.origin = r.origin + centre;
            if (r.containsPoint(worldPoint)) picked = b;
        }
        if (picked) break;
    }
    if (!picked) return false;

    int n = 0;
    for (int i = 0; i < 4; ++i) n += picked->removeCube(i) ? 1 : 0;
    trashArmed = false;
    trashLeft.add(-1);
    plonko::progressTo(trashProgress, 0.2f, 100.0f - 10.0f * trashLeft.getInt());
    stopPulse(trashButton);

    if (save()->loadInt(SaveId::kTrashItems) < 1) {
        inventory()->consumeCoin(kItemPrice);
        plonko::setLabelText(coinsLabel, number(save()->loadInt(SaveId::kCoins)));
    } else {
        inventory()->consumeItem("lajitong", 1);
    }
    refreshItemLabels();

    saveAchi(0, 1, save()->loadAchi(101) + 1);
    saveAchi(0, 6, 10 - trashLeft.getInt());
    saveDailyTask(7, 1);
    saveDailyTask(2 + std::clamp(picked->getColorIndex(), 0, 4), n);
    Singleton<ConfigHelper>::GetInstance()->addActivity(2, 0, 1);
    AudioHelper::talkingdata(5, 1, kItemPrice, 0, "lajitong");
    audio()->playEffect(1012);
    ++stats.trashUsed;
    noteItem(PlayObserver::Item::Trash);

    removeChildByTag(kTrashHintTag, true);
    resumeUpdate();
    // The touch that picked must not also count as a tap on the falling piece.
    touchStart.x += 20;
    rowsDirty = true;
    picked->checkRemove();
    refreshUndoButton();
    return true;
}

// ---------------------------------------------------------------- swap item

void HelloWorld::swapButtonTapped() {
    // Only a piece still under control can be swapped: a landed last piece is part of the
    // stack (its successor is already due), and swapping it would leave two pieces falling.
    Ball* f = getFallingPiece();
    if (swapLeft.getInt() < 1 || !f) {
        shake(swapButton, -4, 4, 0.06f);
        return;
    }
    const int owned = save()->loadInt(SaveId::kSwapItems);
    if (owned < 1) {
        const int coins = save()->loadInt(SaveId::kCoins);
        if (coins < kItemPrice) {
            showShop();
            return;
        }
        save()->saveInt(SaveId::kCoins, coins - kItemPrice);
        plonko::setLabelText(coinsLabel, number(save()->loadInt(SaveId::kCoins)));
    } else {
        save()->saveInt(SaveId::kSwapItems, owned - 1);
        refreshItemLabels();
    }

    Vec2 p = f->getPosition();
    const int oldType = f->getType(), colour = f->getColorIndex();
    int type = getRandom(1, 7);
    while (type == oldType) type = getRandom(1, 7);
    // The bar reaches 24 points higher than the other pieces: like a spawned bar it goes
    // 24 lower, or a swap right at the spawn point would touch the lid and land up there.
    if (type == 2 && oldType != 2) p.y -= 24;
    for (int i = 0; i < 4; ++i) f->removeCube(i);
    f->checkRemove();

    if (Ball* piece = Ball::create(this, type, p, colour)) {
        addChild(piece, 1);
        balls.push_back(piece);
        if (Node* fx = plonko::makeCubeEffect("bianhuan")) {
            fx->setPosition(piece->getPosition());
            addChild(fx, 5);
        }
    }
    contactCount = 0;
    rowsDirty = true;
    swapLeft.add(-1);
    plonko::progressTo(swapProgress, 0.2f, 100.0f - 10.0f * swapLeft.getInt());
    swapButton->runAction(Sequence::create(ScaleTo::create(0.1f, 0.96f), ScaleTo::create(0.1f, 1.0f), nullptr));

    saveDailyTask(7, 1);
    saveAchi(0, 1, save()->loadAchi(101) + 1);
    saveAchi(0, 7, 10 - swapLeft.getInt());
    Singleton<ConfigHelper>::GetInstance()->addActivity(3, 0, 1);
    audio()->playEffect(1010);
    AudioHelper::talkingdata(5, 1, kItemPrice, 0, "jiaohuanqiu");
    ++stats.swapUsed;
    noteItem(PlayObserver::Item::Swap);
}

// ---------------------------------------------------------------- net

void HelloWorld::applyNet() {
    if (!save()->useNet) return;
    save()->useNet = false;
    if (grid) {
        grid->setVisible(true);
        grid->setOpacity(0);
        grid->runAction(FadeIn::create(0.4f));
    }
    saveAchi(0, 2, save()->loadAchi(102) + 1);
    Singleton<ConfigHelper>::GetInstance()->addActivity(1, 0, 1);
    if (save()->loadInt(SaveId::kNetItems) < 1) {
        inventory()->consumeCoin(kNetPrice);
        plonko::setLabelText(coinsLabel, number(save()->loadInt(SaveId::kCoins)));
    } else {
        inventory()->consumeItem("wangge", 1);
    }
    AudioHelper::talkingdata(5, 1, kNetPrice, 0, "wangge");
    ++stats.netUsed;
    noteItem(PlayObserver::Item::Net);
}

// ---------------------------------------------------------------- undo

bool HelloWorld::isUndoReachable() const {
    return undoButton && std::find(touchables.begin(), touchables.end(), undoButton) != touchables.end();
}

bool HelloWorld::canUndo() const { return regretLeft.getInt() > 0 && !snapshot.empty() && balls.size() >= 2; }

// A dimmed undo button tells the player a tap would do nothing: no undo left, nothing
// landed yet, or the last landing already taken back.
void HelloWorld::refreshUndoButton() {
    if (!undoButton) return;
    undoButton->setColor(canUndo() ? Color3B(255, 255, 255) : Color3B(130, 130, 130));
}

void HelloWorld::savePreviousStatus() {
    snapshot.clear();
    for (Ball* b : balls) {
        b2Body* body = b->getBody();
        b->setPrePosition(b->getPosition());
        b->setPreAngle(body ? body->GetAngle() : 0.0f);
        _BallStatus s;
        s.position = b->getPosition();
        s.angle = b->getPreAngle();
        s.direction = b->getDirection();
        s.colour = b->getColorIndex();
        s.type = b->getType();
        for (int i = 0; i < 4; ++i) {
            s.present[i] = b->isCubePresent(i);
            s.coin[i] = b->isCoin(i);
        }
        snapshot.push_back(s);
    }
    refreshUndoButton();
}

void HelloWorld::loadPreviousStatus() {
    if (!canUndo()) return;
    // The snapshot holds one drop: the stack as it was when the last piece touched down.
    // It is spent here, so a second undo before the next landing takes nothing back (and
    // costs nothing) instead of rebuilding the same stack again.
    std::vector<_BallStatus> records = std::move(snapshot);
    snapshot.clear();
    regretLeft.add(-1);
    if (regretLeft.getInt() == 0 && undoButton) {
        undoButton->stopAllActions();
        undoButton->runAction(Sequence::create(ScaleTo::create(0.2f, 1.2f), ScaleTo::create(0.1f, 0.0f), nullptr));
        std::erase(touchables, static_cast<Node*>(undoButton));  // gone for this game
    }
    unscheduleUpdate();
    // A landing just before the tap has a spawn pending; the rebuilt piece replaces it.
    unschedule(schedule_selector(HelloWorld::delayNewBall));
    landed = false;
    ++stats.undos;
    noteItem(PlayObserver::Item::Undo);

    Vec2 spawn(visibleSize.width / 2, visibleSize.height - 180);
    if (records.back().type == 2) spawn.y -= 24;

    if (helpLine) {
        helpLine->removeFromParent();
        helpLine = nullptr;
    }
    // Every piece leaves the world and becomes a plain picture. The falling piece (in no
    // record) shrinks away; the piece whose drop is taken back flies to the spawn point;
    // the others fly to where they were when it landed. When the tap came while the last
    // piece had landed and no successor was out yet, that piece is the one taken back.
    const bool haveFalling = getFallingPiece() != nullptr;
    const size_t total = balls.size();
    for (size_t k = 0; k < total; ++k) {
        Ball* b = balls.front();
        balls.erase(balls.begin());
        if (b2Body* body = b->getBody()) {
            world->DestroyBody(body);
            b->setBody(nullptr);
        }
        const bool last = k + 1 == total;
        const bool takenBack = haveFalling ? k + 2 == total : last;
        if (last && haveFalling) {
            b->runAction(
                Sequence::create(ScaleTo::create(0.2f, 0.0f), DelayTime::create(0.2f), RemoveSelf::create(), nullptr));
            continue;
        }
        const Vec2 target = takenBack ? spawn : b->getPrePosition();
        b->runAction(
            Sequence::create(Spawn::create(EaseSineIn::create(RotateTo::create(0.6f, -b->getPreAngle() * 57.29578f)),
                                           EaseSineIn::create(MoveTo::create(0.6f, target)), nullptr),
                             DelayTime::create(0.2f), RemoveSelf::create(), nullptr));
    }
    rowsDirty = true;

    audio()->playEffect(1013);
    for (Node* cloud : clouds) cloud->runAction(MoveBy::create(0.8f, Vec2(100, 0)));
    for (Node* bird : birds) {
        bird->runAction(MoveBy::create(0.8f, Vec2((30 - bird->getTag()) * 3.0f + 120, -20)));
        if (Node* huh = plonko::makeLabel("?!", "changcheng.ttf", 24, 1, Color4B(0, 0, 0, 255))) {
            plonko::setLabelColour(huh, Color3B(255, 255, 255));
            huh->setPosition(-40, 60);
            bird->addChild(huh);
            huh->runAction(Sequence::create(DelayTime::create(0.8f), RemoveSelf::create(), nullptr));
        }
    }
    refreshUndoButton();
    runAction(Sequence::create(DelayTime::create(0.8f),
                               CallFunc::create([this, records, spawn] { rebuildFromSnapshot(records, spawn); }),
                               nullptr));
}

void HelloWorld::rebuildFromSnapshot(const std::vector<_BallStatus>& records, const Vec2& spawn) {
    for (size_t k = 0; k < records.size(); ++k) {
        const _BallStatus& rec = records[k];
        const bool last = k + 1 == records.size();
        Ball* b = Ball::create(this, rec.type, last ? spawn : rec.position, rec.colour);
        if (!b) continue;
        b2Body* body = b->getBody();
        if (!last) {
            body->SetTransform(b2Vec2(rec.position.x / plonko::kPtm, rec.position.y / plonko::kPtm), rec.angle);
            b->setDirection(rec.direction);
            b->setFreeze(true);  // back in the stack: landed, not steered
        }
        // The rebuilt piece carries its recorded place and angle, not the origin.
        b->setPrePosition(last ? spawn : rec.position);
        b->setPreAngle(last ? 0.0f : rec.angle);
        for (int i = 0; i < 4; ++i) {
            if (!rec.present[i])
                b->removeCube(i);
            else
                b->setCoin(i, rec.coin[i]);
        }
        b->setIsAddScore(true);  // no placement points again
        body->SetFixedRotation(false);
        b->update(0);
        addChild(b, 1);
        balls.push_back(b);
    }
    contactCount = 0;
    rowsDirty = true;
    if (Ball* f = getFallingPiece()) {
        helpLine = plonko::makeGuideLine();
        helpLine->setColor(Color3B(10, 10, 10));
        helpLine->setPosition(f->getPositionX(), oy);
        addChild(helpLine, -1);
    }
    refreshUndoButton();
    resumeUpdate();
}
