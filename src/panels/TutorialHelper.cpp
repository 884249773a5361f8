/*
 * Runs the first-play tutorial: step 0 is a nickname dialog on the menu scene, steps 1 to 9 are
 * overlays with a speaking character. checkTutorial is the gate: it tests the skip flags and the
 * step's save record, then showTutorial builds the step. Steps 0 and 6 to 8 open their successor
 * themselves, steps 1 and 2 press the menu's own buttons, and the play scene asks for steps
 * through the hooks set by installPlayHooks. The dialog sends the name to the scripts and then
 * waits for an answer event or a timeout. Dialog and overlays are found again by tag, not kept in
 * members.
 */
#include "panels/TutorialHelper.h"

#include <json/json.h>

#include <algorithm>
#include <cmath>

#include "bridge/LuaBridge.h"
#include "config/ConfigHelper.h"
#include "engine/actions/Actions.h"
#include "engine/base/Value.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListener.h"
#include "engine/core/Layer.h"
#include "engine/core/Scene.h"
#include "engine/core/Touch.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/ClippingNode.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/Sprite.h"
#include "engine/ui/EditBox.h"
#include "framework/AppInformation.h"
#include "panels/LevelLayer.h"
#include "panels/MenuScene.h"
#include "panels/PopLayer.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/HelloWorld.h"

using namespace engine;

namespace {

SaveHelper* save() { return Singleton<SaveHelper>::GetInstance(); }

// Pictures of one overlay step. The window name is loaded for steps 1 to 5 only; steps 6 to 9 have
// no window and take a touch anywhere.
struct StepLook {
    const char* window;
    const char* character;
    const char* text;
    // Also decides the side: true puts the stand against the right edge, false against the left.
    bool mirrored;
};

// Index = step - 1.
const StepLook kSteps[9] = {
    {"pic_write_01.png", "greenman_left.png", "pic_font_1_jc.png", true},
    {"pic_write_01.png", "greenman_left.png", "pic_font_2_jc.png", true},
    {"pic_write_03.png", "perpman.png", "pic_font_3_jc.png", true},
    {"pic_write_03.png", "yellowman.png", "pic_font_4_jc.png", true},
    {"pic_write_03.png", "yellowman.png", "pic_font_5_jc.png", true},
    {"pic_write_01.png", "greenman_right.png", "pic_font_6_1_jc.png", true},
    {"pic_write_01.png", "greenman_left.png", "pic_font_6_2_jc.png", false},
    {"pic_write_01.png", "greenman_right.png", "pic_font_6_3_jc.png", true},
    {"pic_write_01.png", "greenman_left.png", "pic_font_6_4_jc.png", false},
};

// Both events end in onNameAnswer, which tells them apart by the "s" field of the payload and not
// by the event name.
constexpr const char* kNameOk = "EVT_PLAYER_SET_NAME_OK";
// A refused nickname, or no server to ask: {"s": "<failure text key>"}.
constexpr const char* kNameFailed = "EVT_PLAYER_SET_NAME_FAILED";
constexpr int kWindowTag = 20;  // the window picture (stencil), reached through the clipper
constexpr int kClipperTag = 21;

// Returns null when the label cannot be created, so callers test the result before placing it.
Label* text(const std::string& s, float size, const Color4B& colour) {
    Label* l = Label::createWithTTF(s, "changcheng.ttf", size);
    if (l) l->setTextColor(colour);
    return l;
}

// Each state gets a sprite of its own because a node can have only one parent. The pressed one is
// shrunk to 98 percent as feedback.
MenuItemSprite* button(const std::string& image, const ccMenuCallback& cb) {
    Sprite* normal = PopLayer::makePicture(image);
    Sprite* pressed = PopLayer::makePicture(image);
    pressed->setScale(0.98f);
    Sprite* disabled = PopLayer::makePicture(image);
    return MenuItemSprite::create(normal, pressed, disabled, cb);
}

// The exact comparison works because 1.5 has an exact float form: 720 x 1080 gives 1.5, while 720
// x 1280 gives about 1.78. The width test keeps a zero size from being divided by.
bool ratioIsOneAndHalf(const Size& win) { return win.width > 0 && win.height / win.width == 1.5f; }

// Screens shorter than the 1280 points the play field is laid out for, other than 2:3.
bool shortScreen(const Size& win) { return win.height < 1280 && !ratioIsOneAndHalf(win); }

constexpr float kBubbleGap = 16;  // between the bubble and a window it would cover

// May be null, so callers test it before use.
MenuScene* menu() { return save()->getMenu(); }

}  // namespace

