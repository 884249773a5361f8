/*
 * Runs the main menu: its buttons and opening animation, the panels they open, and a small physics
 * toy that drops pieces behind them. init builds the interface first and the physics world second,
 * then starts the frame updates. The toy is a loop: BeginContact marks the newest piece as landed,
 * update sees the mark and schedules getNewBall, and that piece becomes the newest. Taps go
 * through btnClick, which gets most panels from static factories set elsewhere. Tilt samples and
 * arrow keys both end in onAcceleration, which shakes the settled pieces.
 */
#include "panels/MenuScene.h"

#include <json/json.h>

#include <memory>
#include <string>

#include "bridge/AudioHelper.h"
#include "bridge/LuaBridge.h"
#include "config/ConfigHelper.h"
#include "engine/actions/Actions.h"
#include "engine/base/Report.h"
#include "engine/base/Singleton.h"
#include "engine/base/Value.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListener.h"
#include "engine/core/Scene.h"
#include "engine/core/Touch.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/Sprite.h"
#include "engine/physics/PhysicsShapeCache.h"
#include "engine/platform/Device.h"
#include "framework/AppInformation.h"
#include "panels/DailyTask.h"
#include "panels/LevelLayer.h"
#include "panels/PopLayer.h"
#include "panels/ShopLayer.h"
#include "panels/TutorialHelper.h"
#include "persist/SaveHelper.h"
#include "play/Ball.h"
#include "play/HelloWorld.h"

using namespace engine;

// An unset factory is allowed: the button then clicks without opening anything, and an unset
// sign-in factory skips the calendar.
MenuScene::PanelFactory MenuScene::leaderboardFactory;
MenuScene::PanelFactory MenuScene::achievementFactory;
MenuScene::PanelFactory MenuScene::settingFactory;
MenuScene::PanelFactory MenuScene::announcementFactory;
MenuScene::PanelFactory MenuScene::signinFactory;
std::function<void(MenuScene*)> MenuScene::gonggaoCheck;
std::function<void(MenuScene*)> MenuScene::sceneReadyHook;

namespace {

SaveHelper* save() { return Singleton<SaveHelper>::GetInstance(); }
AudioHelper* audio() { return Singleton<AudioHelper>::GetInstance(); }

// Expects the body's user data to hold its Ball's address; null when there is no body or no Ball
// was stored.
Ball* ballOf(b2Body* body) { return body ? reinterpret_cast<Ball*>(body->GetUserData().pointer) : nullptr; }

// True only for a JSON object: a text such as [1] parses but is still refused. On false, out may
// have been changed, so callers must not rely on it.
bool parseObject(const std::string& text, Json::Value* out) {
    Json::CharReaderBuilder b;
    std::string errs;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    return reader->parse(text.data(), text.data() + text.size(), out, &errs) && out->isObject();
}

// The factor of the accelerometer samples: g in single precision, widened.
constexpr double kG = static_cast<double>(9.81f);

}  // namespace

Scene* MenuScene::createScene() {
    Scene* scene = Scene::create();
    if (!scene) return nullptr;
    // If the layer can't be created the scene is returned all the same, just without a menu in it.
    if (MenuScene* layer = create()) scene->addChild(layer);
    return scene;
}

MenuScene* MenuScene::create() { return createAutoreleased(new MenuScene()); }

MenuScene::~MenuScene() {
    // The saved menu may already be a newer scene that registered itself, and that entry must
    // survive this one's destruction. A scene that never got as far as registering leaves the
    // entry alone.
    if (registeredAsMenu && save()->getMenu() == this) save()->setMenu(nullptr);
    // Pieces are children (released with the node tree); their bodies go with the world.
    if (ground) ground->setBody(nullptr);
    // Must come before world.reset: the piece nodes are released after this destructor's body, and
    // by then their bodies no longer exist.
    for (Ball* b : pieces) b->setBody(nullptr);
    world.reset();
}

void MenuScene::onExit() {
    Layer::onExit();
    // Same test as in the destructor: a following menu may have registered itself before this one
    // leaves.
    if (save()->getMenu() == this) save()->setMenu(nullptr);
}

