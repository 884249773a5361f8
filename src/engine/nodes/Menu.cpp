/*
 * Turns touches into pressed pictures and callbacks. A menu registers one touch listener in init;
 * a touch that begins on an item is claimed, later moves look the item up again, and the end
 * activates whichever item is then held. The press lives in two fields, _selectedItem and
 * _tracking, which must be cleared together whenever the touch ends, is cancelled, or the item or
 * menu goes away. Items only keep their own enabled and selected flags, and the sprite variants
 * choose which child to show from those.
 */
#include "engine/nodes/Menu.h"

#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListener.h"
#include "engine/core/Touch.h"
#include "engine/nodes/Sprite.h"
#include "engine/ui/ScrollView.h"

namespace engine {

// ----- MenuItem -----

MenuItem::MenuItem() { _anchorPoint = Vec2(0.5f, 0.5f); }

MenuItem* MenuItem::create(const ccMenuCallback& callback) {
    return createAutoreleased(new MenuItem(), &MenuItem::initWithCallback, callback);
}

bool MenuItem::initWithCallback(const ccMenuCallback& callback) {
    if (!Node::init()) return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _callback = callback;
    return true;
}

// The lambda holds the target as a plain pointer without retaining it, so the target has to
// outlive the item or be replaced first. If either argument is null, the present callback is
// dropped.
void MenuItem::setTarget(Ref* target, SEL_MenuHandler selector) {
    if (target && selector)
        _callback = [target, selector](Ref* sender) { (target->*selector)(sender); };
    else
        _callback = nullptr;
}

void MenuItem::activate() {
    if (!_enabled || !_callback) return;
    // The callback may remove this item (closing its panel); keep it alive for the call.
    retain();
    // Calling a copy lets the callback replace this item's callback through setCallback or
    // setTarget without destroying the function that is still running.
    ccMenuCallback cb = _callback;
    cb(this);
    release();
}

void MenuItem::selected() { _selected = true; }
void MenuItem::unselected() { _selected = false; }
void MenuItem::setEnabled(bool enabled) { _enabled = enabled; }

// Gives the bounds of the item's own content box in world space. Menu does not use it for hits; it
// asks worldPointInNode.
Rect MenuItem::rectInWorld() const { return getNodeToWorldTransform().applyToRect(Rect(Vec2::ZERO, _contentSize)); }

// ----- MenuItemSprite -----

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, Node* disabled, const ccMenuCallback& callback) {
    return createAutoreleased(new MenuItemSprite(), &MenuItemSprite::initWithImages, normal, selected, disabled,
                              callback);
}

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, const ccMenuCallback& callback) {
    return create(normal, selected, nullptr, callback);
}

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, Node* disabled, Ref* target,
                                       SEL_MenuHandler selector) {
    // Created with an empty callback first, so both forms share one init path; the target is bound
    // only when creation succeeded.
    MenuItemSprite* m = create(normal, selected, disabled, ccMenuCallback());
    if (m) m->setTarget(target, selector);
    return m;
}

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, Ref* target, SEL_MenuHandler selector) {
    return create(normal, selected, nullptr, target, selector);
}

bool MenuItemSprite::initWithImages(Node* normal, Node* selected, Node* disabled, const ccMenuCallback& callback) {
    // The normal image is the one required picture, since the item takes its size from it; the
    // other two may be null.
    if (!normal) return false;
    if (!initWithCallback(callback)) return false;
    setNormalImage(normal);
    setSelectedImage(selected);
    setDisabledImage(disabled);
    return true;
}

// Takes the slot by reference so that the child list and the pointer change together. Passing the
// image already in the slot returns early, because removing it first could free it before it is
// added again. A null image just empties the slot.
void MenuItemSprite::replaceImage(Node*& slot, Node* image) {
    if (image == slot) return;
    if (slot) removeChild(slot, true);
    slot = image;
    if (image) {
        // An image may arrive still attached elsewhere; it belongs to this item now.
        if (image->getParent()) image->removeFromParentAndCleanup(false);
        addChild(image);
        // With the bottom-left anchor, an image at position (0, 0) exactly covers the item's
        // content box.
        image->setAnchorPoint(Vec2::ZERO);
        // Keep the image's own position: callers scale a pressed image about its centre by
        // moving it, which the item must not undo.
    }
}

