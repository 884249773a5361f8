// Interval actions. Every create() returns an autoreleased action (null for bad input,
// such as a null inner action).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <vector>

#include "engine/actions/Action.h"
#include "engine/base/Color.h"
#include "engine/base/Geometry.h"

namespace engine {

class MoveBy : public ActionInterval {
public:
    static MoveBy* create(float duration, const Vec2& delta);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    MoveBy* clone() const override;

protected:
    Vec2 _delta, _start;
};

class MoveTo : public ActionInterval {
public:
    static MoveTo* create(float duration, const Vec2& position);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    MoveTo* clone() const override;

protected:
    Vec2 _end, _start;
};

class ScaleTo : public ActionInterval {
public:
    static ScaleTo* create(float duration, float s);
    static ScaleTo* create(float duration, float sx, float sy);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    ScaleTo* clone() const override;

protected:
    float _endX = 1, _endY = 1, _startX = 1, _startY = 1;
};

// Multiplies the scale at start by (sx, sy) over the duration.
class ScaleBy : public ActionInterval {
public:
    static ScaleBy* create(float duration, float s);
    static ScaleBy* create(float duration, float sx, float sy);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    ScaleBy* clone() const override;

protected:
    float _byX = 1, _byY = 1, _startX = 1, _startY = 1;
};

// Degrees, clockwise. RotateTo takes the shorter way round.
class RotateTo : public ActionInterval {
public:
    static RotateTo* create(float duration, float degrees);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    RotateTo* clone() const override;

protected:
    float _end = 0, _start = 0, _diff = 0;
};

class RotateBy : public ActionInterval {
public:
    static RotateBy* create(float duration, float deltaDegrees);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    RotateBy* clone() const override;

protected:
    float _delta = 0, _start = 0;
};

class SkewTo : public ActionInterval {
public:
    static SkewTo* create(float duration, float skewX, float skewY);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    SkewTo* clone() const override;

protected:
    float _endX = 0, _endY = 0, _startX = 0, _startY = 0;
};

class SkewBy : public ActionInterval {
public:
    static SkewBy* create(float duration, float deltaX, float deltaY);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    SkewBy* clone() const override;

protected:
    float _dX = 0, _dY = 0, _startX = 0, _startY = 0;
};

class FadeTo : public ActionInterval {
public:
    static FadeTo* create(float duration, uint8_t opacity);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    FadeTo* clone() const override;

protected:
    uint8_t _to = 255, _from = 255;
};

class FadeIn : public FadeTo {
public:
    static FadeIn* create(float duration);  // to opacity 255
    FadeIn* clone() const override;
};

class FadeOut : public FadeTo {
public:
    static FadeOut* create(float duration);  // to opacity 0
    FadeOut* clone() const override;
};

class TintTo : public ActionInterval {
public:
    static TintTo* create(float duration, uint8_t r, uint8_t g, uint8_t b);
    static TintTo* create(float duration, const Color3B& color) { return create(duration, color.r, color.g, color.b); }
    void startWithTarget(Node* target) override;
    void update(float t) override;
    TintTo* clone() const override;

protected:
    Color3B _to, _from;
};

// Toggles visibility `blinks` times over the duration; restores the visibility at stop.
class Blink : public ActionInterval {
public:
    static Blink* create(float duration, int blinks);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    void stop() override;
    Blink* clone() const override;

protected:
    int _times = 0;
    bool _originalVisible = true;
};

class DelayTime : public ActionInterval {
public:
    static DelayTime* create(float duration);
    void update(float) override {}
    DelayTime* clone() const override;
};

// Drives a ProgressTarget's percentage (the target node must implement ProgressTarget).
class ProgressTo : public ActionInterval {
public:
    static ProgressTo* create(float duration, float percent);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    ProgressTo* clone() const override;

protected:
    float _to = 0, _from = 0;
    ProgressTarget* _progress = nullptr;
};

class ProgressFromTo : public ActionInterval {
public:
    static ProgressFromTo* create(float duration, float fromPercent, float toPercent);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    ProgressFromTo* clone() const override;

protected:
    float _to = 0, _from = 0;
    ProgressTarget* _progress = nullptr;
};

// The camera-orbit flip, in 2D: the node turns about its vertical axis, shown as a
// horizontal squash. Angle Z goes from startAngleZ to startAngleZ + deltaAngleZ (degrees)
// and the node's flip factor (Node::setFlipScaleX) is cos(angle Z). Radius and angle X
// are accepted and have no visible effect in 2D.
class OrbitCamera : public ActionInterval {
public:
    static OrbitCamera* create(float duration, float radius, float deltaRadius, float startAngleZ, float deltaAngleZ,
                               float angleX, float deltaAngleX);
    void startWithTarget(Node* target) override;
    void update(float t) override;
    OrbitCamera* clone() const override;

protected:
    float _radius = 1, _deltaRadius = 0, _angleZ = 0, _deltaAngleZ = 0, _angleX = 0, _deltaAngleX = 0;
};

// The members of a Sequence or a Spawn, retained, in the order given. Both are built the
// same three ways: create(a, b, c) or create(a, b, c, nullptr) (the first null ends the
// list), create(vector) (null entries are skipped), createWithTwoActions(a, b) (both
// required); with no member left, create gives null.
class ActionList : public ActionInterval {
public:
    ~ActionList() override;

