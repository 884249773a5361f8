// EventDispatcher: delivers touches, keys, accelerometer samples and custom events to
// listeners.
//
// Order of delivery for one event: fixed-priority listeners with priority < 0 (lowest
// first), then scene-graph listeners of running nodes, the node drawn on top first (for
// touches, only nodes visible with all their ancestors take part), then fixed-priority
// listeners with priority > 0. Among listeners of one node, the last added goes first.
//
// Touches are one-by-one: on BEGAN each listener in order may claim the touch by returning
// true; a claiming listener that swallows ends the search. MOVED/ENDED/CANCELLED go only
// to the listeners that claimed the touch.
//
// A scene-graph listener receives nothing while its node is not running (it left the
// scene, or has not entered yet) or is paused; node cleanup removes its listeners. Custom
// listeners bound to a node (addCustomEventListener with an owner) follow the same rule.
// Listeners may be added and removed during a dispatch: a removed listener gets nothing
// more, even in the same dispatch; an added one takes part from the next event.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/EventListener.h"

namespace engine {

class Node;

class EventDispatcher {
public:
    EventDispatcher();
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // `listener` must not be registered yet (register a clone() to reuse one).
    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    // priority must not be 0 (0 is the scene graph's place).
    void addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority);
    // Convenience: a fixed-priority (1) custom listener; returned, owned by the dispatcher.
    EventListenerCustom* addCustomEventListener(const std::string& eventName,
                                                const std::function<void(EventCustom*)>& callback);
    // The same, bound to `owner`: it keeps its place among the custom listeners (priority 1,
    // in the order added) and lives with the node like the node's touch listeners: nothing
    // is delivered while the owner is not running (before it enters, after it leaves, while
    // paused), and it is removed with the owner's other listeners (cleanup, destruction,
    // removeEventListenersForTarget), which releases its callback. Owned by the dispatcher;
    // the pointer returned is valid only while the listener is registered.
    EventListenerCustom* addCustomEventListener(const std::string& eventName,
                                                const std::function<void(EventCustom*)>& callback, Node* owner);

    void removeEventListener(EventListener* listener);
    void removeEventListenersForType(EventListener::Type type);
    void removeEventListenersForTarget(Node* target, bool recursive = false);
    void removeCustomEventListeners(const std::string& eventName);
    void removeAllEventListeners();

    void pauseEventListenersForTarget(Node* target, bool recursive = false);
    void resumeEventListenersForTarget(Node* target, bool recursive = false);
    void setPriority(EventListener* listener, int fixedPriority);

    void setEnabled(bool enabled) { _enabled = enabled; }
    bool isEnabled() const { return _enabled; }

    void dispatchEvent(Event* event);
    void dispatchCustomEvent(const std::string& eventName, void* userData = nullptr);
    void dispatchCustomEvent(const std::string& eventName, const std::string& text);

    // Registered, not yet removed listeners (of one custom event name, or all).
    size_t getListenerCount() const;
    size_t getCustomListenerCount(const std::string& eventName) const;
    bool hasEventListener(const std::string& listenerID) const;
    // True when a registered, enabled, unpaused touch listener is tied to `node` (layout
    // dumps report which nodes take touches).
    bool hasTouchListenerFor(const Node* node) const;

private:
    std::vector<EventListener*> orderedListeners(EventListener::Type type, const std::string& id, bool touch) const;
    void dispatchTouchEvent(EventTouch* event);
    void addListener(EventListener* listener);
    void purgeRemoved();
    static bool deliverable(const EventListener* l, bool touch);

    std::vector<EventListener*> _listeners;  // retained; removed ones are purged after dispatch
    int _dispatching = 0;
    bool _enabled = true;
    unsigned long long _seq = 0;
};

}  // namespace engine