void MenuScene::removeMenuListeners() {
    // Bound to this scene, they are registered until it is cleaned up: only a running menu
    // (the saved one) is asked to stop them early.
    EventDispatcher* d = getEventDispatcher();
    // Works on the addresses of the members so that both are set to null; a second call then finds
    // nothing to remove.
    for (EventListenerCustom** l : {&achievementListener, &errorListener}) {
        if (*l) d->removeEventListener(*l);
        *l = nullptr;
    }
}

bool MenuScene::init() {
    if (!Layer::init()) return false;
    Singleton<ConfigHelper>::GetInstance();
    Singleton<DailyTask>::GetInstance()->initDailyTask();
    audio()->preload();
    audio()->playBGM(100);
    visibleSize = Director::getInstance()->getVisibleSize();
    save()->setMenu(this);
    registeredAsMenu = true;
    // The play scene's seams that belong to the menu side.
    TutorialHelper::installPlayHooks();
    // Set only when empty, so a factory installed earlier is kept.
    if (!HelloWorld::menuSceneFactory) HelloWorld::menuSceneFactory = [] { return MenuScene::createScene(); };

    // Needs visibleSize, set above, and has to run while isPaused still holds its old value, since
    // that decides whether the level selection opens at once.
    initNewScene();

    auto* touches = EventListenerTouchOneByOne::create();
    touches->onTouchBegan = [](Touch*, Event*) { return true; };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(touches, this);
    auto* keys = EventListenerKeyboard::create();
    keys->onKeyPressed = [this](EventKeyboard::KeyCode k, Event* e) { onKeyPressed(k, e); };
    keys->onKeyReleased = [this](EventKeyboard::KeyCode k, Event* e) { onKeyReleased(k, e); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, this);
    // Cleared only now that initNewScene has read it; clearing it earlier would lose the return to
    // the level selection.
    save()->isPaused = false;

    initBackground();
    Device::setAccelerometerEnabled(true);
    auto* tilt = EventListenerAcceleration::create([this](Acceleration* a, Event* e) { onAcceleration(a, e); });
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(tilt, this);
    // levelLayer starts null; initNewScene has already set it when a paused game sent the
    // player here, and the scene must keep knowing the layer it opened.

    // The toy runs from the first frame: the landed flag set by initBackground makes that
    // frame schedule the first piece.
    scheduleUpdate();
    // The pilot is attached last of the menu's own parts, so it finds the buttons and the world
    // already built.
    if (isAutoPilot()) attachAutoPilot(this);
    if (sceneReadyHook) sceneReadyHook(this);
    return true;
}

// The same picture serves for normal, pressed (slightly smaller) and disabled. A button starts at
// scale 0 and stays invisible until introStep or btnBackClick scales it up.
MenuItemSprite* MenuScene::makeButton(const char* image, int tag, const Vec2& at) {
    Sprite* pressed = PopLayer::makePicture(image);
    pressed->setScale(0.98f);
    MenuItemSprite* item = MenuItemSprite::create(PopLayer::makePicture(image), pressed, PopLayer::makePicture(image),
                                                  [this](Ref* sender) { btnClick(sender); });
    item->setTag(tag);
    item->setPosition(at);
    item->setScale(0);
    return item;
}

// Null before the menu is built and for a tag that no button has.
MenuItemSprite* MenuScene::getButton(int tag) const {
    return buttonMenu ? dynamic_cast<MenuItemSprite*>(buttonMenu->getChildByTag(tag)) : nullptr;
}

