// Easing wrappers: run an inner interval action with its time bent by an easing curve.
#pragma once

#include "engine/actions/ActionInterval.h"

namespace engine {

// Base of the easing classes. While a wrapper is running, its inner action should not be run
// separately, because both uses would set the same target and state. Subclasses supply the curve
// through ease() and inherit the timing.
class ActionEase : public ActionInterval {
public:
    // Gives up the wrapper's hold on the inner action.
    ~ActionEase() override;
    // Restarts the wrapper's clock and binds both actions to target; needs a successful
    // initWithAction first, as _inner is used without a null check.
    void startWithTarget(Node* target) override;
    // Stops the inner action before the wrapper, so both drop their target.
    void stop() override;
    // t is the linear progress; the inner action receives the eased value in its place.
    void update(float t) override;
    // Borrowed pointer: a caller that keeps it beyond the wrapper's life must retain it.
    ActionInterval* getInnerAction() const { return _inner; }

protected:
    // Returns false for a null action and then leaves the object unchanged.
    bool initWithAction(ActionInterval* action);
    // The curve itself, called on each update. It should depend on t and fixed parameters alone,
    // so that a frame's result does not depend on how many frames came before.
    virtual float ease(float t) const = 0;
    // Set by initWithAction and released in the destructor.
    ActionInterval* _inner = nullptr;  // retained
};

// Declares an ease without parameters; the bodies come from ENGINE_DEFINE_EASE in the source file.
// The class ends with its own semicolon, so uses of the macro take none.
#define ENGINE_DECLARE_EASE(NAME)                    \
    class NAME : public ActionEase {                 \
    public:                                          \
        static NAME* create(ActionInterval* action); \
        NAME* clone() const override;                \
                                                     \
    protected:                                       \
        float ease(float t) const override;          \
    };

// These names must match the list in the source file, or the class is left without its create,
// clone and ease.
ENGINE_DECLARE_EASE(EaseSineIn)
ENGINE_DECLARE_EASE(EaseSineOut)
ENGINE_DECLARE_EASE(EaseSineInOut)
ENGINE_DECLARE_EASE(EaseQuadraticActionIn)
ENGINE_DECLARE_EASE(EaseQuadraticActionOut)
ENGINE_DECLARE_EASE(EaseQuadraticActionInOut)
ENGINE_DECLARE_EASE(EaseExponentialIn)
ENGINE_DECLARE_EASE(EaseExponentialOut)
ENGINE_DECLARE_EASE(EaseExponentialInOut)
ENGINE_DECLARE_EASE(EaseBounceIn)
ENGINE_DECLARE_EASE(EaseBounceOut)
ENGINE_DECLARE_EASE(EaseBounceInOut)
ENGINE_DECLARE_EASE(EaseBackIn)
ENGINE_DECLARE_EASE(EaseBackOut)
ENGINE_DECLARE_EASE(EaseBackInOut)

#undef ENGINE_DECLARE_EASE

// Rate-based easing: t^rate.
#define ENGINE_DECLARE_RATE_EASE(NAME)                           \
    class NAME : public ActionEase {                             \
    public:                                                      \
        static NAME* create(ActionInterval* action, float rate); \
        NAME* clone() const override;                            \
                                                                 \
    protected:                                                   \
        float ease(float t) const override;                      \
        float _rate = 2.0f;                                      \
    };

ENGINE_DECLARE_RATE_EASE(EaseIn)
ENGINE_DECLARE_RATE_EASE(EaseOut)
ENGINE_DECLARE_RATE_EASE(EaseInOut)

#undef ENGINE_DECLARE_RATE_EASE

// Elastic easing with a period (default 0.3).
#define ENGINE_DECLARE_ELASTIC_EASE(NAME)                                 \
    class NAME : public ActionEase {                                      \
    public:                                                               \
        static NAME* create(ActionInterval* action, float period = 0.3f); \
        NAME* clone() const override;                                     \
                                                                          \
    protected:                                                            \
        float ease(float t) const override;                               \
        float _period = 0.3f;                                             \
    };

ENGINE_DECLARE_ELASTIC_EASE(EaseElasticIn)
ENGINE_DECLARE_ELASTIC_EASE(EaseElasticOut)
ENGINE_DECLARE_ELASTIC_EASE(EaseElasticInOut)

#undef ENGINE_DECLARE_ELASTIC_EASE

}  // namespace engine
