/*
 * Keeps one list of retained listeners and hands each event to the matching ones in a fixed order.
 * dispatchEvent picks the event type, orderedListeners builds a sorted snapshot for it, and
 * deliverable is asked again just before a listener is called, since an earlier callback may have
 * changed its state. Touches take a longer path: a listener claims a touch on BEGAN, and the claim
 * decides who gets the later phases. Removal only sets flags while the depth counter _dispatching
 * is above zero; purgeRemoved drops and releases the flagged entries once the outermost dispatch
 * has finished.
 */
#include "engine/core/EventDispatcher.h"

#include <algorithm>
#include <unordered_map>

#include "engine/base/Assert.h"
#include "engine/core/Director.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/core/Touch.h"
#include "engine/core/Transition.h"

namespace engine {

namespace {
// Draw order of the running scene's nodes: children with z < 0, the node, the other
// children. With onlyVisible, invisible subtrees are left out. Transitions are not
// entered: nothing under a scene that is fading in or out takes touches.
void collectDrawOrder(Node* n, bool onlyVisible, std::unordered_map<const Node*, unsigned>& order, unsigned& next) {
    // Returning before a number is given leaves the node and everything below it out of the map,
    // which orderedListeners takes as "no touches" for their listeners.
    if (onlyVisible && !n->isVisible()) return;
    const auto& children = n->getChildren();
    size_t i = 0;
    // The loop stops at the first child with z >= 0, so it relies on the children being sorted by
    // z. Example: node P with children A (z -1) and B (z 0) gives A = 1, P = 2, B = 3, and B is
    // asked first.
    for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i)
        collectDrawOrder(children[i], onlyVisible, order, next);
    // Counting starts at 1, which leaves rank 0 for nodes that are not in the drawn tree.
    order[n] = ++next;
    for (; i < children.size(); ++i) collectDrawOrder(children[i], onlyVisible, order, next);
}

// Also true for classes derived from TransitionScene; a null scene gives false.
bool isTransition(const Scene* s) { return dynamic_cast<const TransitionScene*>(s) != nullptr; }
}  // namespace

EventDispatcher::EventDispatcher() = default;

EventDispatcher::~EventDispatcher() {
    // Each list entry holds one reference, taken in addListener, so entries flagged as removed but
    // not yet purged are released here as well.
    for (EventListener* l : _listeners) l->release();
}

// Common end of all registrations; callers set node, priority and pause state first. The growing
// _seq records the order of adding and breaks ties when listeners are sorted. The reference taken
// here is given back by purgeRemoved or the destructor.
void EventDispatcher::addListener(EventListener* l) {
    l->_registered = true;
    l->_removed = false;
    l->_seq = ++_seq;
    l->retain();
    _listeners.push_back(l);
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* l, Node* node) {
    // Without a node the listener would never be delivered nor removed with anything.
    ENGINE_ASSERT(l && node, "listener and node required");
    // A listener that is already registered is turned away: a second list entry would have it
    // called twice for one event.
    if (!l || !node || l->_registered || !l->checkAvailable()) return;
    l->_node = node;
    l->_fixedPriority = 0;
    // On a node that is not running yet the listener starts paused and stays silent until
    // resumeEventListenersForTarget clears the flag.
    l->_paused = !node->isRunning();
    addListener(l);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* l, int priority) {
    // Priority 0 marks a scene-graph listener: ordering and removal would treat it as one.
    ENGINE_ASSERT(l && priority != 0, "fixed priority 0 is the scene graph's");
    if (!l || priority == 0 || l->_registered || !l->checkAvailable()) return;
    l->_node = nullptr;
    l->_fixedPriority = priority;
    l->_paused = false;
    addListener(l);
}

EventListenerCustom* EventDispatcher::addCustomEventListener(const std::string& name,
                                                             const std::function<void(EventCustom*)>& cb) {
    EventListenerCustom* l = EventListenerCustom::create(name, cb);
    addEventListenerWithFixedPriority(l, 1);
    return l;
}