void MenuScene::initNewScene() {
    const float W = visibleSize.width, H = visibleSize.height;

    Sprite* bg = PopLayer::makePicture("bg_game_01.png");
    // Anchored at its top edge: on a screen of another height the picture keeps its upper part and
    // is cut or falls short at the bottom.
    bg->setAnchorPoint(Vec2(0.5f, 1.0f));
    bg->setPosition(W / 2, H);
    addChild(bg, -2);

    logo = PopLayer::makePicture("logo.png");
    logo->setPosition(W / 2, H * 0.6f);
    logo->setOpacity(0);
    addChild(logo, 1);
    logo->runAction(
        Sequence::create(FadeIn::create(0.8f), MoveTo::create(0.5f, Vec2(W / 2, H * 0.9f)),
                         RepeatForever::create(Sequence::create(MoveBy::create(1.8f, Vec2(0, 10)),
                                                                MoveBy::create(1.8f, Vec2(0, -10)), nullptr)),
                         nullptr));

    // Apart from the play button, all start on this one point, hidden by their zero scale, and
    // introStep sends them from here to their places.
    const Vec2 centre(W / 2, 590);
    btnPlay = makeButton("btn_play.png", kPlay, Vec2(W / 2 + 18, 560));
    btnTop = makeButton("btn_top.png", kTop, centre);
    btnAchievement = makeButton("btn_achievement.png", kAchievement, centre);
    btnShop = makeButton("btn_shop.png", kShop, centre);
    btnSetting = makeButton("btn_setting.png", kSetting, centre);
    btnActive = makeButton("btn_active.png", kActive, centre);
    buttonMenu = Menu::create({btnPlay, btnTop, btnAchievement, btnShop, btnSetting, btnActive});
    buttonMenu->setPosition(Vec2::ZERO);
    addChild(buttonMenu, 2, kButtonMenuTag);

    // The badge is a child of its button, so it moves and scales along with it. Its pulse runs
    // from the start, even while hidden, and showing it later only takes setVisible.
    auto badge = [](MenuItemSprite* on) {
        Sprite* b = PopLayer::makePicture("tip_new_main.png");
        const Size s = on->getContentSize();
        b->setPosition(s.width * 0.9f, s.height * 0.9f);
        b->setVisible(false);
        on->addChild(b, 1, kBadgeTag);
        b->runAction(
            RepeatForever::create(Sequence::create(ScaleTo::create(0.1f, 1.1f), ScaleTo::create(0.3f, 1.0f), nullptr)));
        return b;
    };
    topBadge = badge(btnTop);
    achievementBadge = badge(btnAchievement);
    // The leaderboard badge is polled every two seconds, as its reward can become available while
    // the menu is open. The achievement badge is instead refreshed once here and again at each
    // ACHIEVEMENT_CLOSE event.
    schedule(
        [this](float) {
            if (topBadge) topBadge->setVisible(Singleton<ConfigHelper>::GetInstance()->getCanCollectToptenReward());
        },
        2.0f, "top_badge");
    refreshAchievementBadge();
    achievementListener = getEventDispatcher()->addCustomEventListener(
        "ACHIEVEMENT_CLOSE", [this](EventCustom*) { refreshAchievementBadge(); }, this);

    // The tree grows out of the ground, then its branches and leaves pop.
    Sprite* trunk = PopLayer::makePicture("pic_wood01_main.png");
    trunk->setAnchorPoint(Vec2(0.5f, 0));
    // Starts half a screen too low and rises by the same amount: at a height of 1136 it goes from
    // -536 to 32.
    trunk->setPosition(W / 2, 32 - H / 2);
    addChild(trunk, 1);
    trunk->runAction(EaseSineOut::create(MoveBy::create(0.4f, Vec2(0, H / 2))));
    struct Branch {
        const char* image;
        Vec2 anchor, at, leaf;
        float delay;
    };
    // Each branch is anchored at its inner end, so growing from zero width makes the first spread
    // to the left and the second to the right. The delays let the trunk finish its 0.4 seconds
    // before the first one starts.
    const Branch branches[2] = {{"pic_wood02_main.png", Vec2(1, 0.5f), Vec2(W / 2 - 4, 220), Vec2(-30, 70), 0.4f},
                                {"pic_wood03_main.png", Vec2(0, 0.5f), Vec2(W / 2 + 4, 200), Vec2(160, 6), 0.6f}};
    for (const Branch& br : branches) {
        Sprite* branch = PopLayer::makePicture(br.image);
        branch->setAnchorPoint(br.anchor);
        branch->setPosition(br.at);
        branch->setScaleX(0);
        addChild(branch, 1);
        Sprite* leaf = PopLayer::makePicture("pic_leaf_main.png");
        leaf->setPosition(br.leaf);
        leaf->setScale(0);
        branch->addChild(leaf);
        // The leaf is started from a callback because it is a different node from the one running
        // the sequence; it pops once its branch has reached full size.
        branch->runAction(Sequence::create(
            DelayTime::create(br.delay), EaseBackIn::create(ScaleTo::create(0.4f, 1)),
            CallFunc::create([leaf] { leaf->runAction(EaseBackOut::create(ScaleTo::create(0.4f, 1))); }), nullptr));
    }

    // introStep runs at 0.4 s and its play button animation lasts 0.6 s, so the pulse begins at
    // 1.0 s, just when the button has reached full size. With the level selection open the button
    // is folded away and must not be scaled up again.
    runAction(Sequence::create(DelayTime::create(0.4f), CallFunc::create([this] { introStep(); }),
                               DelayTime::create(0.6f), CallFunc::create([this] {
                                   if (!levelLayer) startPlayPulse();
                               }),
                               nullptr));

    // Back from a paused game: straight to the level selection.
    if (save()->isPaused) btnClick(btnPlay);

    errorListener = getEventDispatcher()->addCustomEventListener(
        "EVT_RESPONSE_ST_NOT_OK", [this](EventCustom* e) { showErrorPopup(e); }, this);
}

