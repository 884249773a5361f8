/*
 * Builds and animates modal panels from plain engine nodes. A factory runs init, which registers
 * the touch listener and adds the two button menus and the dimmer, then places a background and
 * usually sets scale 0. Entering the scene triggers onEnter, which grows the panel to its resting
 * scale; close shrinks it and removes it from its parent. The content helpers share two routes:
 * addPlaced positions sprites and labels, and makeButton makes items that the button methods put
 * into a menu. Child nodes belong to the node tree, while the touch listener and a background set
 * through the property are retained by the panel.
 */
#include "panels/PopLayer.h"

#include <cstdio>

#include "bridge/AudioHelper.h"
#include "config/ConfigHelper.h"
#include "engine/actions/Actions.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListener.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/Scale9Sprite.h"
#include "engine/nodes/Sprite.h"
#include "engine/platform/FileUtils.h"
#include "engine/base/Singleton.h"

using namespace engine;

namespace {

// The screen height every panel is laid out for.
constexpr float kLayoutHeight = 1280.0f;

// Ids handed to AudioHelper. Plain create() and the single-image, colour and transparent factories
// play no opening sound, so a panel built on those plays its own if it wants one.
constexpr int kSoundRewardOpen = 1020;
constexpr int kSoundPanelOpen = 1021;
constexpr int kSoundPanelClose = 1022;

void playEffect(int id) { Singleton<AudioHelper>::GetInstance()->playEffect(id); }

Size visible() { return Director::getInstance()->getVisibleSize(); }

}  // namespace

// ---------------------------------------------------------------- construction

PopLayer::PopLayer() = default;

// Balances the retains made by the two setters. A background that createWithSingleImg only pointed
// at has no retain to give back, which is what the flag records. The menus are plain children and
// need nothing here.
PopLayer::~PopLayer() {
    if (_backgroundRetained && _spriteBackGround) _spriteBackGround->release();
    if (_touchListener) _touchListener->release();
}

// Leaves the scale at 1, so the panel appears at full size. The other factories start from this
// and set scale 0 themselves when they want the pop-in.
PopLayer* PopLayer::create() { return engine::createAutoreleased(new PopLayer()); }

bool PopLayer::init() {
    if (!Layer::init()) return false;
    addModalTouchListener();
    addButtonMenu();
    addForeMenu();
    addDimmer();
    return true;
}

// Swallowing and the true result work together: the callback must claim the touch for the listener
// to swallow it, otherwise it would travel on to nodes below the panel. The close flag is read at
// each touch, so setTouchTouClose works at any time after init.
void PopLayer::addModalTouchListener() {
    auto* listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [this](Touch*, Event*) {
        if (_touchTouClose) close(nullptr);
        return true;
    };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
    // The property keeps its own retain, so getTouchListener stays valid even if the dispatcher
    // drops the listener first.
    setTouchListener(listener);
}

// The menu sits at the origin so that button positions are the panel's own coordinates.
void PopLayer::addButtonMenu() {
    _buttonMenu = Menu::create();
    _buttonMenu->setPosition(Vec2::ZERO);
    addChild(_buttonMenu, kButtonMenuZ);
}

void PopLayer::addForeMenu() {
    _foreMenu = Menu::create();
    _foreMenu->setPosition(Vec2::ZERO);
    addChild(_foreMenu, kForeMenuZ);
}

// Alpha 128 of 255 is about half black. createWithTransparent finds this child by its tag to take
// it away again.
void PopLayer::addDimmer() { addChild(LayerColor::create(Color4B(0, 0, 0, 128)), -2, kDimmerTag); }

// The scale on entry decides the result: 0 means fit the screen, anything else is animated to 1. A
// panel that sets its own resting scale must therefore override this, as PauseLayer does, or it
// would be driven to 1.
void PopLayer::onEnter() {
    Layer::onEnter();
    // A panel made to pop in (scale 0) settles at the scale that fits the screen.
    const float target = getScale() == 0.0f ? fitScale() : 1.0f;
    // Uses the final scale, not the current one: at scale 0 there is nothing to divide by, and the
    // shades need to be right once the panel has settled.
    fitShades(target);
    runAction(EaseBackOut::create(ScaleTo::create(0.2f, target)));
}

