#include "engine/core/ActionManager.h"

#include <algorithm>

#include "engine/actions/Action.h"
#include "engine/base/Assert.h"
#include "engine/core/Node.h"

namespace engine {

ActionManager::ActionManager() = default;

ActionManager::~ActionManager() { removeAllActions(); }

void ActionManager::addAction(Action* action, Node* target, bool paused) {
    if (!action || !target) return;
    for (const Entry& e : _entries)
        if (e.action == action && !e.dead) return;  // already running
    action->retain();
    _entries.push_back(Entry{action, target, false, _updating});
    if (paused) pauseTarget(target);
    action->startWithTarget(target);
}

void ActionManager::removeAction(Action* action) {
    for (Entry& e : _entries)
        if (e.action == action && !e.dead) {
            e.dead = true;
            break;
        }
    if (!_updating) purge();
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    for (Entry& e : _entries)
        if (!e.dead && e.target == target && e.action->getTag() == tag) {
            e.dead = true;
            break;
        }
    if (!_updating) purge();
}

void ActionManager::removeAllActionsByTag(int tag, Node* target) {
    for (Entry& e : _entries)
        if (!e.dead && e.target == target && e.action->getTag() == tag) e.dead = true;
    if (!_updating) purge();
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    for (Entry& e : _entries)
        if (e.target == target) e.dead = true;
    if (!_updating) purge();
}

void ActionManager::removeAllActions() {
    for (Entry& e : _entries) e.dead = true;
    _pausedTargets.clear();
    if (!_updating) purge();
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
    for (const Entry& e : _entries)
        if (!e.dead && e.target == target && e.action->getTag() == tag) return e.action;
    return nullptr;
}

size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
    return static_cast<size_t>(std::count_if(_entries.begin(), _entries.end(),
                                             [target](const Entry& e) { return !e.dead && e.target == target; }));
}

size_t ActionManager::getNumberOfRunningActions() const {
    return static_cast<size_t>(std::count_if(_entries.begin(), _entries.end(), [](const Entry& e) { return !e.dead; }));
}

void ActionManager::pauseTarget(Node* target) { _pausedTargets.insert(target); }

void ActionManager::resumeTarget(Node* target) { _pausedTargets.erase(target); }

bool ActionManager::isTargetPaused(const Node* target) const { return _pausedTargets.count(target) != 0; }

void ActionManager::purge() {
    // update() walks the entries by index; erasing under it would skip or repeat actions.
    ENGINE_ASSERT(!_updating, "action entries purged while update walks them");
    // Release after erasing: an action's destructor may release nodes that remove actions.
    std::vector<Action*> dead;
    _entries.erase(std::remove_if(_entries.begin(), _entries.end(),
                                  [&dead](const Entry& e) {
                                      if (e.dead) dead.push_back(e.action);
                                      return e.dead;
                                  }),
                   _entries.end());
    for (Action* a : dead) a->release();
}

void ActionManager::update(float dt) {
    // An action stepping the manager again would step every action twice in one frame.
    ENGINE_ASSERT(!_updating, "ActionManager::update called from inside an update");
    _updating = true;
    // Index loop: steps may append entries (they are fresh and wait for the next frame).
    for (size_t i = 0; i < _entries.size(); ++i) {
        if (_entries[i].dead || _entries[i].fresh || isTargetPaused(_entries[i].target)) continue;
        Action* a = _entries[i].action;
        Node* target = _entries[i].target;
        a->retain();
        target->retain();
        a->step(dt);
        // Steps only append entries or mark them dead, so index i still names this action
        // (the vector may have grown and moved: read it again through the index).
        ENGINE_ASSERT(i < _entries.size() && _entries[i].action == a, "action entry moved during its step");
        if (!_entries[i].dead && a->isDone()) {
            a->stop();
            _entries[i].dead = true;
        }
        target->release();
        a->release();
    }
    for (Entry& e : _entries) e.fresh = false;
    _updating = false;
    purge();
}

}  // namespace engine