    // The argument list of the variadic create(): members up to the first null.
    template <class... Ts>
    static std::vector<FiniteTimeAction*> collect(Ts... actions) {
        std::vector<FiniteTimeAction*> list;
        bool ended = false;
        (addUntilNull(list, ended, actions), ...);
        return list;
    }

protected:
    // Retains the non-null members; false when there are none.
    bool initWithMembers(const std::vector<FiniteTimeAction*>& actions);
    std::vector<FiniteTimeAction*> cloneMembers() const;

    std::vector<FiniteTimeAction*> _actions;  // retained

private:
    template <class T>
    static void addUntilNull(std::vector<FiniteTimeAction*>& list, bool& ended, T a) {
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
            ended = true;
        } else {
            if (!a) ended = true;
            if (!ended) list.push_back(a);
        }
    }
};

// The three create() forms of a list action, for Sequence and Spawn (`Derived` provides
// initWithActions and befriends this class).
template <class Derived>
class ActionListOf : public ActionList {
public:
    template <class... Ts>
    static Derived* create(Ts... actions) {
        return create(collect(actions...));
    }
    static Derived* create(const std::vector<FiniteTimeAction*>& actions) {
        return createAutoreleased(new Derived(), &Derived::initWithActions, actions);
    }
    static Derived* createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two) {
        if (!one || !two) return nullptr;
        return create(std::vector<FiniteTimeAction*>{one, two});
    }
};

// Runs its actions one after the other. Zero-length members run in order in the same step.
class Sequence : public ActionListOf<Sequence> {
public:
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    Sequence* clone() const override { return create(cloneMembers()); }

protected:
    friend class ActionListOf<Sequence>;
    bool initWithActions(const std::vector<FiniteTimeAction*>& actions);
    std::vector<float> _ends;  // cumulative end time of each
    int _current = -1;         // index of the action started last
};

// Runs its actions at the same time; lasts as long as the longest.
class Spawn : public ActionListOf<Spawn> {
public:
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    Spawn* clone() const override { return create(cloneMembers()); }

protected:
    friend class ActionListOf<Spawn>;
    bool initWithActions(const std::vector<FiniteTimeAction*>& actions);
    std::vector<bool> _finished;
};

// Runs the inner action `times` times in a row.
class Repeat : public ActionInterval {
public:
    static Repeat* create(FiniteTimeAction* action, unsigned int times);
    ~Repeat() override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    bool isDone() const override;
    Repeat* clone() const override;
    FiniteTimeAction* getInnerAction() const { return _inner; }

protected:
    bool initWithAction(FiniteTimeAction* action, unsigned int times);
    FiniteTimeAction* _inner = nullptr;
    unsigned int _times = 1;
    unsigned int _total = 0;  // completed runs
    float _nextDt = 0;
};

// Restarts the inner action whenever it ends, for ever (never done; stop it).
class RepeatForever : public ActionInterval {
public:
    static RepeatForever* create(ActionInterval* action);
    ~RepeatForever() override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    bool isDone() const override { return false; }
    RepeatForever* clone() const override;
    ActionInterval* getInnerAction() const { return _inner; }

protected:
    bool initWithAction(ActionInterval* action);
    ActionInterval* _inner = nullptr;
};

}  // namespace engine
