// ActionManager: runs the actions of every node, once per frame.
//
// An action is retained while it runs and released when it is done or removed. Actions of
// one target step in the order they were added. Actions may add and remove actions
// (their own target's included) while stepping: removals take effect at once, added
// actions first step in the next frame.
#pragma once

#include <cstddef>
#include <unordered_set>
#include <vector>

namespace engine {

class Action;
class Node;

class ActionManager {
public:
    ActionManager();
    ~ActionManager();
    ActionManager(const ActionManager&) = delete;
    ActionManager& operator=(const ActionManager&) = delete;

    // Starts `action` on `target` (calls startWithTarget). Paused: kept but not stepped.
    void addAction(Action* action, Node* target, bool paused);
    void removeAction(Action* action);
    void removeActionByTag(int tag, Node* target);  // the first with that tag
    void removeAllActionsByTag(int tag, Node* target);
    void removeAllActionsFromTarget(Node* target);
    void removeAllActions();
    Action* getActionByTag(int tag, const Node* target) const;
    size_t getNumberOfRunningActionsInTarget(const Node* target) const;
    size_t getNumberOfRunningActions() const;

    void pauseTarget(Node* target);
    void resumeTarget(Node* target);
    bool isTargetPaused(const Node* target) const;

    void update(float dt);

private:
    struct Entry {
        Action* action;
        Node* target;
        bool dead;
        bool fresh;
    };
    std::vector<Entry> _entries;
    std::unordered_set<const Node*> _pausedTargets;
    bool _updating = false;
    void purge();
};

}  // namespace engine
