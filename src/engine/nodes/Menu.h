// Menus of items (buttons). A Menu is a full-screen node holding MenuItems; it claims a
// touch that begins on an enabled, visible item (swallowing it), shows that item pressed
// while the finger stays on it, and activates the item when the touch ends on it. A touch
// that slides off the item and is released elsewhere activates nothing.
//
// A new menu sits at the centre of the visible area (so items at (0, 0) are centred);
// games usually move it to the origin.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/core/Layer.h"
#include "engine/core/Node.h"

namespace engine {

class EventListenerTouchOneByOne;
class Touch;
class Event;

using ccMenuCallback = std::function<void(Ref*)>;

class MenuItem : public Node {
public:
    static MenuItem* create(const ccMenuCallback& callback = nullptr);

    virtual void activate();  // calls the callback when enabled
    virtual void selected();
    virtual void unselected();
    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return _enabled; }
    bool isSelected() const { return _selected; }
    void setCallback(const ccMenuCallback& callback) { _callback = callback; }
    void setTarget(Ref* target, SEL_MenuHandler selector);
    // The item's box in world coordinates (what a touch must fall into).
    Rect rectInWorld() const;

protected:
    MenuItem();
    bool initWithCallback(const ccMenuCallback& callback);

    bool _enabled = true;
    bool _selected = false;
    ccMenuCallback _callback;
};

// An item shown by three nodes (usually sprites): normal, selected (while pressed) and
// disabled. A missing selected image keeps the normal one; a missing disabled image shows
// the normal one.
class MenuItemSprite : public MenuItem {
public:
    static MenuItemSprite* create(Node* normal, Node* selected, Node* disabled = nullptr,
                                  const ccMenuCallback& callback = nullptr);
    static MenuItemSprite* create(Node* normal, Node* selected, const ccMenuCallback& callback);
    static MenuItemSprite* create(Node* normal, Node* selected, Node* disabled, Ref* target, SEL_MenuHandler selector);
    static MenuItemSprite* create(Node* normal, Node* selected, Ref* target, SEL_MenuHandler selector);

    void setNormalImage(Node* image);
    void setSelectedImage(Node* image);
    void setDisabledImage(Node* image);
    Node* getNormalImage() const { return _normal; }
    Node* getSelectedImage() const { return _selectedImage; }
    Node* getDisabledImage() const { return _disabled; }

    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

protected:
    MenuItemSprite() = default;
    bool initWithImages(Node* normal, Node* selected, Node* disabled, const ccMenuCallback& callback);
    void updateImages();
    void replaceImage(Node*& slot, Node* image);

    Node* _normal = nullptr;  // children
    Node* _selectedImage = nullptr;
    Node* _disabled = nullptr;
};

// The same built from picture files (resolved through the search paths).
class MenuItemImage : public MenuItemSprite {
public:
    static MenuItemImage* create(const std::string& normal, const std::string& selected,
                                 const ccMenuCallback& callback = nullptr);
    static MenuItemImage* create(const std::string& normal, const std::string& selected, const std::string& disabled,
                                 const ccMenuCallback& callback = nullptr);
    static MenuItemImage* create(const std::string& normal, const std::string& selected, Ref* target,
                                 SEL_MenuHandler selector);
    static MenuItemImage* create(const std::string& normal, const std::string& selected, const std::string& disabled,
                                 Ref* target, SEL_MenuHandler selector);

protected:
    MenuItemImage() = default;
};

class Menu : public Layer {
public:
    static Menu* create();
    static Menu* create(std::initializer_list<MenuItem*> items);
    // Menu::create(a, b, c) or Menu::create(a, b, c, nullptr): items up to the first null.
    template <class... Ts>
    static Menu* create(MenuItem* first, Ts... rest) {
        std::vector<MenuItem*> all{first, static_cast<MenuItem*>(rest)...};
        std::vector<MenuItem*> items;
        for (MenuItem* i : all) {
            if (!i) break;
            items.push_back(i);
        }
        return createWithArray(items);
    }
    static Menu* createWithArray(const std::vector<MenuItem*>& items);

    bool init() override;
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;

    void setEnabled(bool enabled) { _enabled = enabled; }
    bool isEnabled() const { return _enabled; }
    void alignItemsVertically(float padding = 5);
    void alignItemsHorizontally(float padding = 5);

    // The item that a world point falls on (topmost enabled, visible item), or null.
    MenuItem* itemForWorldPoint(const Vec2& world) const;
    MenuItem* getSelectedItem() const { return _selectedItem; }

    bool onTouchBegan(Touch* touch, Event* event);
    void onTouchMoved(Touch* touch, Event* event);
    void onTouchEnded(Touch* touch, Event* event);
    void onTouchCancelled(Touch* touch, Event* event);
    void onExit() override;

protected:
    Menu();
    ~Menu() override;

    bool _enabled = true;
    bool _tracking = false;
    MenuItem* _selectedItem = nullptr;  // not retained: a child
    EventListenerTouchOneByOne* _listener = nullptr;
};

}  // namespace engine