// The default is set first and the configured value second, so a malformed setting, which
// setSkipSequence ignores, leaves the default in force.
TutorialHelper::TutorialHelper() {
    _win = Director::getInstance()->getWinSize();
    setSkipSequence(kDefaultSkipSequence);
    const std::string setting = AppInformation::getInstance()->getValue("tutorial_skip_sequence");
    if (!setting.empty()) setSkipSequence(setting);
}

// Expects exactly six characters, 0 for a touch in the upper zone and 1 for the lower. The result
// is built in a local vector, so a bad character halfway through leaves the previous sequence
// untouched.
void TutorialHelper::setSkipSequence(const std::string& marks) {
    if (marks.size() != 6) return;
    std::vector<int> seq;
    for (char c : marks) {
        if (c != '0' && c != '1') return;
        seq.push_back(c - '0');
    }
    _sequence = seq;
    // Marks already collected were matched against the old sequence and mean nothing for the new
    // one.
    _marks.clear();
}

// A record of 0 means the step is still due. Nothing is written here, so a step broken off before
// its record is saved is offered again. True means the step was asked for; the builders can still
// return early when their parent node is missing.
bool TutorialHelper::checkTutorial(int n) {
    if (_skip || HelloWorld::isTutorialSkipped()) return false;
    if (n < 0 || n > 9) return false;
    if (save()->loadInt(SaveId::kTutorialBase + n) != 0) return false;
    showTutorial(n);
    return true;
}

// Builds the step without looking at records or skip flags; that is checkTutorial's part.
void TutorialHelper::showTutorial(int n) {
    // The design size may have changed since the singleton was made (a new host).
    _win = Director::getInstance()->getWinSize();
    if (n == 0)
        showNameDialog();
    else if (n >= 1 && n <= 9)
        showOverlay(n);
}

// Passing false only clears the flag. Records written by an earlier true stay at 1, so those steps
// do not come back.
void TutorialHelper::setSkipTutorial(bool skip) {
    _skip = skip;
    if (!skip) return;
    for (int n = 0; n <= 9; ++n) save()->saveInt(SaveId::kTutorialBase + n, 1);
}

// showOverlay, getInTutorial and removeTutorial must agree on where the play overlays hang, so all
// three ask here. The choice depends on _win, which showTutorial refreshes before building. The
// result may be null.
Node* TutorialHelper::overlayParent() const {
    if (ratioIsOneAndHalf(_win)) return Director::getInstance()->getRunningScene();
    return save()->getGame();
}

// Covers steps 3 to 9 only, since the overlays of steps 1 and 2 hang on the menu without this tag.
// It stays true while a tagged overlay is still playing its exit.
bool TutorialHelper::getInTutorial() {
    Node* parent = overlayParent();
    return parent && parent->getChildByTag(kOverlayTag);
}

// Takes the current overlay away at once, without the exit animation. One that has lost its tag to
// a successor is not found here and removes itself when its exit ends.
void TutorialHelper::removeTutorial() {
    Node* parent = overlayParent();
    if (parent) parent->removeChildByTag(kOverlayTag, true);
}

// The hooks are static members of HelloWorld and the lambdas look the singleton up at call time,
// so they are not tied to one play scene object.
void TutorialHelper::installPlayHooks() {
    HelloWorld::checkTutorialHook = [](HelloWorld* game, int n) {
        const bool shown = Singleton<TutorialHelper>::GetInstance()->checkTutorial(n);
        // The first piece waits under the rotate hint until the player touches it.
        if (shown && n == 3 && game) game->unscheduleUpdate();
        return shown;
    };
    HelloWorld::removeTutorialHook = [](HelloWorld*) { Singleton<TutorialHelper>::GetInstance()->removeTutorial(); };
}

