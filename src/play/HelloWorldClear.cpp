// Rows, the clear pass, placement points, splitting and the in-play progress records.
#include <algorithm>
#include <cstdio>

#include "bridge/AudioHelper.h"
#include "config/ConfigHelper.h"
#include "engine/actions/Actions.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "engine/base/StringFormat.h"
#include "play/HelloWorld.h"
#include "play/PieceRules.h"
#include "play/PlayEffects.h"
#include "play/PlaySprites.h"

using namespace engine;
using plonko::makeSprite;

namespace {

SaveHelper* save() { return Singleton<SaveHelper>::GetInstance(); }
AudioHelper* audio() { return Singleton<AudioHelper>::GetInstance(); }
// Indexed by the kind argument of saveDailyTask. Entries 2 to 6 follow the colour index of a
// piece, so a cleared cube of colour 3 counts under entry 5; reordering the list would credit the
// wrong task.
const char* const kDailyKinds[8] = {"game_play_count", "remove_line",    "rm_block_red",    "rm_block_blue",
                                    "rm_block_purple", "rm_block_green", "rm_block_yellow", "using_tool"};

}  // namespace

// Searches the settled cubes for rows and leaves the result in removeLists, with clearing set when
// at least one row is full. It removes nothing itself: clearPass does that from the lists left
// here. The piece still under control never counts.
void HelloWorld::checkClear() {
    Ball* falling = getFallingPiece();
    if (!rowsDirty) {
        // Nothing was added, removed or landed since the last search and every stack body
        // sleeps: the answer cannot have changed (and it found no full row, or clearing
        // would have run).
        bool asleep = true;
        // One awake body is enough to force a new search, since a piece that still slides or tips
        // can enter or leave a row. Pieces without a body are passed over.
        for (Ball* b : balls)
            if (b != falling && b->getBody() && b->getBody()->IsAwake()) {
                asleep = false;
                break;
            }
        if (asleep) return;
    }
    removeLists.clear();
    std::vector<plonko::CubeSample> samples;
    std::vector<Ball*> owners;
    samples.reserve(balls.size() * 4);
    bool allAsleep = true;
    for (size_t i = 0; i < balls.size(); ++i) {
        Ball* b = balls[i];
        if (b == falling) continue;
        // The tilt is judged once for the whole piece, so either all of its remaining cubes can
        // join rows or none can.
        if (!plonko::countsForRows(b->getRotation())) continue;
        if (b->getBody() && b->getBody()->IsAwake()) allAsleep = false;
        for (int c = 0; c < 4; ++c) {
            if (!b->isCubePresent(c)) continue;
            // The first field is the index that owners is about to fill, so
            // owners[samples[m].piece] gives the Ball back. A first piece with cubes 0 and 2 left
            // yields samples (0, 0, y) and (1, 2, y), with that piece stored twice in owners. The
            // two pushes must stay paired.
            samples.push_back({static_cast<int>(owners.size()), c, b->cubeWorldPosition(c).y});
            owners.push_back(b);
        }
    }
    for (const plonko::RowBand& band : plonko::gatherRows(samples)) {
        _removeList row;
        row.height = band.refY;
        for (int m : band.members) row.objs.push_back({owners[samples[m].piece], samples[m].cube});
        removeLists.push_back(std::move(row));
    }
    // Short rows stay in the list as candidates and clearPass skips them. The flag is only raised
    // here; clearPass lowers it.
    for (const _removeList& r : removeLists)
        if (static_cast<int>(r.objs.size()) >= plonko::kRowLength) clearing = true;
    // Another search is due after a clear, and as long as a counted body can still move. Only a
    // search over sleeping bodies that found no full row lets the next call return early.
    rowsDirty = clearing || !allAsleep;
}

