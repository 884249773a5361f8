#include "engine/core/ActionManager.h"

#include <algorithm>

#include "engine/actions/Action.h"
#include "engine/core/Node.h"

namespace engine {

ActionManager::ActionManager() = default;

ActionManager::~ActionManager() { removeAllActions(); }

void ActionManager::addAction(Action* action, Node* target, bool paused) {
    if (!action || !target) return;
    for (const Entry& e : _entries)
        if (e.action == action && !e.dead) return;   // already running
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
    return static_cast<size_t>(
        std::count_if(_entries.begin(), _entries.end(), [target](const Entry& e) { return !e.dead && e.target == target; }));
}

size_t ActionManager::getNumberOfRunningActions() const {
    return static_cast<size_t>(std::count_if(_entries.begin(), _entries.end(), [](const Entry& e) { return !e.dead; }));
}

void ActionManager::pauseTarget(Node* target) { _pausedTargets.insert(target); }

void ActionManager::resumeTarget(Node* target) { _pausedTargets.erase(target); }

bool ActionManager::isTargetPaused(const Node* target) const { return _pausedTargets.count(target) != 0; }

void ActionManager::purge() {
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
    _updating = true;
    // Index loop: steps may append entries (they are fresh and wait for the next frame).
    for (size_t i = 0; i < _entries.size(); ++i) {
        if (_entries[i].dead || _entries[i].fresh || isTargetPaused(_entries[i].target)) continue;
        Action* a = _entries[i].action;
        Node* target = _entries[i].target;
        a->retain();
        target->retain();
        a->step(dt);
        // Re-find: the vector may have grown (moved) during the step.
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