EventListenerCustom* EventDispatcher::addCustomEventListener(const std::string& name,
                                                             const std::function<void(EventCustom*)>& cb, Node* owner) {
    // Bound to nothing, the listener could never be removed with its owner.
    ENGINE_ASSERT(owner, "a bound listener needs its node");
    if (!owner) return nullptr;
    EventListenerCustom* l = EventListenerCustom::create(name, cb);
    if (!l->checkAvailable()) return nullptr;
    // Ordered as a fixed-priority listener, stopped and removed through its node.
    l->_node = owner;
    // The nonzero priority keeps this listener out of the scene-graph group, which needs both a
    // node and priority 0. The node still counts for pausing, removal by target and the running
    // check in deliverable, and it makes setPriority pass the listener over.
    l->_fixedPriority = 1;
    l->_paused = !owner->isRunning();
    addListener(l);
    return l;
}

// The argument is only compared with the list entries, never dereferenced, so a pointer that is
// not in the list changes nothing.
void EventDispatcher::removeEventListener(EventListener* l) {
    if (!l) return;
    for (EventListener* x : _listeners)
        if (x == l && !x->_removed) {
            x->_removed = true;
            x->_registered = false;
        }
    // Inside a dispatch the entry stays in the list, flagged, and deliverable refuses it from now
    // on; dispatchEvent purges it at the end.
    if (_dispatching == 0) purgeRemoved();
}

void EventDispatcher::removeEventListenersForType(EventListener::Type type) {
    for (EventListener* l : _listeners)
        if (l->getType() == type) {
            l->_removed = true;
            l->_registered = false;
        }
    if (_dispatching == 0) purgeRemoved();
}

void EventDispatcher::removeEventListenersForTarget(Node* target, bool recursive) {
    if (!target) return;
    for (EventListener* l : _listeners)
        if (l->_node == target) {
            l->_removed = true;
            l->_registered = false;
        }
    // The walk over _listeners at this level is finished before the recursion starts, so the purge
    // made by a nested call cannot invalidate its iterators.
    if (recursive)
        for (Node* c : target->getChildren()) removeEventListenersForTarget(c, true);
    if (_dispatching == 0) purgeRemoved();
}

void EventDispatcher::removeCustomEventListeners(const std::string& name) {
    // The name is compared with the listener ID, and the type test keeps listeners of other kinds
    // out even if their ID equals the name. Listeners bound to an owner are removed too.
    for (EventListener* l : _listeners)
        if (l->getType() == EventListener::Type::CUSTOM && l->getListenerID() == name) {
            l->_removed = true;
            l->_registered = false;
        }
    if (_dispatching == 0) purgeRemoved();
}

void EventDispatcher::removeAllEventListeners() {
    for (EventListener* l : _listeners) {
        l->_removed = true;
        l->_registered = false;
    }
    if (_dispatching == 0) purgeRemoved();
}

// Pausing is a flag, not a count: one resume undoes any number of pauses. Listeners added to the
// node later are not covered; they take their state from isRunning.
void EventDispatcher::pauseEventListenersForTarget(Node* target, bool recursive) {
    for (EventListener* l : _listeners)
        if (l->_node == target) l->_paused = true;
    if (recursive && target)
        for (Node* c : target->getChildren()) pauseEventListenersForTarget(c, true);
}

// Clearing the flag is not enough for delivery: deliverable also wants the node to be running, so
// resuming a node outside the scene has no effect until it enters.
void EventDispatcher::resumeEventListenersForTarget(Node* target, bool recursive) {
    for (EventListener* l : _listeners)
        if (l->_node == target) l->_paused = false;
    if (recursive && target)
        for (Node* c : target->getChildren()) resumeEventListenersForTarget(c, true);
}

// Changes only listeners without a node, and never to 0, so a listener cannot slip into the
// scene-graph group. A dispatch already under way keeps the order it computed at its start.
void EventDispatcher::setPriority(EventListener* l, int priority) {
    if (!l || priority == 0) return;
    for (EventListener* x : _listeners)
        if (x == l && !x->_removed && !x->_node) x->_fixedPriority = priority;
}