// Pays the placement points of the newest landed piece, judged by its rotation at the moment of
// the call. The add-score flag makes repeated calls harmless: a piece is paid once.
void HelloWorld::getScoreByBall() {
    // The most recently landed piece: the one before the falling piece, or the last piece
    // itself once it has landed.
    Ball* p = nullptr;
    if (getFallingPiece()) {
        if (balls.size() >= 2) p = balls[balls.size() - 2];
    } else if (!balls.empty()) {
        p = balls.back();
    }
    if (!p || p->getIsAddScore()) return;
    const int points = plonko::placementPoints(p->getRotation());
    score.add(points);
    p->setIsAddScore(true);
    updateLabels();
    floatLabel(formatString("+%d", points), 32, 2, Color3B(83, 57, 17), p->getPosition() + Vec2(0, 40), 5);
}

// Carries out the clear that checkClear found. Cubes are removed row by row first, then the combo,
// points and progress records are worked out from the totals, and last the damaged pieces are
// split. Needs the removeLists of the latest search.
void HelloWorld::clearPass() {
    clearing = false;
    audio()->playEffect(1002);
    const float w = visibleSize.width, h = visibleSize.height;
    int colours[5] = {0, 0, 0, 0, 0};
    int rows = 0, coinCubes = 0;
    // Start values at opposite ends, so the first removed cube inside the view replaces both.
    float low = h, high = 0;
    std::vector<float> heights;

    for (const _removeList& row : removeLists) {
        if (static_cast<int>(row.objs.size()) < plonko::kRowLength) continue;
        for (const _removeObj& o : row.objs) {
            Ball* b = o.ball;
            // The list holds plain pointers, and removing an earlier cube may have taken the whole
            // piece out of balls. The search compares addresses only, so it comes before any call
            // on b.
            if (std::find(balls.begin(), balls.end(), b) == balls.end()) continue;  // piece gone
            if (!b->isCubePresent(o.index)) continue;                               // cleared already
            Sprite* cube = b->getCube(o.index);
            // Converted to this layer's coordinates, because the coin effect is added to the layer
            // and not to the piece. It is taken before the cube is removed.
            const Vec2 corner = convertToNodeSpace(cube->convertToWorldSpace(Vec2(0, 0)));
            b->removeCube(o.index);
            // The clamp keeps the index inside the five counters and the picture names: colour 0
            // plays smash01.plist, colour 4 smash05.plist.
            const int colour = std::clamp(b->getColorIndex(), 0, 4);
            ++colours[colour];
            playParticle(formatString("smash0%d.plist", colour + 1), b->getPosition(), true);
            // Asked after the cube was removed, so removeCube has to leave the coin flag standing
            // for the coin to count.
            if (b->isCoin(o.index)) {
                ++coinCubes;
                if (Node* fx = plonko::makeCubeEffect("yingbi")) {
                    fx->setPosition(corner);
                    addChild(fx, 5);
                }
            }
            low = std::min(low, b->getPositionY());
            high = std::max(high, b->getPositionY());
            b->retain();  // checkRemove may take it out of the tree; the row list still names it
            b->checkRemove();
            b->autorelease();
        }
        heights.push_back((low + high) / 2 + 12);
        // The mark lands at a random x in the middle 60% of the width, 144 to 576 for a width of
        // 720. Since rows grows afterwards, the first row starts at once and the third 0.1 s
        // later.
        showPa(Vec2(static_cast<float>(getRandom(static_cast<int>(0.2f * w), static_cast<int>(0.8f * w))),
                    (low + high) / 2),
               rows * 0.05f);
        ++rows;
    }
    // The pointers are dropped before anything else can change the pieces, and the stack has to be
    // searched again because cubes are gone.
    removeLists.clear();
    rowsDirty = true;
    // A pass without a full row ends here with the combo, points and records untouched.
    if (rows == 0) return;

    // Raised before it is read, so the points and the picture already include this clear. One pass
    // raises it by one however many rows it took.
    combo.add(1);
    const int c = combo.getInt();
    const int base = plonko::rowPoints(rows, c);
    if (c > 1) {
        // A combo of 2 shows combo01.png; from 8 upwards the picture stays at combo07.png.
        Sprite* pic = makeSprite(formatString("combo0%d.png", std::min(c - 1, 7)));
        pic->setPosition(w / 2, 0.42f * h);
        pic->setScale(0);
        addChild(pic, 5);
        pic->runAction(Sequence::create(EaseBackOut::create(ScaleTo::create(0.2f, 1.0f)), DelayTime::create(0.4f),
                                        FadeOut::create(0.4f), RemoveSelf::create(), nullptr));
        for (float y : heights) {
            if (Node* fx = plonko::makeCubeEffect("combo")) {
                fx->setPosition(w / 2, y);
                addChild(fx, 5);
                fx->runAction(
                    Sequence::create(DelayTime::create(0.3f), FadeOut::create(0.2f), RemoveSelf::create(), nullptr));
            }
        }
    }
    luckyCoins.add(coinCubes);
    rowsCleared.add(rows);
    updateLabels();
    floatLabel(formatString("+%d", base), 48, 1, Color3B(204, 39, 86), Vec2(w / 2, (low + high) / 2), 5);
    if (rows > 1) {
        showCenterTips(formatString("tip_t0%d_game.png", std::min(rows, 4)));
        audio()->playEffect(1008);
    }

    // Progress records.
    const int level = currentLevel();
    // These totals are read by achievement id (105) but written by level and kind (0, 5), so the
    // table must map both to the same entry for the sum to grow. The calls with the current level
    // pass a value of this game or this pass instead, and saveAchi keeps the highest.
    saveAchi(0, 5, save()->loadAchi(105) + rows);
    saveAchi(0, 4, save()->loadAchi(104) + base);
    if (coinCubes > 0) saveAchi(0, 3, save()->loadAchi(103) + coinCubes);
    saveAchi(level, 10, rowsCleared.getInt());
    if (rows > 3) saveAchi(level, 11, rows);
    saveAchi(level, 12, 1);
    if (coinCubes > 5) saveAchi(0, 8, save()->loadAchi(110) + 1);
    // Counts rows only while rotated is false; rotateBlock sets it.
    if (!rotated) saveAchi(0, 0, save()->loadAchi(100) + rows);
    if (coinCubes > 0) audio()->playEffect(1007);

    Singleton<ConfigHelper>::GetInstance()->addActivity(4, level, rows);
    score.add(base);
    updateLabels();
    // Splitting inserts and strips pieces, so it waits until the loop over the rows has finished.
    checkBlank();
    saveDailyTask(1, rows);
    for (int i = 0; i < 5; ++i)
        if (colours[i]) saveDailyTask(2 + i, colours[i]);
}