Node* TutorialHelper::dialog() const {
    MenuScene* m = menu();
    return m ? m->getChildByTag(kDialogTag) : nullptr;
}

// Only the dialog's own listener goes: other panels may listen for the same answers. The
// listeners are bound to the dialog, so they also stop when it goes by any other way; held
// retained here, the pointers stay safe to compare after that.
void TutorialHelper::removeNameListeners() {
    // Loops over the addresses of the two members so that each can be reset to null. The null test
    // makes repeated calls harmless, which matters because several paths out of the dialog call
    // this.
    for (EventListenerCustom** l : {&_nameListener, &_nameFailedListener}) {
        if (!*l) continue;
        // Unregister before releasing: the reference held here may be the last one once the
        // dispatcher has let go.
        Director::getInstance()->getEventDispatcher()->removeEventListener(*l);
        (*l)->release();
        *l = nullptr;
    }
}

// ---------------------------------------------------------------- step 0: nickname

void TutorialHelper::showNameDialog() {
    MenuScene* m = menu();
    if (!m) return;
    m->removeChildByTag(kDialogTag, true);  // never two dialogs
    const float W = _win.width, H = _win.height;
    PopLayer* panel = PopLayer::createWithSingleImg("bg_pop.png");
    if (!panel) return;
    m->addChild(panel, 10, kDialogTag);

    Sprite* title = PopLayer::makePicture("tip_makename.png");
    title->setPosition(W / 2, H / 2 + 30);
    panel->addChild(title);

    // This sprite is not added to the panel; it only supplies the size for the edit box, which
    // draws the same picture itself.
    Sprite* fieldBg = PopLayer::makePicture("bg_dhm_setting.png");
    EditBox* box = EditBox::create(fieldBg->getContentSize(), "bg_dhm_setting.png");
    if (box) {
        box->setPosition(Vec2(0.34f * W, H / 2 - 50));
        box->setFont("changcheng.ttf", 25);
        box->setFontColor(Color3B::WHITE);
        box->setPlaceHolder("");
        box->setPlaceholderFontColor(Color3B::WHITE);
        box->setMaxLength(16);
        box->setReturnType(EditBox::KeyboardReturnType::DONE);
        box->setTag(kEditBoxTag);
        panel->addChild(box);
    }

    // The dialog removed above may have left its listeners in the members. They must be released
    // before the pointers are overwritten, or the retained references would leak.
    removeNameListeners();
    _nameListener = panel->getEventDispatcher()->addCustomEventListener(
        kNameOk, [this](EventCustom* e) { onNameAnswer(e); }, panel);
    _nameListener->retain();
    _nameFailedListener = panel->getEventDispatcher()->addCustomEventListener(
        kNameFailed, [this](EventCustom* e) { onNameAnswer(e); }, panel);
    _nameFailedListener->retain();

    // Putting the name off counts as finishing step 0: its record is set, so the dialog is not
    // offered again, and step 1 follows directly.
    MenuItemSprite* later = button("btn_renamelater.png", [this](Ref*) {
        if (auto* p = dynamic_cast<PopLayer*>(dialog())) p->close();
        removeNameListeners();
        save()->saveInt(SaveId::kTutorialBase + 0, 1);
        checkTutorial(1);
    });
    later->setPosition(0.82f * W, H / 2 + 170);
    later->setVisible(false);
    later->setTag(kLaterButtonTag);
    MenuItemSprite* make = button("btn_makename.png", [this](Ref*) { submitName(); });
    make->setPosition(0.8f * W, H / 2 - 50);
    Menu* buttons = Menu::create({later, make});
    buttons->setPosition(Vec2::ZERO);
    // nameTimeout reaches the hidden button by going from the dialog to tag 1 and then to
    // kLaterButtonTag, so these tags must change together.
    buttons->setTag(1);
    panel->addChild(buttons, 10);

    auto* touches = EventListenerTouchOneByOne::create();
    touches->setSwallowTouches(true);
    // Returning true claims the touch, and swallowing keeps it from the menu below. On the way it
    // is offered to feedGesture.
    touches->onTouchBegan = [this](Touch* t, Event*) {
        feedGesture(t);
        return true;
    };
    panel->getEventDispatcher()->addEventListenerWithSceneGraphPriority(touches, panel);
}