// A height of 960 gives 960 / 1280 = 0.75; 1280 or more gives 1. A height of 0 also gives 1, so
// callers that divide by the result never divide by zero.
float PopLayer::fitScale() {
    const Size visible = Director::getInstance()->getVisibleSize();
    return visible.height > 0 && visible.height < kLayoutHeight ? visible.height / kLayoutHeight : 1.0f;
}

// At panel scale 0.75 a shade gets 1.333, and the product is 1 again. The scale is set, not
// multiplied, so repeated calls give the same result. Direct children alone are looked at.
void PopLayer::fitShades(float panelScale) {
    if (panelScale <= 0) return;
    const Size visible = Director::getInstance()->getVisibleSize();
    for (Node* child : getChildren()) {
        auto* shade = dynamic_cast<LayerColor*>(child);
        if (!shade) continue;
        const Size s = shade->getContentSize();
        // One point of tolerance keeps rounding from hiding a full-screen layer; smaller colour
        // layers are content and shrink with the panel.
        if (s.width >= visible.width - 1 && s.height >= visible.height - 1) shade->setScale(1.0f / panelScale);
    }
}

// A label 300 wide in a slot of 200 gets scale 0.667 on both axes, so the letters keep their
// proportions. The measured width is the unscaled one.
void PopLayer::fitWidth(Label* label, float width) {
    if (!label || width <= 0) return;
    const float w = label->getContentSize().width;
    if (w > width) label->setScale(width / w);
}

// ---------------------------------------------------------------- factories

PopLayer* PopLayer::create(const std::string& frameName) {
    // An empty or unknown frame name still gives a working panel, with dimmer, menus and sound but
    // no picture. Unlike create(), it starts at scale 0.
    PopLayer* p = PopLayer::create();
    if (!p) return nullptr;
    if (!frameName.empty()) {
        if (Sprite* bg = Sprite::createWithSpriteFrameName(frameName)) {
            const Size v = visible();
            bg->setPosition(Vec2(v.width / 2, v.height / 2));
            p->addChild(bg, -1);
        }
    }
    p->setScale(0);
    playEffect(kSoundPanelOpen);
    return p;
}

// Plays no sound. The property is filled directly rather than through setSpriteBackGround, so
// _backgroundRetained stays false and neither the setter nor the destructor releases this sprite.
PopLayer* PopLayer::createWithSingleImg(const std::string& imageFile) {
    PopLayer* p = PopLayer::create();
    if (!p) return nullptr;
    if (Sprite* bg = Sprite::create(imageFile)) {
        const Size v = visible();
        bg->setPosition(Vec2(v.width / 2, v.height / 2));
        p->addChild(bg, -1, kSingleImageTag);
        // Kept alive as a child; the property only points at it.
        p->_spriteBackGround = bg;
    }
    p->setScale(0);
    return p;
}

// The dimmer stays below the colour layer, so a translucent colour is seen on top of the half
// black. Being screen-sized, the layer is also grown by fitShades on short screens.
PopLayer* PopLayer::createWithColor(const Color4B& color) {
    PopLayer* p = PopLayer::create();
    if (!p) return nullptr;
    p->addChild(LayerColor::create(color), -1);
    p->setScale(0);
    return p;
}

// Only the dimmer goes; the touch listener and both menus from init remain. The scale stays 1, so
// there is no growth from nothing on entry.
PopLayer* PopLayer::createWithTransparent() {
    PopLayer* p = PopLayer::create();
    if (!p) return nullptr;
    p->removeChildByTag(kDimmerTag, true);
    return p;
}

PopLayer* PopLayer::createWithCustomPos(const std::string& frameName, const Vec2& position, const Vec2& anchor) {
    PopLayer* p = PopLayer::create();
    if (!p) return nullptr;
    if (Sprite* bg = Sprite::createWithSpriteFrameName(frameName)) {
        bg->setAnchorPoint(anchor);
        bg->setPosition(position);
        p->addChild(bg, -1);
    }
    p->setScale(0);
    playEffect(kSoundPanelOpen);
    return p;
}