// Restarts the pulse instead of adding one: the tag finds a running pulse, and two at once would
// both set the button's scale. Other actions on the button are left running.
void MenuScene::startPlayPulse() {
    constexpr int kPulseTag = 41;
    btnPlay->stopActionByTag(kPulseTag);
    Action* pulse =
        RepeatForever::create(Sequence::create(EaseSineIn::create(ScaleTo::create(1.0f, 1.05f)),
                                               EaseElasticOut::create(ScaleTo::create(1.6f, 1.0f)), nullptr));
    pulse->setTag(kPulseTag);
    btnPlay->runAction(pulse);
}

void MenuScene::refreshAchievementBadge() {
    if (achievementBadge) achievementBadge->setVisible(Singleton<ConfigHelper>::GetInstance()->getAchievementNew());
}

// Shown by introStep instead of the tutorial and announcement checks when there is no network.
// Those checks are not started when it closes, except for the tutorial step asked for by the OK
// button.
void MenuScene::showNoNetworkNotice() {
    const float W = visibleSize.width, H = visibleSize.height;
    PopLayer* panel = PopLayer::createWithSingleImg("bg_pop.png");
    if (!panel) return;
    ConfigHelper* config = Singleton<ConfigHelper>::GetInstance();
    const Color4B ink(64, 84, 108, 255);
    struct Line {
        const char* key;
        float size, dy;
    };
    // Offsets are from the screen's centre: the headline 20 above it, the smaller hint 40 below. A
    // label that can't be created is left out and the notice still appears.
    for (const Line& line : {Line{"tip_nonetwork", 36, 20}, Line{"tip_settingnickname", 24, -40}}) {
        if (Label* l = Label::createWithTTF(config->getTranslation(line.key), "changcheng.ttf", line.size)) {
            l->setTextColor(ink);
            l->setPosition(W / 2, H / 2 + line.dy);
            panel->addChild(l);
        }
    }
    Sprite* pressed = PopLayer::makePicture("btn_getjl_ok.png");
    pressed->setScale(0.98f);
    MenuItemSprite* ok = MenuItemSprite::create(PopLayer::makePicture("btn_getjl_ok.png"), pressed,
                                                PopLayer::makePicture("btn_getjl_ok.png"), [panel](Ref*) {
                                                    // The panel is captured as a plain pointer, which
                                                    // holds because the button lives inside that panel.
                                                    // For the same reason close comes last.
                                                    save()->saveInt(SaveId::kFirstRun, 1);
                                                    Singleton<TutorialHelper>::GetInstance()->checkTutorial(1);
                                                    panel->close();
                                                });
    ok->setPosition(W / 2, H / 2 - 100);
    Menu* m = Menu::create({ok});
    m->setPosition(Vec2::ZERO);
    panel->addChild(m, 10);
    addChild(panel, 10);
}