void EventDispatcher::purgeRemoved() {
    // A dispatch walks a copy of the list but reads each listener's flags; releasing a
    // listener under it would leave the walk a freed listener.
    ENGINE_ASSERT(_dispatching == 0, "listeners purged during a dispatch");
    std::vector<EventListener*> dead;
    // Dead listeners are taken out of the list first and released afterwards. A release can
    // destroy callbacks and whatever they captured, and that code may call back into the
    // dispatcher, which then finds the list already consistent.
    _listeners.erase(std::remove_if(_listeners.begin(), _listeners.end(),
                                    [&dead](EventListener* l) {
                                        if (l->_removed) dead.push_back(l);
                                        return l->_removed;
                                    }),
                     _listeners.end());
    for (EventListener* l : dead) {
        // Someone else may still hold a reference to the listener, so it must not keep pointing at
        // a node that can go away.
        l->_node = nullptr;
        l->release();
    }
}

// Looks at the listener's own flags only. The node may be hidden or covered by a swallowing
// listener, so true does not mean that a touch would reach it now.
bool EventDispatcher::hasTouchListenerFor(const Node* node) const {
    for (const EventListener* l : _listeners)
        if (l->getType() == EventListener::Type::TOUCH_ONE_BY_ONE && l->_node == node && !l->_removed && l->_enabled &&
            !l->_paused)
            return true;
    return false;
}

bool EventDispatcher::deliverable(const EventListener* l, bool) {
    if (l->_removed || !l->_enabled || l->_paused) return false;
    // Fixed-priority listeners without a node skip this test.
    if (l->_node && !l->_node->isRunning()) return false;
    return true;
}

// Returns raw pointers without retaining them; they stay valid because purging waits until no
// dispatch is running. The copy also means that listeners added by a callback are not part of the
// current walk. An empty id turns the name filter off.
std::vector<EventListener*> EventDispatcher::orderedListeners(EventListener::Type type, const std::string& id,
                                                              bool touch) const {
    std::vector<EventListener*> neg, graph, pos;
    for (EventListener* l : _listeners) {
        if (l->_removed || l->getType() != type) continue;
        if (!id.empty() && l->getListenerID() != id) continue;
        if (l->_node && l->_fixedPriority == 0)
            graph.push_back(l);
        else if (l->_fixedPriority < 0)
            neg.push_back(l);
        else
            pos.push_back(l);
    }
    auto byPriority = [](const EventListener* a, const EventListener* b) {
        if (a->_fixedPriority != b->_fixedPriority) return a->_fixedPriority < b->_fixedPriority;
        // Equal priorities run in the order added, the reverse of the rule for scene-graph
        // listeners below.
        return a->_seq < b->_seq;
    };
    std::stable_sort(neg.begin(), neg.end(), byPriority);
    std::stable_sort(pos.begin(), pos.end(), byPriority);

    if (!graph.empty()) {
        std::unordered_map<const Node*, unsigned> order;
        unsigned next = 0;
        Scene* running = Director::getInstance()->getRunningScene();
        // With no running scene, or during a transition, the map stays empty: touches then reach
        // no scene-graph listener, while other events still do, with rank 0. For those other
        // events hidden nodes are numbered too.
        if (running && !isTransition(running)) collectDrawOrder(running, touch, order, next);
        std::vector<std::pair<unsigned, EventListener*>> ranked;
        for (EventListener* l : graph) {
            auto it = order.find(l->_node);
            if (it == order.end()) {
                // Not drawn in the running scene (hidden, or under a transition): no touches.
                if (touch) continue;
                // Rank 0 sorts behind every drawn node, so these listeners are called last in the
                // group.
                ranked.push_back({0u, l});
            } else {
                ranked.push_back({it->second, l});
            }
        }
        // Topmost node first; for one node, the listener added last first.
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
            // Example: ranks 3, 1 and 0 are called in that order; two listeners on the node of
            // rank 3 with _seq 5 and 8 run as 8, then 5.
            if (a.first != b.first) return a.first > b.first;
            return a.second->_seq > b.second->_seq;
        });
        graph.clear();
        for (auto& r : ranked) graph.push_back(r.second);
    }

    std::vector<EventListener*> out;
    out.reserve(neg.size() + graph.size() + pos.size());
    out.insert(out.end(), neg.begin(), neg.end());
    out.insert(out.end(), graph.begin(), graph.end());
    out.insert(out.end(), pos.begin(), pos.end());
    return out;
}