// The content size is set after creation so that the nine-slice stretches its inner part to it
// instead of scaling the whole image. With no image, the panel still opens, without a background.
PopLayer* PopLayer::createWithScale9Sprite(const std::string& imageFile, const Rect& rect, const Rect& capInsets,
                                           const Size& size) {
    PopLayer* p = PopLayer::create();
    if (!p) return nullptr;
    if (Scale9Sprite* bg = Scale9Sprite::create(imageFile, rect, capInsets)) {
        bg->setContentSize(size);
        const Size v = visible();
        bg->setPosition(Vec2(v.width / 2, v.height / 2));
        p->addChild(bg, -1);
    }
    p->setScale(0);
    playEffect(kSoundPanelOpen);
    return p;
}

// An empty list gives the pop-up with title and OK button but no slots. Slots and title are
// children of the background and use its coordinates; the OK button lives in the button menu and
// uses the panel's.
PopLayer* PopLayer::createWithRewards(const std::string& imageFile, const RewardList& rewards) {
    PopLayer* p = PopLayer::create();
    if (!p) return nullptr;
    const Size v = visible();
    Scale9Sprite* bg = Scale9Sprite::create(imageFile, Rect(0, 0, 704, 350), Rect(0, 240, 660, 20));
    // An empty nine-slice stands in for a missing image, because the slots and the title need a
    // parent and a size to be laid out in.
    if (!bg) bg = Scale9Sprite::create();
    bg->setContentSize(Size(704, 450));
    bg->setPosition(Vec2(v.width * 0.5f, v.height * 0.5f + 160));
    p->addChild(bg, -1);
    p->setScale(0);
    const Size b = bg->getContentSize();

    const TTFConfig amountFont("citydbol.ttf", 32, GlyphCollection::DYNAMIC, nullptr, false, 0);
    // Slots are centred on the background, 120 apart: c is the middle index (a half for
    // even counts), so slot n sits (n - c) * 120 from the centre.
    const float c = (static_cast<float>(rewards.size()) - 1.0f) / 2.0f;
    ConfigHelper* config = Singleton<ConfigHelper>::GetInstance();
    // With three rewards c is 1 and the offsets are -120, 0 and 120; with two, c is 0.5 and they
    // are -60 and 60. The row is not wrapped or shrunk, so a long list runs past the 704-wide
    // background.
    for (size_t n = 0; n < rewards.size(); ++n) {
        Sprite* slot = Sprite::create("pic_block_libao.png");
        if (!slot) slot = Sprite::create();
        slot->setPosition(Vec2(b.width * 0.5f + (static_cast<float>(n) - c) * 120.0f, b.height * 0.44f));
        bg->addChild(slot);
        const Size s = slot->getContentSize();
        if (Sprite* icon = Sprite::create(config->getItemIcon(rewards[n].first))) {
            icon->setPosition(Vec2(s.width / 2, s.height / 2));
            slot->addChild(icon);
        }
        char text[32];
        std::snprintf(text, sizeof text, "%d", rewards[n].second);
        if (Label* amount = Label::createWithTTF(amountFont, text)) {
            // Anchored at its right edge, so more digits grow to the left and stay clear of the
            // slot's border.
            amount->setAnchorPoint(Vec2(1.0f, 0.5f));
            amount->setPosition(Vec2(s.width * 0.96f, s.height * 0.18f));
            amount->enableOutline(Color4B(138, 91, 8, 255));
            amount->setTextColor(Color4B::WHITE);
            slot->addChild(amount);
        }
    }
    // The background is 450 high and centred at +160, so its lower edge is at -65 from the
    // screen's middle; +20 puts the button 85 above that edge.
    p->addExitButton("btn_getjl_ok.png", "btn_getjl_ok.png", Vec2(v.width * 0.5f, v.height * 0.5f + 20));
    if (Sprite* title = Sprite::create("pic_ugetbouns.png")) {
        title->setPosition(Vec2(b.width * 0.5f, b.height * 0.66f));
        bg->addChild(title);
    }
    playEffect(kSoundRewardOpen);
    return p;
}