// Finds pieces that the clear left in separate parts and moves one cube of each into a piece of
// its own. With k = 2 the old piece loses cube 2 and the new one loses cubes 0, 1 and 3. It must
// run outside the world step, as Box2D does not allow bodies to be created or moved during it.
void HelloWorld::checkBlank() {
    // Work on a copy: splitting inserts pieces into the list.
    const std::vector<Ball*> pieces = balls;
    for (Ball* p : pieces) {
        if (p->presentCount() < 2) continue;
        std::array<bool, 4> present{};
        for (int i = 0; i < 4; ++i) present[i] = p->isCubePresent(i);
        const int k = plonko::splitCube(p->getType(), present);
        if (k < 0) continue;
        Ball* loose = Ball::create(this, p->getType(), p->getPosition(), p->getColorIndex());
        if (!loose) continue;
        addChild(loose, 1);
        // Inserted before the last element, because getFallingPiece and getLastPiece rely on the
        // newest piece staying at the back.
        if (balls.empty())
            balls.push_back(loose);
        else
            balls.insert(balls.end() - 1, loose);
        p->removeCube(k);
        b2Body* body = loose->getBody();
        // Only the angle is copied here; the position was already given to create. The same type,
        // place and angle make the remaining cube appear where the old one was.
        body->SetTransform(body->GetPosition(), p->getBody()->GetAngle());
        for (int i = 0; i < 4; ++i)
            if (i != k) loose->removeCube(i);
        // While a piece is falling, the new piece sits in the very slot getScoreByBall pays.
        // Marked as scored, it cannot earn placement points.
        loose->setIsAddScore(true);
        loose->setFreeze(true);
        body->SetFixedRotation(false);
        // The cube keeps the speed of the piece it came from instead of stopping dead.
        body->SetLinearVelocity(p->getBody()->GetLinearVelocity());
        loose->update(0);
        rowsDirty = true;
    }
}