void MenuItemSprite::setNormalImage(Node* image) {
    replaceImage(_normal, image);
    // Only the normal image sets the item's size, so a bigger pressed or disabled picture does not
    // shift the layout.
    if (_normal) setContentSize(_normal->getContentSize());
    updateImages();
}

void MenuItemSprite::setSelectedImage(Node* image) {
    replaceImage(_selectedImage, image);
    updateImages();
}

void MenuItemSprite::setDisabledImage(Node* image) {
    replaceImage(_disabled, image);
    updateImages();
}

// Being disabled outranks being selected: an item disabled while held shows its disabled picture,
// or the normal one when it has none, and not the pressed one. Each setter and state change ends
// here so that the pictures stay in step with the flags.
void MenuItemSprite::updateImages() {
    Node* show = _normal;
    if (!_enabled) {
        if (_disabled) show = _disabled;
    } else if (_selected && _selectedImage) {
        show = _selectedImage;
    }
    // Compares pointers, so a node placed in two slots stays visible when either slot is chosen.
    for (Node* n : {_normal, _selectedImage, _disabled})
        if (n) n->setVisible(n == show);
}

void MenuItemSprite::selected() {
    MenuItem::selected();
    updateImages();
}

void MenuItemSprite::unselected() {
    MenuItem::unselected();
    updateImages();
}

void MenuItemSprite::setEnabled(bool enabled) {
    MenuItem::setEnabled(enabled);
    updateImages();
}

// ----- MenuItemImage -----

MenuItemImage* MenuItemImage::create(const std::string& normal, const std::string& selected,
                                     const ccMenuCallback& callback) {
    return create(normal, selected, std::string(), callback);
}

MenuItemImage* MenuItemImage::create(const std::string& normal, const std::string& selected,
                                     const std::string& disabled, const ccMenuCallback& callback) {
    Sprite* n = Sprite::create(normal);
    // Without a normal sprite there is no item at all, whereas a null selected or disabled sprite
    // leaves its slot empty and updateImages falls back to the normal one.
    if (!n) return nullptr;
    Sprite* s = selected.empty() ? nullptr : Sprite::create(selected);
    Sprite* d = disabled.empty() ? nullptr : Sprite::create(disabled);
    return createAutoreleased(new MenuItemImage(), &MenuItemImage::initWithImages, n, s, d, callback);
}

MenuItemImage* MenuItemImage::create(const std::string& normal, const std::string& selected, Ref* target,
                                     SEL_MenuHandler selector) {
    return create(normal, selected, std::string(), target, selector);
}

MenuItemImage* MenuItemImage::create(const std::string& normal, const std::string& selected,
                                     const std::string& disabled, Ref* target, SEL_MenuHandler selector) {
    MenuItemImage* m = create(normal, selected, disabled, ccMenuCallback());
    if (m) m->setTarget(target, selector);
    return m;
}

// ----- Menu -----

Menu::Menu() = default;

// Balances the retain made in init.
Menu::~Menu() { safeRelease(_listener); }

Menu* Menu::create() { return createWithArray({}); }

Menu* Menu::create(std::initializer_list<MenuItem*> items) { return createWithArray(std::vector<MenuItem*>(items)); }

// Skips null entries and goes on, unlike the variadic create, which stops at the first one: {a,
// null, b} adds a and b here, while create(a, nullptr, b) adds only a.
Menu* Menu::createWithArray(const std::vector<MenuItem*>& items) {
    Menu* m = createAutoreleased(new Menu());
    if (m)
        for (MenuItem* i : items)
            if (i) m->addChild(i);
    return m;
}

bool Menu::init() {
    if (!Layer::init()) return false;
    // With the anchor ignored, the position below places the menu's own origin: in a 960 by 640
    // visible area, a child at (0, 0) appears at (480, 320).
    setIgnoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    Size vis = Director::getInstance()->getVisibleSize();
    setContentSize(vis);
    setPosition(vis.width / 2, vis.height / 2);
    _listener = EventListenerTouchOneByOne::create();
    _listener->retain();
    // A touch is swallowed only once onTouchBegan has returned true for it; refused touches go on
    // to other listeners.
    _listener->setSwallowTouches(true);
    _listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    _listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
    _listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
    _listener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(_listener, this);
    return true;
}

void Menu::addChild(Node* child) { Layer::addChild(child); }
void Menu::addChild(Node* child, int z) { Layer::addChild(child, z); }
void Menu::addChild(Node* child, int z, int tag) { Layer::addChild(child, z, tag); }
void Menu::addChild(Node* child, int z, const std::string& name) { Layer::addChild(child, z, name); }

