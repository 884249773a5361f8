// The play scene: construction, the container, the display and the decorations.
#include "play/HelloWorld.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "bridge/AudioHelper.h"
#include "config/ConfigHelper.h"
#include "engine/actions/Actions.h"
#include "engine/base/StringFormat.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListener.h"
#include "engine/core/Scene.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/PieceRules.h"
#include "play/PlayEffects.h"
#include "play/PlayReport.h"
#include "play/PlaySprites.h"

using namespace engine;
using plonko::makeSprite;

// These slots are static, so one set serves all games and outlives each of them. Whoever fills
// them must do so before the scene is created if init is to see them; checkTutorialHook and
// sceneReadyHook are tested before use here, so leaving those two unset is allowed.
HelloWorld::PanelFactory HelloWorld::endPanelFactory;
HelloWorld::PanelFactory HelloWorld::pausePanelFactory;
HelloWorld::PanelFactory HelloWorld::shopPanelFactory;
HelloWorld::SceneFactory HelloWorld::menuSceneFactory;
std::function<bool(HelloWorld*, int)> HelloWorld::checkTutorialHook;
std::function<void(HelloWorld*)> HelloWorld::removeTutorialHook;
std::function<void(HelloWorld*)> HelloWorld::gameEndHook;
std::function<void(HelloWorld*)> HelloWorld::sceneReadyHook;
bool HelloWorld::clockReseeding = true;
bool HelloWorld::tutorialSkipped = false;
PlayObserver* HelloWorld::playObserver = nullptr;

namespace {

const char* kFontA = "changcheng.ttf";
const char* kFontB = "citydbol.ttf";
const Color3B kTextColour(59, 74, 93);

// Both helpers are process-wide singletons, so what one game writes through save() is still there
// for the next.
SaveHelper* save() { return Singleton<SaveHelper>::GetInstance(); }
AudioHelper* audio() { return Singleton<AudioHelper>::GetInstance(); }

}  // namespace

void HelloWorld::setClockReseeding(bool on) { clockReseeding = on; }

// The result is at least 1, so level - 1 can index the level table from below. There is no upper
// limit here, which is why callers compare the level with the table's size first: a stored 0
// becomes level 1 and reads entry 0.
int HelloWorld::currentLevel() {
    const int l = save()->currentLevel;
    return l < 1 ? 1 : l;
}

// The observer is called between choosing the seed and using it, so the seed it gives back is the
// one that reaches srand48. Moving the call below srand48 would break replays. When reseed stays
// false, the lrand48 sequence simply continues from where it was.
void HelloWorld::reseedWithClock(HelloWorld* scene) {
    bool reseed = clockReseeding;
    long seed = reseed ? static_cast<long>(time(nullptr)) : 0;
    // A recording keeps the seed; a replay gives back the one it recorded.
    if (playObserver) playObserver->clockSeed(scene, reseed, seed);
    if (reseed) srand48(seed);
}

// A layer that can't be made leaves an empty scene; null comes back only when the scene itself
// could not be made.
Scene* HelloWorld::createScene() {
    Scene* scene = Scene::create();
    if (!scene) return nullptr;
    HelloWorld* layer = HelloWorld::create();
    if (layer) scene->addChild(layer);
    return scene;
}

HelloWorld* HelloWorld::create() { return createAutoreleased(new HelloWorld()); }

HelloWorld::HelloWorld() {
    // Every counter starts at zero in its guarded form.
    for (FakeInt* c :
         {&score, &best, &rowsCleared, &combo, &luckyCoins, &piecesDropped, &trashLeft, &swapLeft, &regretLeft})
        c->setInt(0);
}

// The registration is cleared only if it still names this game, because a newer game may have
// registered itself in its init before this one is destroyed. The same test stands in onExit.
HelloWorld::~HelloWorld() {
    if (save()->getGame() == this) save()->setGame(nullptr);
    // Pieces are children (released with the node tree); their bodies go with the world.
    for (Ball* b : {floorBody, lidBody, topLeftBlock, topRightBlock})
        if (b) b->setBody(nullptr);
    // The child nodes are released by the base class after this body has run, when the world no
    // longer exists. Their body pointers are therefore cleared before world.reset(), which frees
    // all the bodies at once.
    for (Ball* b : balls) b->setBody(nullptr);
    world.reset();
}

void HelloWorld::onEnter() {
    Layer::onEnter();
    if (playObserver) playObserver->gameEntered(this);
}

void HelloWorld::onEnterTransitionDidFinish() {
    Layer::onEnterTransitionDidFinish();
    if (playObserver) playObserver->gameSettled(this);
}

