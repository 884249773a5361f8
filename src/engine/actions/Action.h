// Action base classes.
//
// An action changes its target over time. Node::runAction hands it to the ActionManager,
// which calls startWithTarget, then step(dt) every frame until isDone(), then stop().
// Interval actions map elapsed time to t in [0, 1] and call update(t); instant actions
// do their work in update(1) on their first step. Time-based: value = f(time), so a long
// frame never overshoots (t is clamped to 1).
//
// An action runs on one target at a time. To run "the same" action on two nodes, give the
// second a clone().
#pragma once

#include "engine/base/Ref.h"

namespace engine {

class Node;

class Action : public Ref {
public:
    static constexpr int INVALID_TAG = -1;

    virtual void startWithTarget(Node* target);
    virtual void stop();
    virtual void step(float dt) = 0;
    // t in [0, 1] (may go beyond for overshooting easings).
    virtual void update(float t) { (void)t; }
    virtual bool isDone() const { return true; }
    virtual Action* clone() const = 0;

    Node* getTarget() const { return _target; }
    void setTarget(Node* t) { _target = t; }
    Node* getOriginalTarget() const { return _originalTarget; }
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }

protected:
    Action() = default;
    Node* _target = nullptr;  // not retained: the target owns the action's run
    Node* _originalTarget = nullptr;
    int _tag = INVALID_TAG;
};

class FiniteTimeAction : public Action {
public:
    float getDuration() const { return _duration; }
    void setDuration(float d) { _duration = d; }
    FiniteTimeAction* clone() const override = 0;

protected:
    float _duration = 0.0f;
};

class ActionInterval : public FiniteTimeAction {
public:
    bool initWithDuration(float d);
    void startWithTarget(Node* target) override;
    void step(float dt) override;
    bool isDone() const override;
    float getElapsed() const { return _elapsed; }
    ActionInterval* clone() const override = 0;

protected:
    float _elapsed = 0.0f;
    bool _firstTick = true;
    bool _done = false;
};

class ActionInstant : public FiniteTimeAction {
public:
    void startWithTarget(Node* target) override;
    void step(float dt) override;
    bool isDone() const override { return _done; }
    ActionInstant* clone() const override = 0;

protected:
    bool _done = false;
};

// Anything a ProgressTo can drive (the progress timer implements it).
class ProgressTarget {
public:
    virtual ~ProgressTarget() = default;
    virtual void setPercentage(float percentage) = 0;  // 0..100
    virtual float getPercentage() const = 0;
};

}  // namespace engine
