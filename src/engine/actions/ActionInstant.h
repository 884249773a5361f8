// Instant actions: done in the step in which they start.
#pragma once

#include <functional>

#include "engine/actions/Action.h"
#include "engine/base/Geometry.h"

namespace engine {

class CallFunc : public ActionInstant {
public:
    static CallFunc* create(const std::function<void()>& fn);
    // Calls selector on target (target retained while the action lives).
    static CallFunc* create(Ref* target, SEL_CallFunc selector);
    ~CallFunc() override;
    void update(float t) override;
    CallFunc* clone() const override;

protected:
    std::function<void()> _fn;
    Ref* _selTarget = nullptr;
    SEL_CallFunc _selector = nullptr;
};

// Calls with the action's target node.
class CallFuncN : public ActionInstant {
public:
    static CallFuncN* create(const std::function<void(Node*)>& fn);
    static CallFuncN* create(Ref* target, SEL_CallFuncN selector);
    ~CallFuncN() override;
    void update(float t) override;
    CallFuncN* clone() const override;

protected:
    std::function<void(Node*)> _fn;
    Ref* _selTarget = nullptr;
    SEL_CallFuncN _selector = nullptr;
};

class Show : public ActionInstant {
public:
    static Show* create();
    void update(float t) override;
    Show* clone() const override;
};

class Hide : public ActionInstant {
public:
    static Hide* create();
    void update(float t) override;
    Hide* clone() const override;
};

class ToggleVisibility : public ActionInstant {
public:
    static ToggleVisibility* create();
    void update(float t) override;
    ToggleVisibility* clone() const override;
};

// Removes the target from its parent (with cleanup by default).
class RemoveSelf : public ActionInstant {
public:
    static RemoveSelf* create(bool cleanup = true);
    void update(float t) override;
    RemoveSelf* clone() const override;

protected:
    bool _cleanup = true;
};

class Place : public ActionInstant {
public:
    static Place* create(const Vec2& position);
    void update(float t) override;
    Place* clone() const override;

protected:
    Vec2 _position;
};

}  // namespace engine