void MenuScene::introStep() {
    const float W = visibleSize.width;
    if (AppInformation::getInstance()->networkType == AppInformation::APP_NETWORK_NO) {
        showNoNetworkNotice();
    } else {
        TutorialHelper* tutorial = Singleton<TutorialHelper>::GetInstance();
        // Step 1 is asked about only when step 0 answers false, and announcements are looked for
        // only when both do, so they don't appear on top of a tutorial step.
        if (!tutorial->checkTutorial(0) && !tutorial->checkTutorial(1))
            schedule(schedule_selector(MenuScene::checkGonggao));
    }
    // Back from a paused game the level selection is already open: the buttons wait folded
    // at their places until it closes (btnBackClick unfolds them) instead of flying in
    // around it.
    const bool folded = levelLayer != nullptr;
    if (!folded)
        btnPlay->runAction(Spawn::create(EaseElasticOut::create(ScaleTo::create(0.6f, 1.0f)),
                                         EaseBackOut::create(RotateBy::create(0.6f, 360)), nullptr));
    audio()->playEffect(1015);

    struct Fly {
        MenuItemSprite* item;
        Vec2 to;
        float delay;
    };
    // Horizontal places follow the screen's width, heights are fixed. The start delays are
    // staggered; the last button starts at 0.25 s and is at full size at 0.85 s.
    const Fly flies[5] = {{btnAchievement, Vec2(W * 0.08f, 120), 0.0f},
                          {btnTop, Vec2(W * 0.08f, 260), 0.05f},
                          {btnActive, Vec2(W / 2, 920), 0.15f},
                          {btnSetting, Vec2(W * 0.9f, 120), 0.2f},
                          {btnShop, Vec2(W * 0.92f, 740), 0.25f}};
    for (const Fly& f : flies) {
        if (folded) {
            f.item->setPosition(f.to);
            continue;
        }
        // Growing and moving run together, but the move takes 0.5 s against 0.6 s, so a button
        // arrives just before it reaches full size.
        f.item->runAction(Sequence::create(DelayTime::create(f.delay),
                                           Spawn::create(EaseSineIn::create(ScaleTo::create(0.6f, 1.0f)),
                                                         EaseBackOut::create(MoveTo::create(0.5f, f.to)), nullptr),
                                           nullptr));
    }
}

void MenuScene::initBackground() {
    save()->isInPlay = false;
    PhysicsShapeCache::getInstance()->addShapesWithFile("newboxes.plist");
    world = std::make_unique<b2World>(b2Vec2(0, -6.0f));
    world->SetAllowSleeping(true);
    world->SetContinuousPhysics(true);
    // Box2D calls BeginContact on this object from inside Step, while the world is locked.
    world->SetContactListener(this);

    // The ground is a Ball of type 9, so contacts with it pass through the same checks as contacts
    // between pieces.
    ground = Ball::create(this, 9, Vec2(0, 0), 0);
    if (ground) addChild(ground, -1);

    contactCount = 0;
    fallOffset.Set(0, 0);
    landed = true;
    // The type is drawn one piece ahead: getNewBall uses this value and then draws the next.
    nextType = save()->getRandom(1, 7);

    Sprite* deco = PopLayer::makePicture("pic_decoration_main.png");
    deco->setAnchorPoint(Vec2(0.5f, 0));
    deco->setPosition(visibleSize.width / 2, 32);
    addChild(deco, 1);
}

// Creates one piece and makes it the driven one. Called by timer from update, outside Step,
// because Box2D can't create bodies while the world is locked.
void MenuScene::getNewBall(float) {
    unschedule(schedule_selector(MenuScene::getNewBall));
    // spawned counts pieces ever created and doesn't drop when one is removed, so the toy stops
    // for good after kMaxPieces.
    if (spawned >= kMaxPieces || !world) return;
    // Keeps 140 points clear of both sides: on a width of 640, x lies between 140 and 500.
    const int x = save()->getRandom(140, static_cast<int>(visibleSize.width - 140));
    const Vec2 at(static_cast<float>(x), visibleSize.height - 180);
    Ball* piece = Ball::create(this, nextType, at, save()->getRandom(0, 4));
    // If creation fails nothing is counted and the previous piece stays the newest; another
    // attempt needs another landing.
    if (piece) {
        addChild(piece, 0);
        pieces.push_back(piece);
        newest = piece;
        ++spawned;
        // Run figure for --report: how far the toy has come.
        Report::getInstance()->set("menu_pieces", Value(spawned));
    }
    nextType = save()->getRandom(1, 7);
}