void Menu::removeChild(Node* child, bool cleanup) {
    // The pointer is not retained, so it is cleared before the base class may free the child.
    // Clearing _tracking as well makes the rest of that touch do nothing.
    if (child == _selectedItem) {
        _selectedItem = nullptr;
        _tracking = false;
    }
    Layer::removeChild(child, cleanup);
}

MenuItem* Menu::itemForWorldPoint(const Vec2& world) const {
    // Inside a clipping scroll view only what shows through the view can be touched: a
    // button scrolled out of sight must not catch a tap meant for something above it.
    for (const Node* p = getParent(); p; p = p->getParent())
        if (auto* sv = dynamic_cast<const ScrollView*>(p))
            if (sv->isClippingToBounds() && !sv->isInView(world)) return nullptr;
    const auto& kids = getChildren();
    // Goes from the last child to the first, so the later of two overlapping items wins. Hidden
    // and disabled items are passed over and do not block an enabled one underneath.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        auto* item = dynamic_cast<MenuItem*>(*it);
        if (!item || !item->isVisible() || !item->isEnabled()) continue;
        if (worldPointInNode(item, world)) return item;
    }
    return nullptr;
}

bool Menu::onTouchBegan(Touch* touch, Event*) {
    // _tracking turns away a second finger while the first still holds the menu.
    if (!_enabled || _tracking || !isVisibleInHierarchy()) return false;
    MenuItem* item = itemForWorldPoint(touch->getLocation());
    if (!item) return false;
    _selectedItem = item;
    _tracking = true;
    item->selected();
    return true;
}

// Sliding off leaves _selectedItem null but _tracking set, so the same touch can pick up an item
// again: pressing A, crossing a gap and releasing on B activates B.
void Menu::onTouchMoved(Touch* touch, Event*) {
    if (!_tracking) return;
    MenuItem* item = itemForWorldPoint(touch->getLocation());
    if (item == _selectedItem) return;
    if (_selectedItem) _selectedItem->unselected();
    _selectedItem = item;
    if (_selectedItem) _selectedItem->selected();
}

void Menu::onTouchEnded(Touch*, Event*) {
    // The end point is not looked up; the last began or moved event decides. The state is cleared
    // before the callback runs, so a callback that removes the menu finds no press left to undo in
    // onExit.
    MenuItem* item = _selectedItem;
    _tracking = false;
    _selectedItem = nullptr;
    if (!item) return;
    // The item's action may close the panel this menu is on; keep both alive until done.
    retain();
    item->retain();
    // The item is released visually before its action, so changes the action makes to its look are
    // not overwritten. activate checks the enabled flag again, so an item disabled while held does
    // nothing.
    item->unselected();
    item->activate();
    item->release();
    release();
}

void Menu::onTouchCancelled(Touch*, Event*) {
    if (_selectedItem) _selectedItem->unselected();
    _selectedItem = nullptr;
    _tracking = false;
}

// When the menu leaves in mid-press the touch end may not reach it; a _tracking left set would
// make onTouchBegan refuse later touches.
void Menu::onExit() {
    if (_selectedItem) _selectedItem->unselected();
    _selectedItem = nullptr;
    _tracking = false;
    Layer::onExit();
}

void Menu::alignItemsVertically(float padding) {
    // Starts at minus one padding because n children have n - 1 gaps. Heights 40 and 60 with
    // padding 5 give 105, so the stack runs from 52.5 down to -52.5 with centres at 32.5 and
    // -22.5. The positions are centres because items are anchored in the middle.
    float h = -padding;
    for (Node* c : getChildren()) h += c->getContentSize().height * c->getScaleY() + padding;
    float y = h / 2;
    for (Node* c : getChildren()) {
        float ch = c->getContentSize().height * c->getScaleY();
        c->setPosition(0, y - ch / 2);
        y -= ch + padding;
    }
}

void Menu::alignItemsHorizontally(float padding) {
    // Same sum across, with the first child leftmost: widths 100 and 50 with padding 10 give 160,
    // and centres at -30 and 55.
    float w = -padding;
    for (Node* c : getChildren()) w += c->getContentSize().width * c->getScaleX() + padding;
    float x = -w / 2;
    for (Node* c : getChildren()) {
        float cw = c->getContentSize().width * c->getScaleX();
        c->setPosition(x + cw / 2, 0);
        x += cw + padding;
    }
}

}  // namespace engine