// Runs inside dispatchEvent, which holds _dispatching above zero. The order is computed once and
// used for all touches of the event.
void EventDispatcher::dispatchTouchEvent(EventTouch* event) {
    auto listeners = orderedListeners(EventListener::Type::TOUCH_ONE_BY_ONE, std::string(), true);
    // Claims must be released even by listeners that can no longer receive the end.
    std::vector<EventListenerTouchOneByOne*> all;
    for (EventListener* l : _listeners)
        if (l->getType() == EventListener::Type::TOUCH_ONE_BY_ONE)
            all.push_back(static_cast<EventListenerTouchOneByOne*>(l));
    for (auto* l : all) l->retain();

    for (Touch* touch : event->getTouches()) {
        // Stopping applies to one touch; without the reset, a stop made for the first finger would
        // also cut off the second.
        event->resetStopped();
        if (event->getEventCode() == EventTouch::EventCode::BEGAN) {
            for (EventListener* base : listeners) {
                auto* l = static_cast<EventListenerTouchOneByOne*>(base);
                // A listener without onTouchBegan cannot claim, so its other touch callbacks are
                // never reached.
                if (!deliverable(l, true) || !l->onTouchBegan) continue;
                event->setCurrentTarget(l->_node);
                bool claimed = l->onTouchBegan(touch, event);
                // A listener removed during its own callback gets no claim even if it returned
                // true, and it does not swallow: the search goes on to the listeners after it.
                if (claimed && !l->_removed) {
                    if (!l->hasClaimed(touch)) l->_claimed.push_back(touch);
                    if (l->_swallow) break;
                }
                if (event->isStopped()) break;
            }
        } else {
            bool ending = event->getEventCode() != EventTouch::EventCode::MOVED;
            for (EventListener* base : listeners) {
                auto* l = static_cast<EventListenerTouchOneByOne*>(base);
                if (!l->hasClaimed(touch)) continue;
                // A claiming listener that is paused or disabled misses the callback, but the
                // steps below still apply: its claim ends with the touch, and if it swallows, the
                // walk stops here.
                if (deliverable(l, false)) {
                    event->setCurrentTarget(l->_node);
                    switch (event->getEventCode()) {
                        case EventTouch::EventCode::MOVED:
                            if (l->onTouchMoved) l->onTouchMoved(touch, event);
                            break;
                        case EventTouch::EventCode::ENDED:
                            if (l->onTouchEnded) l->onTouchEnded(touch, event);
                            break;
                        case EventTouch::EventCode::CANCELLED:
                            if (l->onTouchCancelled) l->onTouchCancelled(touch, event);
                            break;
                        default: break;
                    }
                }
                bool swallow = l->_swallow;
                // The claim is dropped after the callback, so hasClaimed still holds while
                // onTouchEnded or onTouchCancelled runs.
                if (ending)
                    l->_claimed.erase(std::remove(l->_claimed.begin(), l->_claimed.end(), touch), l->_claimed.end());
                if (swallow || event->isStopped()) break;
            }
            // Listeners whose node was hidden since BEGAN are missing from the sorted list, and a
            // swallow or stop may have cut the walk short. This sweep clears their claims, so that
            // a later touch using the same Touch object is not taken for one they own.
            if (ending)
                for (auto* l : all)
                    l->_claimed.erase(std::remove(l->_claimed.begin(), l->_claimed.end(), touch), l->_claimed.end());
        }
    }
    for (auto* l : all) l->release();
}