void MenuScene::update(float dt) {
    if (!world) return;
    // Skipped while a landing is still waiting to be handled, which is the case on the very first
    // frame. The last two arguments are Box2D's velocity and position iterations.
    if (!landed) world->Step(dt, 8, 1);
    // A landing found by the Step just above is handled in the same frame. Clearing the flag lets
    // the world go on and makes each landing count once.
    if (!world->IsLocked() && landed) {
        audio()->playEffect(1001);
        landed = false;
        // Counted from the first landing: the newest piece touches down again and again in
        // a crowded pile, and re-arming the timer each time would hold the next piece back.
        if (spawned < kMaxPieces && !isScheduled(schedule_selector(MenuScene::getNewBall)))
            scheduleOnce(schedule_selector(MenuScene::getNewBall), 0.5f);
    }
    // Copy: a piece may leave the list while it updates.
    const std::vector<Ball*> now = pieces;
    for (Ball* b : now) b->update(dt);

    if (!newest) return;
    // The newest piece gets its velocity set anew every frame, so gravity can't speed it up: with
    // fallOffset at zero it sinks at a steady 2 units per second. This goes on after it lands,
    // until another piece takes its place.
    if (b2Body* body = newest->getBody(); body && body->GetType() != b2_staticBody) {
        const b2Vec2 v(fallOffset.x, fallOffset.y - 2.0f);
        body->SetLinearVelocity(v);
        if (v.LengthSquared() > 0) body->SetAwake(true);
    }
    if (newest->getPositionY() < 0) {
        // Fell out of the screen: take it apart; it leaves the list through erasePiece.
        Ball* gone = newest;
        // The local pointer is needed because erasePiece sets newest to null while the piece is
        // being taken apart.
        for (int i = 0; i < 4; ++i) gone->removeCube(i);
        gone->checkRemove();
    }
}

// Only drops the pointers kept here; it neither removes the node nor destroys the body. A ball
// that is not in the list is ignored.
void MenuScene::erasePiece(Ball* ball) {
    auto it = std::find(pieces.begin(), pieces.end(), ball);
    if (it != pieces.end()) pieces.erase(it);
    // The list never keeps a piece that is gone; until something lands again no piece is
    // driven and none is spawned.
    if (newest == ball) newest = nullptr;
}

// Only notes what happened: the world is locked during this call, so the next piece is left to
// update. Contacts among older pieces are ignored, otherwise a shifting pile would count as a
// landing.
void MenuScene::BeginContact(b2Contact* contact) {
    Ball* a = ballOf(contact->GetFixtureA()->GetBody());
    Ball* b = ballOf(contact->GetFixtureB()->GetBody());
    if (!a || !b || !newest) return;
    if (a != newest && b != newest) return;
    ++contactCount;
    // From its first contact on, the piece may turn and tip over like the others.
    if (b2Body* body = newest->getBody()) body->SetFixedRotation(false);
    // Touching a Ball of type -1 or 8 doesn't count as landing. The ground's type 9 does.
    const auto solid = [](Ball* p) { return p->getType() != -1 && p->getType() != 8; };
    if (solid(a) && solid(b) && contactCount > 0 && !landed) {
        contactCount = 0;
        landed = true;
    }
}

// Reacts to the change since the last sample, not to the tilt itself, so a device held still at an
// angle does nothing. The factor is 98.1 per g: the limits of 80 and 50 are passed by a jump of
// about 0.82 g sideways or 0.51 g along y.
void MenuScene::onAcceleration(Acceleration* acc, Event*) {
    if (!acc) return;
    const float dx = static_cast<float>((acc->x - prevX) * kG * 10.0);
    const float dy = static_cast<float>((acc->y - prevY) * kG * 10.0);
    // A change along z adds to the vertical push but can't trigger a shake on its own.
    const float dz = static_cast<float>((acc->z - prevZ) * kG * 10.0);
    lastImpulseX = dx;
    lastImpulseY = dy;
    if (!pieces.empty() && (std::fabs(dx) > 80.0f || std::fabs(dy) > 50.0f)) {
        for (Ball* p : pieces) {
            // Pushing the newest piece would be pointless, as update overwrites its velocity every
            // frame.
            if (p == newest) continue;
            b2Body* body = p->getBody();
            if (!body || body->GetType() != b2_dynamicBody) continue;
            // Settled pieces may be asleep, and Box2D would not move them until woken.
            body->SetAwake(true);
            body->ApplyLinearImpulse(b2Vec2(dx, dy + dz), body->GetPosition(), true);
        }
    }
    // Stored for every sample, shake or not; otherwise slow movements would add up and pass the
    // limits in the end.
    prevX = acc->x;
    prevY = acc->y;
    prevZ = acc->z;
}