// ---------------------------------------------------------------- properties

Sprite* PopLayer::getSpriteBackGround() { return _spriteBackGround; }

void PopLayer::setSpriteBackGround(Sprite* sprite) {
    if (sprite == _spriteBackGround) return;
    // The new sprite is retained before the old one is let go, so a release that frees the old
    // sprite cannot take the new one with it.
    if (sprite) sprite->retain();
    // A sprite the factory only pointed at is owned by the node tree, not by the property.
    if (_spriteBackGround && _backgroundRetained) _spriteBackGround->release();
    _spriteBackGround = sprite;
    _backgroundRetained = sprite != nullptr;
}

bool PopLayer::getTouchTouClose() { return _touchTouClose; }
void PopLayer::setTouchTouClose(bool close) { _touchTouClose = close; }

EventListenerTouchOneByOne* PopLayer::getTouchListener() { return _touchListener; }

// Only the reference held by the panel changes. Registering the new listener with the dispatcher,
// or removing the old one, is up to the caller.
void PopLayer::setTouchListener(EventListenerTouchOneByOne* listener) {
    if (listener == _touchListener) return;
    if (listener) listener->retain();
    if (_touchListener) _touchListener->release();
    _touchListener = listener;
}

// ---------------------------------------------------------------- content

Sprite* PopLayer::makeSprite(const std::string& name) {
    // A file wins over a sprite frame of the same name. The empty name is sorted out first, so no
    // lookup is made for it.
    if (name.empty()) return nullptr;
    if (FileUtils::getInstance()->isFileExist(name)) return Sprite::create(name);
    return Sprite::createWithSpriteFrameName(name);
}

Sprite* PopLayer::makePicture(const std::string& name) {
    Sprite* s = makeSprite(name);
    return s ? s : Sprite::create();
}

Label* PopLayer::makeText(const std::string& text, const char* font, float size, const Color3B& colour) {
    Label* l = Label::createWithTTF(text, font, size);
    if (l) l->setColor(colour);
    return l;
}

namespace {

// Adds a node just made (null passes through) to `parent` at `position` with `tag` and z.
template <class T>
T* addPlaced(Node* parent, T* node, const Vec2& position, int tag, int z) {
    // Lets the add methods pass a failed creation straight through: nothing is added and the
    // caller gets null.
    if (!node) return nullptr;
    node->setPosition(position);
    node->setTag(tag);
    parent->addChild(node, z);
    return node;
}

}  // namespace

Sprite* PopLayer::addSprite(const std::string& frameName, const Vec2& position, int tag, int z) {
    return addPlaced(this, Sprite::createWithSpriteFrameName(frameName), position, tag, z);
}

Sprite* PopLayer::addSpriteSingle(const std::string& imageFile, const Vec2& position, int tag, int z) {
    return addPlaced(this, Sprite::create(imageFile), position, tag, z);
}

Label* PopLayer::addBMFontLabel(const std::string& text, const std::string& fontFile, const Vec2& position, int tag,
                                int z) {
    return addPlaced(this, Label::createWithBMFont(fontFile, text, TextHAlignment::LEFT, 0, Vec2::ZERO), position, tag,
                     z);
}

Label* PopLayer::addTTFLabel(const std::string& text, const std::string& fontName, float fontSize,
                             const Size& dimensions, const Vec2& position, const Color3B& color, int tag, int z,
                             int hAlignment) {
    // The int is cast unchecked, so callers must pass a value of TextHAlignment.
    const auto h = static_cast<TextHAlignment>(hAlignment);
    // The ending picks the kind of font: "changcheng.ttf" is loaded as a file, "Arial" is asked of
    // the system. The comparison is case-sensitive.
    const bool isFile = fontName.size() > 4 && fontName.compare(fontName.size() - 4, 4, ".ttf") == 0;
    Label* l = isFile ? Label::createWithTTF(text, fontName, fontSize, dimensions, h, TextVAlignment::TOP)
                      : Label::createWithSystemFont(text, fontName, fontSize, dimensions, h, TextVAlignment::TOP);
    if (l) l->setColor(color);
    return addPlaced(this, l, position, tag, z);
}