// Shows a waiting layer on the running scene, then hands the name to the scripts. The layer is put
// up before the call so that an answer arriving during the call already finds it to remove.
void TutorialHelper::submitName() {
    Scene* running = Director::getInstance()->getRunningScene();
    Node* d = dialog();
    if (!running || !d) return;
    const float W = _win.width, H = _win.height;
    // A second press replaces the earlier waiting layer and with it the earlier timer.
    running->removeChildByTag(kWaitingTag, true);
    PopLayer* waiting = PopLayer::create();
    running->addChild(waiting, 10, kWaitingTag);
    if (Armature* spinner = Armature::create("ef_loadingdata")) {
        spinner->setPosition(W / 2, H / 2);
        spinner->getAnimation()->playWithIndex(0);
        waiting->addChild(spinner);
    }
    // The timer runs as an action of the waiting layer, so removing the layer when an answer comes
    // also cancels the timeout.
    waiting->runAction(
        Sequence::create(DelayTime::create(kNameTimeout), CallFunc::create([this] { nameTimeout(); }), nullptr));
    std::string name;
    // An empty field is sent as an empty string; no check of the name is made on this side.
    if (auto* box = dynamic_cast<EditBox*>(d->getChildByTag(kEditBoxTag))) name = box->getText();
    LuaBridge::getInstance()->callFunc("logic.Player", "setName", {engine::Value(name)});
}

// The dialog and its two listeners stay, so an answer that comes after the timeout is still
// handled by onNameAnswer.
void TutorialHelper::nameTimeout() {
    Scene* running = Director::getInstance()->getRunningScene();
    if (!running) return;
    running->removeChildByTag(kWaitingTag, true);
    const float W = _win.width, H = _win.height;
    ConfigHelper* config = Singleton<ConfigHelper>::GetInstance();
    PopLayer* panel = PopLayer::createWithSingleImg("bg_pop.png");
    if (!panel) return;
    const Color4B ink(64, 84, 108, 255);
    if (Label* l = text(config->getTranslation("tip_timeout"), 36, ink)) {
        l->setPosition(W / 2, H / 2 + 20);
        panel->addChild(l);
    }
    if (Label* l = text(config->getTranslation("tip_settingnickname"), 24, ink)) {
        l->setPosition(W / 2, H / 2 - 40);
        panel->addChild(l);
    }
    MenuItemSprite* ok = button("btn_getjl_ok.png", [this, panel](Ref*) {
        panel->close();
        // Naming can be put off only once a request has timed out.
        if (Node* d = dialog())
            if (auto* buttons = d->getChildByTag(1))
                if (Node* later = buttons->getChildByTag(kLaterButtonTag)) later->setVisible(true);
    });
    ok->setPosition(W / 2, H / 2 - 100);
    Menu* m = Menu::create({ok});
    m->setPosition(Vec2::ZERO);
    panel->addChild(m, 10);
    running->addChild(panel, 20);
}