// Desktop stand-in for the accelerometer: an arrow key tilts the device by 1 g on its axis
// while it is held (left/right: x, up/down: y); pressing and releasing are each a shake.
void MenuScene::tiltFromKey(EventKeyboard::KeyCode key, bool pressed) {
    using K = EventKeyboard::KeyCode;
    const double v = pressed ? 1.0 : 0.0;
    // Pressing left sets x to -1 and, from level, gives a change of -98.1, past the limit of 80;
    // releasing it gives +98.1, a shake the other way. Other keys return without sending a sample.
    switch (key) {
        case K::KEY_LEFT_ARROW:
        case K::KEY_DPAD_LEFT: keyTiltX = -v; break;
        case K::KEY_RIGHT_ARROW:
        case K::KEY_DPAD_RIGHT: keyTiltX = v; break;
        case K::KEY_UP_ARROW:
        case K::KEY_DPAD_UP: keyTiltY = v; break;
        case K::KEY_DOWN_ARROW:
        case K::KEY_DPAD_DOWN: keyTiltY = -v; break;
        default: return;
    }
    Acceleration sample;
    sample.x = keyTiltX;
    sample.y = keyTiltY;
    // Repeats the last z, so a key never causes a change along that axis.
    sample.z = prevZ;
    onAcceleration(&sample, nullptr);
}

void MenuScene::onKeyPressed(EventKeyboard::KeyCode key, Event*) { tiltFromKey(key, true); }

void MenuScene::onKeyReleased(EventKeyboard::KeyCode key, Event*) {
    using K = EventKeyboard::KeyCode;
    // The exit prompt opens on release; pressing these keys does nothing, since tiltFromKey
    // ignores them.
    if (key == K::KEY_BACK || key == K::KEY_ESCAPE) {
        AudioHelper::showExit();
        return;
    }
    tiltFromKey(key, false);
}

// Handles every menu button by its tag. initNewScene also calls it directly with the play button,
// so that path plays the same sounds and opens the level selection exactly as a tap would.
void MenuScene::btnClick(Ref* sender) {
    auto* item = dynamic_cast<MenuItemSprite*>(sender);
    if (!item) return;
    audio()->playEffect(1000);
    // Quietly does nothing when the factory is unset or returns null. With lift the panel is
    // placed 20 points higher than the factory put it.
    auto open = [this](const PanelFactory& factory, bool lift) {
        if (!factory) return;
        Node* panel = factory();
        if (!panel) return;
        if (lift) panel->setPositionY(panel->getPositionY() + 20);
        addChild(panel, 10);
    };
    switch (item->getTag()) {
        case kPlay:
            showLevel();
            audio()->playEffect(1016);
            // The buttons fold away only while a level selection exists and has not reached full
            // width.
            if (levelLayer && levelLayer->getScaleX() < 1.0f) {
                // The play button's pulse would fight the shrink; it starts again on the way back.
                btnPlay->stopAllActions();
                for (MenuItemSprite* b : {btnPlay, btnTop, btnAchievement, btnShop, btnActive})
                    b->runAction(ScaleTo::create(0.2f, 0));
                btnSetting->setVisible(false);
            }
            break;
        case kTop:
            open(leaderboardFactory, true);
            // The ranks are requested only when there is a leaderboard to show them, and after the
            // panel has been opened.
            if (leaderboardFactory) LuaBridge::getInstance()->callFunc("logic.Rank", "getAllRank");
            break;
        case kShop:
            if (ShopLayer* shop = ShopLayer::create()) addChild(shop, 10);
            break;
        case kSetting: open(settingFactory, false); break;
        case kAchievement: open(achievementFactory, true); break;
        case kActive: open(announcementFactory, false); break;
        default: break;
    }
}

void MenuScene::showLevel() {
    if (levelLayer) return;  // one level selection at a time
    LevelLayer* layer = LevelLayer::create();
    if (!layer) return;
    // Remembered before it is added and filled: this pointer also tells introStep to keep the
    // buttons folded and stops the pulse from starting.
    levelLayer = layer;
    addChild(layer, 10, kLevelLayerTag);
    layer->showLevels();
}