// The first reported end wins. The flag is set before the observer is called, so a nested call
// does nothing, and the Quit that onExit sends is dropped when the game has already reported
// another end.
void HelloWorld::endForObserver(PlayObserver::End how) {
    if (observerEnded) return;
    observerEnded = true;
    if (playObserver) playObserver->gameEnded(this, how);
}

void HelloWorld::onExit() {
    // A game whose scene goes while it still runs (the program ends) ends here.
    endForObserver(PlayObserver::End::Quit);
    Layer::onExit();
    plonko::foldPlayReport(this);  // a game left unfinished still counts in the run's totals
    if (save()->getGame() == this) save()->setGame(nullptr);
}

// Both ends are included: getRandom(1, 7) takes lrand48() modulo 7, which is 0 to 6, and adds 1. b
// must not be below a; b = a - 1 would divide by zero. Each call uses up one number of the shared
// sequence, so adding, removing or reordering calls, even for scenery, changes the pieces that a
// given seed produces.
int HelloWorld::getRandom(int a, int b) { return a + static_cast<int>(lrand48() % (b - a + 1)); }

// The unnamed bool has no effect, and a particle that can't be made is skipped silently.
void HelloWorld::playParticle(const std::string& name, const Vec2& position, bool) {
    if (Node* p = plonko::makeParticle(name)) {
        p->setPosition(position);
        addChild(p, 3);
    }
}

// The rectangle is centred on the origin and takes the frame's original size when there is a
// frame, the content size otherwise. A 100 x 60 picture gives (-50, -30, 100, 60).
Rect HelloWorld::atlasRect(Sprite* sprite) {
    const Size s = sprite->getSpriteFrame() ? sprite->getSpriteFrame()->getOriginalSize() : sprite->getContentSize();
    return Rect(-s.width / 2, -s.height / 2, s.width, s.height);
}

// Falls back to the constant inner width while the play area doesn't exist yet or has no width.
// The content size ignores the layer's scale, so the shrunk short-screen layout gives the same
// number.
float HelloWorld::getPlayAreaWidth() const {
    return playArea && playArea->getContentSize().width > 0 ? playArea->getContentSize().width
                                                            : plonko::kInnerRight - plonko::kInnerLeft;
}