// Handles both answers. Success records step 0, closes the dialog and moves on to step 1; anything
// else shows a message and leaves the dialog and its listeners in place.
void TutorialHelper::onNameAnswer(EventCustom* event) {
    Node* d = dialog();
    if (d)
        if (Node* box = d->getChildByTag(kEditBoxTag)) box->stopAllActions();
    Json::Value answer;
    {
        const char* payload = event ? static_cast<const char*>(event->getUserData()) : nullptr;
        Json::CharReaderBuilder b;
        std::string errs;
        const std::string textIn = payload ? payload : "";
        std::unique_ptr<Json::CharReader> reader(b.newCharReader());
        // A missing payload, broken JSON or a value that is not an object all become an empty
        // object. The lookup of "s" below needs an object, and the empty one gives an empty
        // status, which takes the failure path.
        if (!reader->parse(textIn.data(), textIn.data() + textIn.size(), &answer, &errs) || !answer.isObject())
            answer = Json::Value(Json::objectValue);
    }
    Scene* running = Director::getInstance()->getRunningScene();
    const Json::Value s = answer["s"];
    const std::string status = s.isString() ? s.asString() : "";
    if (status != "OK") {
        if (running) running->removeChildByTag(kWaitingTag, true);
        if (!running) return;
        const float W = _win.width, H = _win.height;
        PopLayer* panel = PopLayer::createWithSingleImg("bg_pop.png");
        if (!panel) return;
        panel->addExitButton("btn_getjl_ok.png", "btn_getjl_ok.png", Vec2(W / 2, H / 2 - 80));
        if (Label* l =
                text(Singleton<ConfigHelper>::GetInstance()->getTranslation(status), 32, Color4B(57, 57, 57, 255))) {
            l->setPosition(W / 2, H / 2);
            panel->addChild(l, 10);
        }
        running->addChild(panel, 10);
        return;  // the dialog stays open for another try
    }
    // Dropped before the dialog closes, so a further answer cannot run the success path twice.
    removeNameListeners();
    save()->saveInt(SaveId::kTutorialBase + 0, 1);
    if (auto* p = dynamic_cast<PopLayer*>(d)) p->close();
    if (running) running->removeChildByTag(kWaitingTag, true);
    checkTutorial(1);
}

// Collects touches in the upper and lower zones; six that match the sequence mark every step as
// done. _marks holds a matching prefix of _sequence between calls.
void TutorialHelper::feedGesture(Touch* touch) {
    if (_sequence.size() != 6) return;
    // The zones are fractions of the screen height, measured from the top.
    const float fromTop = _win.height - Director::getInstance()->convertToGL(touch->getLocationInView()).y;
    // On a screen 1280 high the upper zone ends 384 points from the top and the lower one starts
    // at 896. A touch between them is ignored and does not reset the progress.
    if (fromTop < 0.3f * _win.height)
        _marks.push_back(0);
    else if (fromTop > 0.7f * _win.height)
        _marks.push_back(1);
    else
        return;
    const size_t i = _marks.size() - 1;
    // One wrong touch discards everything, itself included: it is not taken as the first mark of a
    // new attempt.
    if (_marks[i] != _sequence[i]) {
        _marks.clear();
        return;
    }
    if (_marks.size() < 6) return;
    _marks.clear();
    for (int n = 0; n <= 9; ++n) save()->saveInt(SaveId::kTutorialBase + n, 1);
    removeNameListeners();
    if (MenuScene* m = menu()) {
        // Deferred: this runs inside the dialog's own touch callback.
        m->removeChildByTag(kDialogTag, true);
        if (Node* buttons = m->getButtonMenu())
            if (auto* asMenu = dynamic_cast<Menu*>(buttons)) asMenu->setEnabled(true);
    }
}

// ---------------------------------------------------------------- steps 1 to 9