// Undoes what the play branch of btnClick did. The pulse waits 0.2 s for the play button to be
// back at full size, since both actions set its scale.
void MenuScene::btnBackClick(Ref*) {
    for (MenuItemSprite* b : {btnPlay, btnTop, btnAchievement, btnShop, btnActive})
        b->runAction(ScaleTo::create(0.2f, 1.0f));
    btnSetting->setVisible(true);
    btnPlay->runAction(
        Sequence::create(DelayTime::create(0.2f), CallFunc::create([this] { startPlayPulse(); }), nullptr));
}

// Scheduled without an interval, so it runs every frame. When gonggaoCheck is set this function
// leaves the schedule in place, and it is then called again each frame until something unschedules
// it.
void MenuScene::checkGonggao(float) {
    if (gonggaoCheck) {
        gonggaoCheck(this);
        return;
    }
    // No announcements in this build: go on to the sign-in check at once.
    unschedule(schedule_selector(MenuScene::checkGonggao));
    checkSignin(0);
}

// Opens the sign-in calendar when the scripts' answer holds an object d with a whole number count,
// the last sign-in was not today, tutorial entry 3 is above zero and a factory is set. An answer
// of any other form opens nothing.
void MenuScene::checkSignin(float) {
    Json::Value answer;
    if (parseObject(LuaBridge::getInstance()->callFunc("logic.Player", "getSignData"), &answer)) {
        const Json::Value d = answer["d"];
        if (d.isObject() && d["count"].isIntegral()) {
            const Json::Value lt = d["last_time"];
            // A missing or non-numeric last_time counts as 0.
            const time_t last = lt.isNumeric() ? static_cast<time_t>(lt.asDouble()) : 0;
            const bool signedToday = SaveHelper::wasToday(last);  // a last time of 0: never signed
            if (!signedToday && save()->loadInt(SaveId::kTutorialBase + 3) > 0 && signinFactory)
                if (Node* panel = signinFactory()) addChild(panel, 10);
        }
    }
    // Makes this a one-time check when it was scheduled; called directly from checkGonggao there
    // is nothing to unschedule.
    unschedule(schedule_selector(MenuScene::checkSignin));
}

// Turns a failed request into a popup, but only while the waiting overlay is on the running scene:
// a failure nobody is waiting for stays silent.
void MenuScene::showErrorPopup(EventCustom* event) {
    Scene* running = Director::getInstance()->getRunningScene();
    if (!running || !running->getChildByTag(TutorialHelper::kWaitingTag)) return;
    const char* payload = event ? static_cast<const char*>(event->getUserData()) : nullptr;
    Json::Value answer;
    // A missing or unreadable payload becomes an empty object, so the lookup of msg below still
    // works and the popup still appears with its button.
    if (!parseObject(payload ? payload : "", &answer)) answer = Json::Value(Json::objectValue);
    const float W = visibleSize.width, H = visibleSize.height;
    if (PopLayer* panel = PopLayer::createWithSingleImg("bg_pop.png")) {
        panel->addExitButton("btn_getjl_ok.png", "btn_getjl_ok.png", Vec2(W / 2, H / 2 - 80));
        // The scripts send a key of the text table (shown in the player's language) or, from a
        // server, a text of its own (shown as it is).
        std::string msg = answer["msg"].isString() ? answer["msg"].asString() : "";
        // No translation means the message was not a key of the table, and the original text is
        // kept.
        if (const std::string translated = Singleton<ConfigHelper>::GetInstance()->getTranslation(msg);
            !translated.empty())
            msg = translated;
        if (Label* l = Label::createWithTTF(msg, "changcheng.ttf", 32)) {
            l->setTextColor(Color4B(57, 57, 57, 255));
            l->setMaxLineWidth(560);  // longer texts wrap inside the popup
            l->setAlignment(TextHAlignment::CENTER);
            l->setPosition(W / 2, H / 2);
            panel->addChild(l, 10);
        }
        // Added to the running scene rather than to this layer, at a z order high enough to cover
        // the menu's panels, which sit at 10.
        running->addChild(panel, 10000);
    }
    // Done even when the popup could not be created; otherwise the overlay would stay on the
    // screen after the request had failed.
    running->removeChildByTag(TutorialHelper::kWaitingTag, true);
}