// Lets each piece check itself; the argument is ignored. The copy is needed because a piece may
// take itself out of balls during the loop.
void HelloWorld::checkRemove(Ball*) {
    const std::vector<Ball*> pieces = balls;
    for (Ball* p : pieces) p->checkRemove();
}

// Plays a star, a word and five small stars that remove themselves. Star and word both end 1.0 s
// after the delay, the small ones after 0.7 s, so changing one duration breaks the common ending.
void HelloWorld::showPa(const Vec2& position, float delay) {
    Sprite* star = makeSprite("pa_star_big.png");
    star->setPosition(position);
    star->setOpacity(0);
    addChild(star, 8);
    star->runAction(Sequence::create(DelayTime::create(delay), EaseSineIn::create(FadeIn::create(0.3f)),
                                     DelayTime::create(0.6f), FadeOut::create(0.1f), RemoveSelf::create(), nullptr));
    Sprite* word = makeSprite("pa_fnt.png");
    word->setPosition(position);
    word->setOpacity(0);
    word->setScale(5);
    addChild(word, 9);
    word->runAction(Sequence::create(DelayTime::create(delay),
                                     Spawn::create(EaseBackOut::create(ScaleTo::create(0.3f, 1.0f)),
                                                   EaseSineOut::create(FadeIn::create(0.3f)), nullptr),
                                     ScaleTo::create(0.1f, 1.1f), ScaleTo::create(0.1f, 1.0f), DelayTime::create(0.4f),
                                     FadeOut::create(0.1f), RemoveSelf::create(), nullptr));
    for (int i = 0; i < 5; ++i) {
        const int r = getRandom(100, 120);
        // Gives an offset from -r to r: with r = 110 the random number runs from 0 to 220.
        const float dx = static_cast<float>(r - save()->getRandom(0, 2 * r));
        const float dy = static_cast<float>(r - save()->getRandom(0, 2 * r));
        Sprite* small = makeSprite("pa_star_small.png");
        small->setPosition(position);
        small->setScale(0);
        addChild(small, 7);
        small->runAction(Sequence::create(DelayTime::create(delay + 0.2f),
                                          Spawn::create(ScaleTo::create(0.2f, 1.0f), RotateBy::create(0.2f, 720),
                                                        MoveBy::create(0.2f, Vec2(dx, dy)), nullptr),
                                          DelayTime::create(0.0f), EaseSineOut::create(FadeOut::create(0.3f)),
                                          RemoveSelf::create(), nullptr));
    }
}

// Two faint copies, 0.1 s apart, grow to ten times their size while fading. The solid picture is
// added last, so it draws above them at the same z.
void HelloWorld::showCenterTips(const std::string& picture) {
    const Vec2 centre(visibleSize.width / 2, visibleSize.height / 2);
    for (int i = 0; i < 2; ++i) {
        Sprite* ghost = makeSprite(picture);
        ghost->setPosition(centre);
        ghost->setOpacity(120);
        addChild(ghost, 5);
        ghost->runAction(Sequence::create(DelayTime::create(0.1f * i),
                                          Spawn::create(ScaleTo::create(0.8f, 10.0f), FadeOut::create(0.8f), nullptr),
                                          RemoveSelf::create(), nullptr));
    }
    Sprite* pic = makeSprite(picture);
    pic->setPosition(centre);
    pic->setScale(0);
    addChild(pic, 5);
    pic->runAction(Sequence::create(EaseBackOut::create(ScaleTo::create(0.3f, 2.0f)), DelayTime::create(0.4f),
                                    FadeOut::create(0.4f), RemoveSelf::create(), nullptr));
}