// The order matters: the screen size and oy come first because everything is placed from them, the
// world before initNewScene because the container's bodies live in it, and the best score before
// the labels that print it. Registering the game and calling the hook come near the end, when the
// scene is complete.
bool HelloWorld::init() {
    if (!Layer::init()) return false;
    if (playObserver) playObserver->gameCreated(this);
    audio()->playEffect(1005);

    visibleSize = Director::getInstance()->getVisibleSize();
    // oy is the bottom of a 1280-point-high layout hung from the top of the screen. A height of
    // 1280 gives 0, 1400 gives 120, and 960 gives -320, so the lowest part of the layout then
    // falls below the screen.
    oy = visibleSize.height - 1280.0f;
    save()->isInPlay = true;

    world = std::make_unique<b2World>(b2Vec2(0.0f, -6.0f));
    // Continuous physics keeps a fast piece from passing through the static container between two
    // steps.
    world->SetContinuousPhysics(true);
    world->SetAllowSleeping(true);
    // The world keeps a plain pointer to this object. That holds because the game owns the world
    // and destroys it in its own destructor.
    world->SetContactListener(this);

    const int level = currentLevel();
    // Each level has its own best score, stored at the base id plus the level number: level 3 uses
    // base + 3.
    best.setInt(save()->loadInt(SaveId::kBestScoreBase + level));

    initNewScene();

    sideSpeed = 0;
    dropBoost = 0;

    auto* keys = EventListenerKeyboard::create();
    keys->onKeyPressed = [this](EventKeyboard::KeyCode k, Event* e) { onKeyPressed(k, e); };
    keys->onKeyReleased = [this](EventKeyboard::KeyCode k, Event* e) { onKeyReleased(k, e); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, this);
    // With swallowing on, a touch that TouchBegan accepts goes no further to listeners behind this
    // one; a touch it refuses still does.
    auto* touches = EventListenerTouchOneByOne::create();
    touches->setSwallowTouches(true);
    touches->onTouchBegan = [this](Touch* t, Event* e) { return TouchBegan(t, e); };
    touches->onTouchMoved = [this](Touch* t, Event* e) { TouchMoved(t, e); };
    touches->onTouchEnded = [this](Touch* t, Event* e) { TouchEnded(t, e); };
    // A cancelled touch takes the same path as a lifted finger, so a drag that the system
    // interrupts is still finished.
    touches->onTouchCancelled = [this](Touch* t, Event* e) { TouchEnded(t, e); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(touches, this);

    clearing = false;
    landed = true;

    // Once the tutorial is done or skipped, the first piece is random and the player has control
    // at once. Otherwise the piece is fixed at type 2 and controls start disabled. The tutorial
    // branch draws no random number, so the sequence after it is one draw behind the other branch.
    if (tutorialSkipped || save()->loadInt(SaveId::kTutorialBase + 3) != 0) {
        nextType = getRandom(1, 7);
        controlsEnabled = true;
    } else {
        nextType = 2;
        controlsEnabled = false;
    }

    nextPreview = makeSprite(Ball::previewFrame(nextType));
    nextPreview->setPosition(visibleSize.width / 2, visibleSize.height - 70);
    addChild(nextPreview, 3);

    AudioHelper::talkingdata(1, 0, 0, 0, formatString("level%d", level));

    trashLeft.setInt(10);
    swapLeft.setInt(10);
    luckyCoins.setInt(0);
    piecesDropped.setInt(0);
    rowsCleared.setInt(0);
    combo.setInt(0);
    // Levels count from 1 and table entries from 0, so level 2 reads levels[1]. A level beyond the
    // table gets no regrets and a score multiplier of 1 instead of reading past the end.
    const auto& levels = Singleton<ConfigHelper>::GetInstance()->levelTable;
    const bool haveLevel = level <= static_cast<int>(levels.size());
    regretLeft.setInt(haveLevel ? levels[level - 1].regret : 0);
    score.setMultiple(haveLevel ? levels[level - 1].score_modulus : 1.0f);
    trashArmed = gameOver = rotated = false;
    dropMode = startedInArea = false;
    bannerCount = 0;
    leftMoveAllowed = rightMoveAllowed = dropAllowed = true;

    // Keeps just the ids that belong to this level, in table order.
    levelAchievements.clear();
    for (const auto& a : Singleton<ConfigHelper>::GetInstance()->achievementTable)
        if (a.level == level) levelAchievements.push_back(a.achievement_id);

    refreshItemLabels();
    plonko::addArmatureFile("cube_effect/E_cube_effect0.png", "cube_effect/E_cube_effect0.plist",
                            "cube_effect/E_cube_effect.ExportJson");

    save()->setGame(this);
    registeredAsGame = true;

    refreshUndoButton();
    // Bound to the game: it hears nothing before the game enters or after it leaves.
    shopListener = getEventDispatcher()->addCustomEventListener(
        "SHOP_CLOSE",
        [this](EventCustom*) {
            // The flag has to be cleared before resumeUpdate, which returns at once while shopOpen
            // is set; the other way round, closing the shop would leave the game stopped.
            shopOpen = false;
            resumeUpdate();  // a pause panel opened over the shop keeps the game stopped
            plonko::setLabelText(coinsLabel, formatString("%d", save()->loadInt(SaveId::kCoins)));
            refreshItemLabels();  // bought items show on the buttons
        },
        this);
    // Runs last so that the hook finds the container measured, the buttons built and the game
    // registered.
    if (sceneReadyHook) sceneReadyHook(this);
    return true;
}

// Each step relies on the one before: measuring needs the bodies, levelDecorations hides the
// corner blocks and replaces them with pictures, and startSequence animates buttons that
// layoutDisplay has made.
void HelloWorld::initNewScene() {
    const float w = visibleSize.width;

    floorBody = Ball::create(this, 0, Vec2(0, oy), 0);
    lidBody = Ball::create(this, -1, Vec2(0, oy + 1200), 0);
    topLeftBlock = Ball::create(this, 15, Vec2(1, oy + 120), 0);
    topRightBlock = Ball::create(this, 16, Vec2(w - 106, oy + 120), 0);
    for (Ball* b : {floorBody, lidBody, topLeftBlock, topRightBlock})
        if (b) addChild(b, 1);
    measureContainer();

    layoutDisplay();
    levelDecorations();
    startSequence();
}

// The inside of the container from the outlines: the floor's top, the left block's right
// edge and the right block's left edge (each the extreme of its fixtures' bounds).
void HelloWorld::measureContainer() {
    // Finds the box around all of a body's fixtures. It returns false when there is no body or
    // fixture, and the caller then uses the constant for that edge.
    auto bounds = [](Ball* b, b2AABB* out) {
        if (!b || !b->getBody() || !b->getBody()->GetFixtureList()) return false;
        bool first = true;
        for (b2Fixture* f = b->getBody()->GetFixtureList(); f; f = f->GetNext()) {
            // A shape can have several children, as a chain has one per segment, and ComputeAABB
            // covers one child at a time. Without this loop, part of the outline would be missed.
            for (int c = 0; c < f->GetShape()->GetChildCount(); ++c) {
                b2AABB box;
                f->GetShape()->ComputeAABB(&box, b->getBody()->GetTransform(), c);
                // The first box replaces the old contents instead of being combined with them,
                // because the caller reuses one b2AABB for three bodies and the previous body's
                // bounds would otherwise leak in.
                if (first)
                    *out = box;
                else
                    out->Combine(box);
                first = false;
            }
        }
        return !first;
    };
    b2AABB box;
    // The bounds are in physics units and are multiplied up to scene points: at 32 points per
    // unit, a left block whose right edge is at 3.25 puts innerLeft at 104. The left block gives
    // its upper x and the right block its lower x, since those are the sides facing the pieces.
    floorTop = (bounds(floorBody, &box) ? box.upperBound.y * plonko::kPtm : oy + plonko::kFloorTop);
    innerLeft = bounds(topLeftBlock, &box) ? box.upperBound.x * plonko::kPtm : plonko::kInnerLeft;
    innerRight = bounds(topRightBlock, &box) ? box.lowerBound.x * plonko::kPtm : plonko::kInnerRight;
}

void HelloWorld::layoutDisplay() {
    addField();
    addItemButtons();
    addTopBar();
    addScenery();
    addScoreTexts();
    addSideButtons();
    // Has to follow the add calls, which create these sprites; earlier, the list would hold null
    // or stale pointers.
    touchables = {playArea, trashButton, swapButton, pauseButton, undoButton, giveUpButton};
    // Comes last because it rescales the background, mountain, decoration and deadline, which must
    // all exist by then.
    fitShortScreen();
}

// The background and the play area the pieces fall into.
void HelloWorld::addField() {
    const float w = visibleSize.width, h = visibleSize.height;
    const int level = currentLevel();

    background = makeSprite("bg_game_01.png");
    // Anchored at its top edge, so a difference in screen height shows at the bottom of the
    // picture.
    background->setAnchorPoint(Vec2(0.5f, 1.0f));
    background->setPosition(w / 2, h);
    addChild(background, -3);

    playArea = makeSprite(level == 3 ? "pic_gamearea_03.png" : "pic_gamearea_01.png");
    playArea->setAnchorPoint(Vec2(0.5f, 0.0f));
    // Stands at oy + 120, the height at which initNewScene places the corner blocks; moving one
    // without the other separates the picture from the bodies.
    playArea->setPosition(w / 2, oy + 120);
    addChild(playArea, 0);
}

// The trash can and swap buttons, each with its timer bar, price mark and count.
void HelloWorld::addItemButtons() {
    const float w = visibleSize.width;

    trashButton = makeSprite("btn_delete.png");
    // Leaves 11 points to the screen's edge: on a 720-point screen a 120-point button is centred
    // at 649 and ends at 709. The swap button mirrors this on the left.
    trashButton->setPosition(w - trashButton->getContentSize().width / 2 - 11, oy + 388);
    // Starts at scale 0 and stays unseen until startSequence scales it in. The content size
    // doesn't depend on scale, so the positions worked out from it here are the full-size ones.
    trashButton->setScale(0);
    addChild(trashButton, 2);
    trashProgress = plonko::makeBarTimer("btn_delete_0.png");
    trashProgress->setPosition(trashButton->getContentSize().width / 2, trashButton->getContentSize().height / 2);
    trashButton->addChild(trashProgress, 1);

    swapButton = makeSprite("btn_item.png");
    swapButton->setPosition(swapButton->getContentSize().width / 2 + 11, oy + 388);
    swapButton->setScale(0);
    addChild(swapButton, 2);
    swapProgress = plonko::makeBarTimer("btn_item_0.png");
    swapProgress->setPosition(swapButton->getContentSize().width / 2, swapButton->getContentSize().height / 2);
    swapButton->addChild(swapProgress, 1);

    for (Sprite* button : {trashButton, swapButton}) {
        const Size bs = button->getContentSize();
        Sprite* mark = makeSprite("tip_money_select.png");
        mark->setPosition(0.26f * bs.width, 0.26f * bs.height);
        // Tags 10 and 11 are how refreshItemLabels finds the mark and the count again; change them
        // in both places. The "2" below is replaced or confirmed by that method before init ends.
        button->addChild(mark, 3, 10);
        if (Node* count = plonko::makeLabel("2", kFontB, 36)) {
            count->setPosition(0.64f * bs.width, 0.26f * bs.height);
            button->addChild(count, 3, 11);
        }
    }
}

// The pause button, the bar along the top and the coin display.
void HelloWorld::addTopBar() {
    const float w = visibleSize.width, h = visibleSize.height;

    pauseButton = makeSprite("btn_paused.png");
    pauseButton->setPosition(0.926f * w, oy + 998);
    pauseButton->setScale(0);
    addChild(pauseButton, 3);

    Sprite* topBar = makeSprite("bg_top.png");
    topBar->setAnchorPoint(Vec2(0.5f, 1.0f));
    topBar->setPosition(w / 2, h);
    addChild(topBar, 2);

    coinIcon = makeSprite("coin.png");
    coinIcon->setPosition(0.076f * w, oy + 997);
    coinIcon->setScale(0);
    addChild(coinIcon, 1);

    coinsLabel = plonko::makeLabel(formatString("%d", save()->loadInt(SaveId::kCoins)), kFontB, 44, 1);
    if (coinsLabel) {
        coinsLabel->setPosition(0.12f * w, oy + 960);
        coinsLabel->setScale(0);
        addChild(coinsLabel, 2);
    }
}

// The level's mountain and decoration, the dead line, and the grid shown while aiming.
void HelloWorld::addScenery() {
    const float w = visibleSize.width;
    const int level = currentLevel();

    mountain = makeSprite(formatString("pic_mountion_0%d.png", level));
    mountain->setAnchorPoint(Vec2(0.5f, 0.0f));
    const float mh = mountain->getContentSize().height;
    // The mountain starts its own height too low and rises by the same amount: one 300 points high
    // goes from oy - 190 to oy + 110.
    mountain->setPosition(w / 2, oy + 110 - mh);
    addChild(mountain, -1);
    mountain->runAction(EaseElasticInOut::create(MoveBy::create(1.0f, Vec2(0, mh))));

    deadline = makeSprite("pic_deadline.png");
    deadline->setPosition(w / 2, oy + 1120);
    addChild(deadline, 2);

    decoration = makeSprite(formatString("pic_decoration_0%d.png", level));
    decoration->setAnchorPoint(Vec2(0.5f, 0.0f));
    addChild(decoration, 1);
    if (level == 3) {
        decoration->setPosition(w / 2, oy);
    } else {
        // Starts one screen width to the right of its place, 1.5w - w = 0.5w, and leans by 40
        // degrees; after sliding in it springs upright. Level 3 places its decoration directly.
        decoration->setPosition(1.5f * w, oy + 118);
        decoration->setSkewX(40);
        decoration->runAction(Sequence::create(EaseSineIn::create(MoveBy::create(0.6f, Vec2(-w, 0))),
                                               EaseElasticOut::create(SkewTo::create(0.4f, 0, 0)), nullptr));
    }

    grid = makeSprite("bg_grid.png");
    grid->setAnchorPoint(Vec2(0.5f, 0.0f));
    grid->setPosition(w / 2, oy - 108);
    // Made in advance but hidden, as it belongs to aiming.
    grid->setVisible(false);
    addChild(grid, -1);
}

// Rows, score and best with their captions, and the level's name.
void HelloWorld::addScoreTexts() {
    const float w = visibleSize.width, h = visibleSize.height;
    const int level = currentLevel();

    // The slot is a reference to the member and is written even when the label can't be made, so
    // it then holds null. Numbers are anchored at their right edge and grow leftwards as they gain
    // digits; captions are anchored at the left.
    auto addText = [this](Node*& slot, const std::string& text, const char* font, float size, Vec2 anchor, Vec2 at) {
        slot = plonko::makeLabel(text, font, size);
        if (!slot) return;
        slot->setAnchorPoint(anchor);
        slot->setPosition(at);
        plonko::setLabelColour(slot, kTextColour);
        addChild(slot, 3);
    };
    addText(rowsLabel, "0", kFontB, 44, Vec2(1, 0.5f), Vec2(0.96f * w, h - 44));
    addText(scoreLabel, "0", kFontB, 44, Vec2(1, 0.5f), Vec2(0.96f * w, h - 114));
    addText(bestLabel, formatString("%d", best.getInt()), kFontB, 44, Vec2(1, 0.5f), Vec2(0.34f * w, h - 114));
    const auto& levels = Singleton<ConfigHelper>::GetInstance()->levelTable;
    const std::string levelName =
        level <= static_cast<int>(levels.size())
            ? Singleton<ConfigHelper>::GetInstance()->getTranslation(levels[level - 1].level_name)
            : std::string();
    Node* nameLabel = nullptr;
    addText(nameLabel, levelName, kFontA, 36, Vec2(0.5f, 0.5f), Vec2(0.184f * w, h - 44));
    // One local slot is reused for all three captions. They never change afterwards, so no member
    // keeps them, and the node tree holds them as children.
    Node* caption = nullptr;
    const ConfigHelper* texts = Singleton<ConfigHelper>::GetInstance();
    addText(caption, texts->getTranslation("hud_rows"), kFontA, 36, Vec2(0, 0.5f), Vec2(0.65f * w, h - 44));
    addText(caption, texts->getTranslation("hud_best"), kFontA, 36, Vec2(0, 0.5f), Vec2(0.03f * w, h - 114));
    addText(caption, texts->getTranslation("hud_score"), kFontA, 36, Vec2(0, 0.5f), Vec2(0.65f * w, h - 114));
}

// The side arrows, the undo and the give-up buttons, fading in after the field.
void HelloWorld::addSideButtons() {
    const float w = visibleSize.width;

    leftArrow = makeSprite("btn_toright.png");
    // Both arrows use the same right-pointing picture; a scale of -1 turns this one round, so a
    // later setScaleX with a positive value would point it the wrong way.
    leftArrow->setScaleX(-1);
    leftArrow->setPosition(0.07f * w, oy + 220);
    rightArrow = makeSprite("btn_toright.png");
    rightArrow->setPosition(0.93f * w, oy + 220);
    undoButton = makeSprite("btn_sghs_game.png");
    undoButton->setPosition(0.93f * w, oy + 600);
    giveUpButton = makeSprite("btn_todead_game.png");
    giveUpButton->setPosition(0.07f * w, oy + 600);
    for (Sprite* s : {leftArrow, rightArrow, undoButton, giveUpButton}) {
        s->setOpacity(0);
        addChild(s, 2);
        // 0.8 s of waiting plus 0.2 s of fading ends at 1.0 s, the moment startSequence has set
        // for startPlay.
        s->runAction(Sequence::create(DelayTime::create(0.8f), FadeIn::create(0.2f), nullptr));
    }
    // The side arrows only mark where the side zones are; they stay hidden (they still
    // pulse when a side zone is held, out of sight).
    leftArrow->setVisible(false);
    rightArrow->setVisible(false);
}

// A 3:2 screen: the field is shrunk and lifted, the background and ground widened.
void HelloWorld::fitShortScreen() {
    const float w = visibleSize.width, h = visibleSize.height;

    // The ratio is a float, so it is compared within a small tolerance: 960 / 640 = 1.5 matches,
    // 1136 / 640 = 1.775 doesn't.
    if (std::fabs(h / w - 1.5f) < 1e-4f) {
        setScale(0.8f);
        setPositionY(getPositionY() + 100);
        // This multiplies with the layer's own 0.8: 1.3 x 0.8 = 1.04, so a picture as wide as the
        // screen still covers it after the field has shrunk.
        background->setScale(1.3f);
        background->setPositionY(background->getPositionY() + 100);
        if (floorBody) {
            floorBody->setScaleX(1.3f);
            floorBody->setPositionX(floorBody->getPositionX() - 96);
        }
        for (Sprite* s : {mountain, decoration, deadline}) s->setScaleX(1.3f);
    }
}

void HelloWorld::levelDecorations() {
    const float w = visibleSize.width, h = visibleSize.height;
    const int level = currentLevel();
    if (level == 1) {
        // Only level 1 reseeds here, and it does so before the waves draw their timings. init
        // picks the first random piece after this, so that piece depends on the new seed too.
        reseedWithClock(this);
        for (int i = 0; i < 3; ++i) {
            Sprite* sea = makeSprite(formatString("pic_sea_0%d.png", i + 1));
            sea->setAnchorPoint(Vec2(0.5f, 0.0f));
            sea->setPosition(w / 2, oy);
            if (std::fabs(h / w - 1.5f) < 1e-4f) {
                sea->setScale(1.6f);
                sea->setPositionY(sea->getPositionY() - 60);
            }
            addChild(sea, 2);
            // Gives 1.6 to 2.0 seconds: a draw of 3 makes 1.8. Down and up are drawn separately,
            // yet both move 10 points, so a wave returns to its start and doesn't drift over many
            // repeats.
            const float down = 1.5f + getRandom(1, 5) / 10.0f;
            const float up = 1.5f + getRandom(1, 5) / 10.0f;
            // The delay is 0.4, 0.2 and 0 seconds for the three waves. It lies inside the repeated
            // sequence, so it recurs as a pause in each cycle.
            sea->runAction(RepeatForever::create(Sequence::create(
                DelayTime::create(0.4f - 0.2f * i), EaseSineIn::create(MoveBy::create(down, Vec2(0, -10))),
                EaseSineIn::create(MoveBy::create(up, Vec2(0, 10))), nullptr)));
        }
    }
    if (level != 3) {
        // The corner bodies stay in the world but are drawn by pictures that slide in.
        int i = 0;
        for (Ball* block : {topLeftBlock, topRightBlock}) {
            if (!block) continue;
            block->setVisible(false);
            Sprite* pic = makeSprite(formatString(i == 0 ? "map_0%d_top_left.png" : "map_0%d_top_right.png", level));
            pic->setAnchorPoint(Vec2(0, 0));
            // Starts one screen height above the block and drops by the same height, landing with
            // its lower left corner on the block's position. The second picture sets off 0.1 s
            // later.
            pic->setPosition(block->getPosition().x, block->getPosition().y + h);
            addChild(pic, 0);  // beside the play area, under the coin icon and labels
            pic->runAction(Sequence::create(DelayTime::create(0.1f * i),
                                            EaseSineOut::create(MoveBy::create(0.6f, Vec2(0, -h))), nullptr));
            (i == 0 ? topLeftPicture : topRightPicture) = pic;
            ++i;
        }
    }
}

// In level 3 the corner blocks are drawn themselves, so they are hidden now and shown at 0.65 s
// and 0.65 + 0.1 = 0.75 s, in step with the buttons. In the other levels they stay hidden behind
// their pictures. Only visibility changes; the bodies are in the world throughout.
void HelloWorld::startSequence() {
    if (topLeftBlock && currentLevel() == 3) topLeftBlock->setVisible(false);
    if (topRightBlock && currentLevel() == 3) topRightBlock->setVisible(false);
    auto scaleIn = [](Node* n, float delay) {
        if (n) n->runAction(Sequence::create(DelayTime::create(delay), ScaleTo::create(0.2f, 1.0f), nullptr));
    };
    const bool level3 = currentLevel() == 3;
    runAction(Sequence::create(DelayTime::create(0.65f), CallFunc::create([this, level3] {
                                   if (level3 && topLeftBlock) topLeftBlock->setVisible(true);
                               }),
                               DelayTime::create(0.1f), CallFunc::create([this, level3] {
                                   if (level3 && topRightBlock) topRightBlock->setVisible(true);
                               }),
                               nullptr));
    scaleIn(coinIcon, 0.65f);
    scaleIn(coinsLabel, 0.65f);
    scaleIn(swapButton, 0.65f);
    scaleIn(trashButton, 0.75f);
    scaleIn(pauseButton, 0.75f);
    // The last buttons start growing at 0.75 s and are done at 0.95 s, so play begins just after
    // the display is complete.
    scheduleOnce(schedule_selector(HelloWorld::startPlay), 1.0f);
    scheduleOnce(schedule_selector(HelloWorld::cloudUpdate), 0.5f);
}

void HelloWorld::startPlay(float) {
    // Must be set before resumeUpdate, which refuses to start the updates until play has started.
    playStarted = true;
    resumeUpdate();  // going to the background in the first second leaves the pause panel up
    applyNet();
}

// The common gate for restarting the game loop. A caller clears its own reason for stopping and
// then calls this; the loop starts only if no other reason remains. Closing the shop under an open
// pause panel, for example, changes nothing until the panel has gone.
void HelloWorld::resumeUpdate() {
    if (!playStarted || gameOver || trashArmed || shopOpen || pausePanelOpen) return;
    scheduleUpdate();
}

void HelloWorld::cloudUpdate(float) {
    const float w = visibleSize.width, h = visibleSize.height;
    // Clouds, wind and birds keep to the band from 30 to 80 per cent of the height: 384 to 1024 on
    // a 1280-point screen.
    const int lowY = static_cast<int>(0.3f * h), highY = static_cast<int>(0.8f * h);
    Sprite* cloud = makeSprite("pic_cloud_03.png");
    const float s = getRandom(2, 12) / 10.0f;
    // The negative x scale mirrors the picture. The half width below uses the positive s, so the
    // cloud starts just outside the right edge.
    cloud->setScale(-s, s);
    const float cloudHalf = cloud->getContentSize().width * s / 2;
    const float y = static_cast<float>(getRandom(lowY, highY));
    cloud->setPosition(w + cloudHalf, y);
    addChild(cloud, -2);
    clouds.push_back(cloud);
    cloud->runAction(Sequence::create(MoveTo::create(static_cast<float>(getRandom(20, 30)), Vec2(-w, y)),
                                      CallFuncN::create([this](Node* n) {
                                          // The pointer leaves the list before the node leaves the
                                          // tree, since removal can free the node and the list
                                          // would be left pointing at it. Birds follow the same
                                          // order.
                                          std::erase(clouds, n);
                                          n->removeFromParent();
                                      }),
                                      nullptr));
    // The draw has 101 possible values, 0 to 100, and 30 of them pass, so the chance is 30/101, a
    // little under 30 per cent. The bird's is 20/101.
    if (getRandom(0, 100) < 30) {
        if (Node* wind = plonko::makeCubeEffect("feng")) {
            wind->setPosition(static_cast<float>(getRandom(0, static_cast<int>(w))),
                              static_cast<float>(getRandom(lowY, highY)));
            addChild(wind, -2);
        }
    }
    if (getRandom(0, 100) < 20) {
        if (Node* bird = plonko::makeCubeEffect("niao")) {
            const float by = static_cast<float>(getRandom(lowY, highY));
            bird->setPosition(w + cloudHalf, by);
            bird->setScale(getRandom(6, 10) / 10.0f);
            // One number serves twice, as the crossing time in seconds and as the bird's tag.
            const int t = getRandom(10, 30);
            bird->setTag(t);
            addChild(bird, -2);
            birds.push_back(bird);
            bird->runAction(Sequence::create(MoveTo::create(static_cast<float>(t), Vec2(-w, by + getRandom(0, 100))),
                                             CallFuncN::create([this](Node* n) {
                                                 std::erase(birds, n);
                                                 n->removeFromParent();
                                             }),
                                             nullptr));
        }
    }
    // Schedules itself once more, 1.0 to 10.0 seconds ahead, so the gap is drawn anew each time; a
    // repeating schedule would fix it.
    scheduleOnce(schedule_selector(HelloWorld::cloudUpdate), getRandom(10, 100) / 10.0f);
}

// With none owned, a button shows the price mark and "2"; with three owned, the mark is hidden and
// the text is "x3". The count moves from 0.5 to 0.7 of the width to make room for the mark. Call
// this again whenever the stored numbers change, as nothing here watches them.
void HelloWorld::refreshItemLabels() {
    struct Item {
        Sprite* button;
        int id;
    } items[] = {{swapButton, SaveId::kSwapItems}, {trashButton, SaveId::kTrashItems}};
    for (const Item& it : items) {
        if (!it.button) continue;
        const int owned = save()->loadInt(it.id);
        Node* mark = it.button->getChildByTag(10);
        Node* count = it.button->getChildByTag(11);
        const float bw = it.button->getContentSize().width;
        if (owned < 1) {
            if (mark) mark->setVisible(true);
            plonko::setLabelText(count, "2");
            if (count) count->setPositionX(0.7f * bw);
        } else {
            if (mark) mark->setVisible(false);
            plonko::setLabelText(count, formatString("x%d", owned));
            if (count) count->setPositionX(0.5f * bw);
        }
    }
}

// Copies the counters to their labels. The coin label isn't among them; the SHOP_CLOSE listener
// refreshes that one.
void HelloWorld::updateLabels() {
    plonko::setLabelText(scoreLabel, formatString("%d", score.getInt()));
    plonko::setLabelText(rowsLabel, formatString("%d", rowsCleared.getInt()));
    plonko::setLabelText(bestLabel, formatString("%d", best.getInt()));
}

void HelloWorld::floatLabel(const std::string& text, float size, int outline, const Color3B& colour, const Vec2& at,
                            int z) {
    Node* label = plonko::makeLabel(text, kFontB, size, outline);
    if (!label) return;
    plonko::setLabelColour(label, colour);
    label->setPosition(at);
    label->setScale(0);
    addChild(label, z);
    // The three branches run together: growing takes 0.2 s, rising 0.6 s, and the fade runs from
    // 0.4 to 0.6 s, after which the label removes itself. Callers have nothing to clean up, but a
    // rise made longer than 0.6 s would be cut off by the removal.
    label->runAction(Spawn::create(
        EaseElasticOut::create(ScaleTo::create(0.2f, 1.0f)), MoveBy::create(0.6f, Vec2(0, 80)),
        Sequence::create(DelayTime::create(0.4f), FadeOut::create(0.2f), RemoveSelf::create(), nullptr), nullptr));
}

// False when the tutorial is skipped or no hook is set; otherwise the hook's own answer is passed
// on.
bool HelloWorld::checkTutorial(int step) {
    if (tutorialSkipped || !checkTutorialHook) return false;
    return checkTutorialHook(this, step);
}