void EventDispatcher::dispatchEvent(Event* event) {
    if (!_enabled || !event) return;
    // A callback may dispatch another event, so this is a depth and not a flag: only the outermost
    // call brings it back to 0 and purges.
    ++_dispatching;
    event->resetStopped();
    switch (event->getType()) {
        case Event::Type::TOUCH: dispatchTouchEvent(static_cast<EventTouch*>(event)); break;
        case Event::Type::KEYBOARD: {
            auto* ke = static_cast<EventKeyboard*>(event);
            for (EventListener* base : orderedListeners(EventListener::Type::KEYBOARD, std::string(), false)) {
                auto* l = static_cast<EventListenerKeyboard*>(base);
                if (!deliverable(l, false)) continue;
                event->setCurrentTarget(l->_node);
                if (ke->isPressed()) {
                    if (l->onKeyPressed) l->onKeyPressed(ke->getKeyCode(), event);
                } else if (l->onKeyReleased) {
                    l->onKeyReleased(ke->getKeyCode(), event);
                }
                if (event->isStopped()) break;
            }
            break;
        }
        case Event::Type::ACCELERATION: {
            auto* ae = static_cast<EventAcceleration*>(event);
            for (EventListener* base : orderedListeners(EventListener::Type::ACCELERATION, std::string(), false)) {
                auto* l = static_cast<EventListenerAcceleration*>(base);
                if (!deliverable(l, false)) continue;
                event->setCurrentTarget(l->_node);
                // Listeners get a pointer to the event's own sample, so a value changed by one is
                // what the next one reads.
                l->onAccelerationEvent(ae->getAccelerationPtr(), event);
                if (event->isStopped()) break;
            }
            break;
        }
        case Event::Type::CUSTOM: {
            auto* ce = static_cast<EventCustom*>(event);
            // An empty name would switch off the filter in orderedListeners and reach every custom
            // listener, so such an event goes to nobody.
            if (ce->getEventName().empty()) break;
            for (EventListener* base : orderedListeners(EventListener::Type::CUSTOM, ce->getEventName(), false)) {
                auto* l = static_cast<EventListenerCustom*>(base);
                if (!deliverable(l, false)) continue;
                event->setCurrentTarget(l->_node);
                l->onCustomEvent(ce);
                if (event->isStopped()) break;
            }
            break;
        }
    }
    // The caller may keep or reuse the event, which should not go on pointing at the last node
    // served.
    event->setCurrentTarget(nullptr);
    if (--_dispatching == 0) purgeRemoved();
}

// The event lives on the stack and delivery is finished on return, so a listener must not keep the
// event pointer. userData is passed through untouched and stays the caller's.
void EventDispatcher::dispatchCustomEvent(const std::string& name, void* userData) {
    EventCustom ev(name);
    ev.setUserData(userData);
    dispatchEvent(&ev);
}

// The text is copied into the event and dies with it, so a listener that needs it later must copy
// it. String literals select this overload, because a const char* does not convert to void*.
void EventDispatcher::dispatchCustomEvent(const std::string& name, const std::string& text) {
    EventCustom ev(name);
    ev.setDataString(text);
    dispatchEvent(&ev);
}

// Entries flagged during a dispatch are no longer counted, although they stay in the list until
// the purge.
size_t EventDispatcher::getListenerCount() const {
    return static_cast<size_t>(
        std::count_if(_listeners.begin(), _listeners.end(), [](const EventListener* l) { return !l->_removed; }));
}

size_t EventDispatcher::getCustomListenerCount(const std::string& name) const {
    return static_cast<size_t>(std::count_if(_listeners.begin(), _listeners.end(), [&](const EventListener* l) {
        return !l->_removed && l->getType() == EventListener::Type::CUSTOM && l->getListenerID() == name;
    }));
}

// Compares the ID for listeners of every type, not just custom ones, and also counts paused or
// disabled ones.
bool EventDispatcher::hasEventListener(const std::string& id) const {
    for (const EventListener* l : _listeners)
        if (!l->_removed && l->getListenerID() == id) return true;
    return false;
}

}  // namespace engine