// Raises the stored progress of every unfinished entry with this level and kind. The value is a
// new total, not an increment: with 7 stored, passing 5 changes nothing. Only a real rise leads to
// checkAchievement, which takes the table position and not the id.
void HelloWorld::saveAchi(int level, int kind, int value) {
    const auto& table = Singleton<ConfigHelper>::GetInstance()->achievementTable;
    for (size_t i = 0; i < table.size(); ++i) {
        const auto& a = table[i];
        if (a.level != level || a.type != kind) continue;
        if (save()->loadAchiLevel(a.achievement_id) >= static_cast<int>(a.content.size())) continue;
        if (save()->loadAchi(a.achievement_id) < value) {
            save()->saveAchi(a.achievement_id, value);
            checkAchievement(static_cast<int>(i));
        }
    }
}

void HelloWorld::checkAchievement(int index) {
    const auto& table = Singleton<ConfigHelper>::GetInstance()->achievementTable;
    if (index < 0 || index >= static_cast<int>(table.size())) return;
    const auto& a = table[index];
    const int id = a.achievement_id;
    const int stage = save()->loadAchiLevel(id);
    if (stage < 0 || stage >= static_cast<int>(a.content.size())) return;
    if (save()->loadAchi(id) < a.content[stage].target) return;
    // The save holds the announced stage plus one, so each stage gets one banner. Reaching stage 0
    // stores 1 and the next call stops here; once the stage is 1, the test 1 > 1 fails and the
    // next target can be announced.
    if (save()->loadInt(SaveId::kAchiAnnouncedBase + id) > stage) return;
    save()->saveInt(SaveId::kAchiAnnouncedBase + id, stage + 1);
    // Written straight to the save, past this class's saveAchi, so no banner check for 111 follows
    // here.
    if (id == 204) save()->saveAchi(111, 1);
    if (id == 212) save()->saveAchi(111, 2);
    if (id == 221) save()->saveAchi(111, 3);
    audio()->playEffect(1006);

    Sprite* banner = makeSprite("bg_acheve_game.png");
    const Size bs = banner->getContentSize();
    banner->setPosition(visibleSize.width / 2, visibleSize.height + bs.height / 2);
    addChild(banner, 20);
    if (Node* name =
            plonko::makeLabel(Singleton<ConfigHelper>::GetInstance()->getTranslation(a.name), "changcheng.ttf", 32)) {
        plonko::setLabelColour(name, Color3B(255, 255, 255));
        name->setPosition(bs.width / 2, 56);
        banner->addChild(name);
    }
    // One banner takes 1.6 + 1.0 + 1.2 = 3.8 s, hence the factor: with bannerCount at 2 it waits
    // 7.6 s for the two ahead. A change to these durations must change the factor too.
    banner->runAction(Sequence::create(
        DelayTime::create(bannerCount * 3.8f), EaseBounceOut::create(MoveBy::create(1.6f, Vec2(0, -bs.height))),
        DelayTime::create(1.0f), EaseBounceIn::create(MoveBy::create(1.2f, Vec2(0, bs.height))), RemoveSelf::create(),
        nullptr));
    ++bannerCount;
}

// Adds to each of the level's two daily slots whose tag matches the kind. The range check protects
// the index into the eight names.
void HelloWorld::saveDailyTask(int kind, int amount) {
    if (kind < 0 || kind > 7) return;
    const int level = currentLevel();
    for (int slot = 0; slot < 2; ++slot) {
        if (save()->loadDailyTag(level, slot) == kDailyKinds[kind])
            save()->saveDaily(level, slot, save()->loadDaily(level, slot) + amount);
    }
}
