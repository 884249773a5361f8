// Event listeners. A listener is registered with the EventDispatcher either with
// scene-graph priority for a node (delivered while the node is running, topmost node
// first) or with a fixed priority (lower first; negative ones before all scene-graph
// listeners, positive ones after). The dispatcher retains registered listeners.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/core/Event.h"

namespace engine {

class Node;
class Touch;

class EventListener : public Ref {
public:
    enum class Type { TOUCH_ONE_BY_ONE, KEYBOARD, ACCELERATION, CUSTOM };

    Type getType() const { return _type; }
    // A disabled listener stays registered and receives nothing.
    void setEnabled(bool enabled) { _enabled = enabled; }
    bool isEnabled() const { return _enabled; }
    // True when the listener has the callbacks it needs.
    virtual bool checkAvailable() const = 0;
    virtual EventListener* clone() const = 0;

    // Dispatcher bookkeeping.
    Node* getAssociatedNode() const { return _node; }
    int getFixedPriority() const { return _fixedPriority; }
    bool isRegistered() const { return _registered; }
    bool isPaused() const { return _paused; }
    const std::string& getListenerID() const { return _id; }

protected:
    EventListener(Type type, const std::string& id) : _type(type), _id(id) {}

private:
    Type _type;
    std::string _id;
    bool _enabled = true;
    bool _registered = false;
    bool _paused = false;
    bool _removed = false;
    Node* _node = nullptr;
    int _fixedPriority = 0;
    unsigned long long _seq = 0;
    friend class EventDispatcher;
};

// One-by-one touches: a listener claims a touch by returning true from onTouchBegan and
// then gets its moves and end. With swallowing on, a claimed touch goes to no one else.
class EventListenerTouchOneByOne : public EventListener {
public:
    static EventListenerTouchOneByOne* create();

    std::function<bool(Touch*, Event*)> onTouchBegan;
    std::function<void(Touch*, Event*)> onTouchMoved;
    std::function<void(Touch*, Event*)> onTouchEnded;
    std::function<void(Touch*, Event*)> onTouchCancelled;

    void setSwallowTouches(bool swallow) { _swallow = swallow; }
    bool isSwallowTouches() const { return _swallow; }

    bool checkAvailable() const override { return static_cast<bool>(onTouchBegan); }
    EventListenerTouchOneByOne* clone() const override;

    // Touches this listener has claimed and not yet seen end.
    bool hasClaimed(const Touch* t) const;

protected:
    EventListenerTouchOneByOne() : EventListener(Type::TOUCH_ONE_BY_ONE, "__touch_one_by_one") {}

private:
    bool _swallow = false;
    std::vector<Touch*> _claimed;
    friend class EventDispatcher;
};

class EventListenerKeyboard : public EventListener {
public:
    static EventListenerKeyboard* create();

    std::function<void(EventKeyboard::KeyCode, Event*)> onKeyPressed;
    std::function<void(EventKeyboard::KeyCode, Event*)> onKeyReleased;

    bool checkAvailable() const override { return onKeyPressed || onKeyReleased; }
    EventListenerKeyboard* clone() const override;

protected:
    EventListenerKeyboard() : EventListener(Type::KEYBOARD, "__keyboard") {}
};

class EventListenerAcceleration : public EventListener {
public:
    static EventListenerAcceleration* create(const std::function<void(Acceleration*, Event*)>& callback);

    std::function<void(Acceleration*, Event*)> onAccelerationEvent;

    bool checkAvailable() const override { return static_cast<bool>(onAccelerationEvent); }
    EventListenerAcceleration* clone() const override;

protected:
    EventListenerAcceleration() : EventListener(Type::ACCELERATION, "__acceleration") {}
};

class EventListenerCustom : public EventListener {
public:
    static EventListenerCustom* create(const std::string& eventName, const std::function<void(EventCustom*)>& callback);

    std::function<void(EventCustom*)> onCustomEvent;
    const std::string& getEventName() const { return getListenerID(); }

    bool checkAvailable() const override { return static_cast<bool>(onCustomEvent); }
    EventListenerCustom* clone() const override;

protected:
    explicit EventListenerCustom(const std::string& name) : EventListener(Type::CUSTOM, name) {}
};

}  // namespace engine