void TutorialHelper::showOverlay(int n) {
    // n must be 1 to 9, which showTutorial ensures; any other value would index outside the table.
    const StepLook& look = kSteps[n - 1];
    const float W = _win.width, H = _win.height;
    const bool tall15 = ratioIsOneAndHalf(_win);

    Node* parent = nullptr;
    if (n <= 2)
        parent = menu();
    else
        parent = overlayParent();
    if (!parent) return;

    PopLayer* overlay = PopLayer::create();
    if (!overlay) return;
    // The name doubles as the overlay's state: it becomes "leaving" once the step is over, and
    // overlayTouchBegan tests for that.
    overlay->setName("step" + std::to_string(n));
    // The layer's own dimmer would darken the window too, and its own listener would compete with
    // the one added at the end, so both go.
    overlay->removeChildByTag(PopLayer::kDimmerTag, true);
    if (overlay->getTouchListener()) overlay->getEventDispatcher()->removeEventListener(overlay->getTouchListener());

    if (n <= 2) {
        parent->addChild(overlay, 100);
    } else {
        // At most one overlay of the play scene is current; a leaving one loses its tag.
        if (Node* old = parent->getChildByTag(kOverlayTag)) old->setTag(Node::INVALID_TAG);
        parent->addChild(overlay, 100, kOverlayTag);
    }

    // The window: dimmed everywhere except where the window picture is opaque.
    Rect windowRect;
    if (n <= 5) {
        Sprite* window = PopLayer::makePicture(look.window);
        window->setTag(kWindowTag);
        // Step 2's height of 260 is replaced just below; at height 1280 and a fit scale of 1 the
        // formula gives 640 - 380 = 260 again. Steps 3 to 5 are measured from the top edge.
        Vec2 at = n == 1 ? Vec2(W / 2, 560) : n == 2 ? Vec2(W / 2, 260) : Vec2(W / 2, H - 660);
        float scale = n == 2 ? 0.5f : 1.0f;
        // Step 2's window stands 40 points under the centre of the start button, which moves
        // with the level selection's centre (and its scale) on screens of other heights.
        if (n == 2) at.y = H / 2 - (340 + 40) * PopLayer::fitScale();
        if (tall15 && n == 2) at.y -= 40;
        // On 720 x 1080 this gives 1080 - 660 + 120 = 540 as the window's centre.
        if (tall15 && n >= 3) {
            at.y += 120;
            scale = 0.8f;
        } else if (shortScreen(_win) && n >= 3) {
            // Shorter still (3:4): a smaller window a little higher leaves room for the stand
            // and the bubble.
            at.y += 120;
            scale = 0.65f;
        }
        window->setPosition(at);
        window->setScale(scale);
        // Taken after position and scale are final, because the bubble is placed against this
        // rectangle. Steps 6 to 9 leave it unset and do not read it.
        windowRect = window->getBoundingBox();
        // The window is the clipper's stencil and not its child, so the touch handler fetches it
        // with getStencil.
        ClippingNode* clip = ClippingNode::create(window);
        clip->setInverted(true);
        clip->setAlphaThreshold(0);
        clip->setTag(kClipperTag);
        clip->addChild(LayerColor::create(Color4B(0, 0, 0, 128)));
        overlay->addChild(clip);
    }

    float lift = 0;
    if (tall15 && n == 2) lift = -40;
    if (tall15 && n >= 3) lift = 160;

    // The stand slides in from below, the character on it. The bubble's tail points down
    // and to the right when the bubble is mirrored, down and to the left otherwise, so the
    // character stands on the right for mirrored steps and on the left for the others.
    Sprite* stand = PopLayer::makePicture("pic_ground_jc.png");
    stand->setAnchorPoint(Vec2(1, 0.5f));
    // The anchor is on the right edge, so an x equal to the stand's own width puts its left edge
    // at 0.
    const float standRight = look.mirrored ? W : stand->getContentSize().width;
    // Starts half a screen below its resting place, and the move that follows adds exactly that
    // half back. With height 1280 and no lift it goes from -600 to 40; start and move must be
    // changed together.
    stand->setPosition(standRight, 40 - H / 2 + lift);
    overlay->addChild(stand, 1);
    if (n == 1) {
        stand->runAction(EaseBackOut::create(MoveBy::create(0.6f, Vec2(0, H / 2))));
    } else {
        stand->runAction(EaseBackOut::create(EaseBackOut::create(MoveBy::create(0.8f, Vec2(0, H / 2)))));
    }

    Sprite* character = PopLayer::makePicture(look.character);
    character->setAnchorPoint(Vec2(0.5f, 0));
    character->setPosition(130, stand->getContentSize().height);
    stand->addChild(character);
    character->runAction(Sequence::create(DelayTime::create(n == 1 ? 0.4f : 0.8f), RotateTo::create(0.1f, 355),
                                          EaseElasticOut::create(RotateTo::create(0.6f, 0)), nullptr));

    if (n == 4 || n == 5) {
        Sprite* hand = PopLayer::makePicture(n == 4 ? "blueman_toleft.png" : "blueman_todown.png");
        hand->setAnchorPoint(Vec2(0.5f, 0));
        hand->setPosition(130, stand->getContentSize().height + character->getContentSize().height - 30);
        hand->setScale(0);
        stand->addChild(hand);
        hand->runAction(
            Sequence::create(DelayTime::create(0.6f), EaseBackOut::create(ScaleTo::create(0.2f, 1)), nullptr));
    }
    float goTop = 0;  // top of the "touch to continue" tip (steps 6 to 9)
    if (n >= 6) {
        Sprite* go = PopLayer::makePicture("tip_clicktogo_jc.png");
        go->setPosition(W / 2, 0.1f * H);
        overlay->addChild(go, 10);
        goTop = go->getBoundingBox().getMaxY();
    }

    // The bubble stands beside the character, above the stand's final place, and never over
    // the window: when the window is in the way it goes just above it.
    Sprite* bubble = PopLayer::makePicture("pop_jc.png");
    // Where the stand's top will be after the slide, not where it is now. A stand 100 points high
    // with no lift gives 40 + 50 = 90.
    const float standTop = 40 + lift + stand->getContentSize().height / 2;
    const Size bs = bubble->getContentSize();
    if (n == 1) {
        bubble->setPosition(W / 2, 340);
    } else {
        // Above the stand, and above the "touch to continue" tip, tail included.
        Vec2 at(look.mirrored ? W / 2 - 40 : W / 2 + 40, std::max(standTop + 60, goTop + kBubbleGap) + bs.height / 2);
        // Uses the full content size, since the bubble is about to be scaled to 0 and its bounding
        // box would then be empty.
        const Rect r(at.x - bs.width / 2, at.y - bs.height / 2, bs.width, bs.height);
        // With a window top at 800 and a bubble 200 high, the centre goes to 916 and the lower
        // edge to 816, one gap above the window.
        if (n <= 5 && r.intersectsRect(windowRect)) at.y = windowRect.getMaxY() + kBubbleGap + bs.height / 2;
        bubble->setPosition(at);
    }
    // The bubble ends at a horizontal scale of -1 when mirrored. Its words get the same factor,
    // and the two cancel out, so the text reads the right way round.
    const float sx = look.mirrored ? -1.0f : 1.0f;
    bubble->setScale(0);
    overlay->addChild(bubble, 1);
    Sprite* words = PopLayer::makePicture(look.text);
    words->setScaleX(sx);
    // Centred on the bubble's body, above its tail.
    words->setPosition(bubble->getContentSize().width / 2, bubble->getContentSize().height / 2 + 14);
    bubble->addChild(words);
    bubble->runAction(
        Sequence::create(DelayTime::create(0.6f), EaseBackOut::create(ScaleTo::create(0.2f, sx, 1)), nullptr));

    auto* touches = EventListenerTouchOneByOne::create();
    touches->setSwallowTouches(true);
    touches->onTouchBegan = [this, overlay, n](Touch* t, Event* e) { return overlayTouchBegan(overlay, n, t, e); };
    // The overlay swallows the touch, so the play scene would not see the rest of it. In these two
    // steps the player really steers, so moves and ends are passed on, and a cancel counts as an
    // end.
    if (n == 4 || n == 5) {
        touches->onTouchMoved = [](Touch* t, Event* e) {
            if (HelloWorld* g = save()->getGame()) g->TouchMoved(t, e);
        };
        touches->onTouchEnded = [](Touch* t, Event* e) {
            if (HelloWorld* g = save()->getGame()) g->TouchEnded(t, e);
        };
        touches->onTouchCancelled = touches->onTouchEnded;
    }
    overlay->getEventDispatcher()->addEventListenerWithSceneGraphPriority(touches, overlay);
    // Kept on the overlay so that the touch handler can find the two nodes it has to animate out.
    overlay->setUserData(bubble);
    overlay->setUserObject(stand);
}