// Makes the item without adding it to a menu; the callers do that. Without a normal image there is
// no button, while a missing pressed or disabled image is passed on as null.
MenuItemSprite* PopLayer::makeButton(const std::string& normal, const std::string& selected,
                                     const std::string& disabled, const Vec2& position, SEL_MenuHandler selector,
                                     int tag, Ref* target) {
    // One rule for all images of a button: files when the normal image is a file.
    const bool files = FileUtils::getInstance()->isFileExist(normal);
    auto load = [files](const std::string& name) -> Sprite* {
        return files ? Sprite::create(name) : Sprite::createWithSpriteFrameName(name);
    };
    Sprite* n = load(normal);
    if (!n) return nullptr;
    Sprite* s = load(selected);
    if (s) {
        // Shrink the pressed picture about its centre (item images sit at their corner).
        const Size size = s->getContentSize();
        // For a 200 x 100 image the pressed picture becomes 196 x 98 and moves by (2, 1), half of
        // what was lost on each axis, so its centre stays put.
        s->setScale(0.98f);
        s->setPosition(Vec2(size.width * 0.01f, size.height * 0.01f));
    }
    Sprite* d = load(disabled.empty() ? normal : disabled);
    // Both selector and target are needed for an action. addExitButton passes neither and sets its
    // callback afterwards.
    MenuItemSprite* item =
        selector && target ? MenuItemSprite::create(n, s, d, target, selector) : MenuItemSprite::create(n, s, d);
    if (!item) return nullptr;
    item->setPosition(position);
    item->setTag(tag);
    return item;
}

MenuItemSprite* PopLayer::addButton(const std::string& normal, const std::string& selected, const Vec2& position,
                                    SEL_MenuHandler selector, int tag, Ref* target) {
    return addButton(normal, selected, "", position, selector, tag, target);
}

MenuItemSprite* PopLayer::addButton(const std::string& normal, const std::string& selected, const std::string& disabled,
                                    const Vec2& position, SEL_MenuHandler selector, int tag, Ref* target) {
    // A panel that skips PopLayer::init may not have this menu yet, so it is made on first use.
    if (!_buttonMenu) addButtonMenu();
    MenuItemSprite* item = makeButton(normal, selected, disabled, position, selector, tag, target);
    if (item) _buttonMenu->addChild(item);
    return item;
}

MenuItemSprite* PopLayer::addButtonFore(const std::string& normal, const std::string& selected, const Vec2& position,
                                        SEL_MenuHandler selector, int tag, Ref* target) {
    // PauseLayer's init, for one, makes no fore menu; the first button that needs it creates it.
    if (!_foreMenu) addForeMenu();
    MenuItemSprite* item = makeButton(normal, selected, "", position, selector, tag, target);
    if (item) _foreMenu->addChild(item);
    return item;
}

MenuItemSprite* PopLayer::addExitButton(const std::string& normal, const std::string& selected, const Vec2& position) {
    if (!_buttonMenu) addButtonMenu();
    MenuItemSprite* item = makeButton(normal, selected, "", position, nullptr, Node::INVALID_TAG, nullptr);
    if (!item) return nullptr;
    // Calls the virtual close, so a derived panel's own closing runs too. The item is a descendant
    // of the panel, which makes the captured pointer outlive ordinary use of the button.
    item->setCallback([this](Ref* sender) { close(sender); });
    _buttonMenu->addChild(item);
    return item;
}

// ---------------------------------------------------------------- closing

void PopLayer::close(Ref*) {
    // The shrink and the removal are two actions running side by side. Their times must stay
    // equal: a shorter delay would cut the animation, a longer one would leave an invisible panel
    // still taking touches.
    playEffect(kSoundPanelClose);
    runAction(EaseBackIn::create(ScaleTo::create(0.2f, 0.0f)));
    runAction(
        Sequence::create(DelayTime::create(0.2f), CallFuncN::create([this](Node* node) { closeCallBack(node); })));
}

void PopLayer::closeCallBack(Node* node) {
    // This may drop the last reference to the panel, so nothing that touches its members may
    // follow.
    if (node) node->removeFromParentAndCleanup(true);
}