// The bubble's action drives the removal: 0.2 seconds of shrinking plus 0.2 of waiting end
// together with the stand's 0.4 second slide. A shorter wait would cut the slide off.
void TutorialHelper::overlayLeave(PopLayer* overlay, Node* bubble, Node* stand) {
    if (bubble)
        bubble->runAction(Sequence::create(ScaleTo::create(0.2f, 0), DelayTime::create(0.2f),
                                           CallFunc::create([overlay] { overlay->removeFromParent(); }), nullptr));
    else
        overlay->removeFromParent();
    if (stand) stand->runAction(MoveBy::create(0.4f, Vec2(0, -_win.height / 2)));
}

// Returns true on every path, so the overlay claims each touch it is offered, even one that misses
// the window.
bool TutorialHelper::overlayTouchBegan(PopLayer* overlay, int n, Touch* touch, Event* event) {
    auto* bubble = static_cast<Node*>(overlay->getUserData());
    auto* stand = dynamic_cast<Node*>(overlay->getUserObject());
    // An overlay already on its way out takes no more touches (it still swallows them).
    if (overlay->getName() == "leaving") return true;

    if (n >= 6) {
        if (n == 9) {
            // Steps 3 to 9 are recorded together, only at the end. A player who leaves halfway
            // still has step 3 due and goes through the play part again.
            for (int s = 3; s <= 9; ++s) save()->saveInt(SaveId::kTutorialBase + s, 1);
            if (HelloWorld* g = save()->getGame()) {
                g->leftMoveAllowed = g->rightMoveAllowed = g->dropAllowed = true;
                g->controlsEnabled = true;
                g->scheduleUpdate();
                g->schedule(schedule_selector(HelloWorld::delayNewBall), 0.8f);
            }
        } else {
            // The next overlay is built first and takes over the tag, so this one can finish its
            // exit without being mistaken for the current step.
            checkTutorial(n + 1);
        }
        overlay->setName("leaving");
        overlayLeave(overlay, bubble, stand);
        return true;
    }

    // Steps 1 to 5: only a touch inside the window counts.
    Node* clip = overlay->getChildByTag(kClipperTag);
    Node* window = clip ? static_cast<ClippingNode*>(clip)->getStencil() : nullptr;
    if (!window) return true;
    // The clipper is not moved from the overlay's origin, so the touch in overlay coordinates can
    // be compared with the stencil's box directly. The test uses the rectangle, transparent
    // corners included.
    const Vec2 p = overlay->convertTouchToNodeSpace(touch);
    if (!window->getBoundingBox().containsPoint(p)) return true;

    switch (n) {
        case 1:
            // The touch on the overlay stands for a press of the play button below, which cannot
            // receive it itself.
            if (MenuScene* m = menu()) m->btnClick(m->getButton(MenuScene::kPlay));
            break;
        case 2:
            if (MenuScene* m = menu())
                if (auto* levels = dynamic_cast<LevelLayer*>(m->getChildByTag(MenuScene::kLevelLayerTag))) {
                    levels->setMenuEnabled(true);
                    levels->menuListener(levels->getMenuItem(LevelLayer::kStart));
                }
            break;
        case 3:
            if (HelloWorld* g = save()->getGame()) {
                // Restarts the update that the check hook stopped when step 3 was shown; without
                // it the piece would keep hanging.
                g->scheduleUpdate();
                g->rotateBlock();
            }
            break;
        default:  // 4 and 5: the play scene steers; the overlay stays
            // Returning here skips the "leaving" mark, so the overlay goes on forwarding touches
            // until it is taken away from outside, as removeTutorial does.
            if (HelloWorld* g = save()->getGame()) g->TouchBegan(touch, event);
            return true;
    }
    // Step 3 is left out on purpose of the order above: its record waits for the touch that ends
    // step 9.
    if (n <= 2) save()->saveInt(SaveId::kTutorialBase + n, 1);
    overlay->setName("leaving");
    if (n == 2) {
        // The scene is being replaced; nothing more to animate.
        overlay->getEventDispatcher()->removeEventListenersForTarget(overlay);
    }
    overlayLeave(overlay, bubble, stand);
    return true;
}
