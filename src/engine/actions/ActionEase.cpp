/*
 * Plays an interval action along a curve: the wrapper keeps the time and the inner action does the
 * work. ActionInterval::step turns elapsed time into t and calls update, which passes ease(t) to
 * the inner action's update. The inner action is started and stopped with the wrapper but its step
 * is not called here, so its own elapsed time does not advance. The concrete classes are generated
 * by macros and differ only in the easing function and its optional parameter.
 */
#include "engine/actions/ActionEase.h"

#include "engine/actions/Easing.h"

namespace engine {

// Balances the retain in initWithAction.
ActionEase::~ActionEase() { safeRelease(_inner); }

// Meant to run once on a new object, while _inner is still null. The duration is copied, so
// changing the inner action's duration later does not alter the wrapper's.
bool ActionEase::initWithAction(ActionInterval* action) {
    if (!action) return false;
    action->retain();
    _inner = action;
    return initWithDuration(action->getDuration());
}

// The inner action needs the target as well, since its update is what changes the node.
void ActionEase::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    _inner->startWithTarget(target);
}

void ActionEase::stop() {
    _inner->stop();
    ActionInterval::stop();
}

// For a 2 s action, 0.5 s in, t is 0.25 and the inner action gets ease(0.25). The result is not
// clamped, so a curve that leaves [0, 1] carries the inner action past its end values.
void ActionEase::update(float t) { _inner->update(ease(t)); }

// clone() copies the inner action too, because an action runs on one target at a time and two
// wrappers must not share one.
#define ENGINE_DEFINE_EASE(NAME, FN)                                          \
    NAME* NAME::create(ActionInterval* action) {                              \
        return createAutoreleased(new NAME(), &NAME::initWithAction, action); \
    }                                                                         \
    NAME* NAME::clone() const { return create(_inner->clone()); }             \
    float NAME::ease(float t) const { return easing::FN(t); }

// Each line pairs a class with a function in easing::. A new ease needs a line here and a matching
// declaration in the header.
ENGINE_DEFINE_EASE(EaseSineIn, sineIn)
ENGINE_DEFINE_EASE(EaseSineOut, sineOut)
ENGINE_DEFINE_EASE(EaseSineInOut, sineInOut)
ENGINE_DEFINE_EASE(EaseQuadraticActionIn, quadIn)
ENGINE_DEFINE_EASE(EaseQuadraticActionOut, quadOut)
ENGINE_DEFINE_EASE(EaseQuadraticActionInOut, quadInOut)
ENGINE_DEFINE_EASE(EaseExponentialIn, expoIn)
ENGINE_DEFINE_EASE(EaseExponentialOut, expoOut)
ENGINE_DEFINE_EASE(EaseExponentialInOut, expoInOut)
ENGINE_DEFINE_EASE(EaseBounceIn, bounceIn)
ENGINE_DEFINE_EASE(EaseBounceOut, bounceOut)
ENGINE_DEFINE_EASE(EaseBounceInOut, bounceInOut)
ENGINE_DEFINE_EASE(EaseBackIn, backIn)
ENGINE_DEFINE_EASE(EaseBackOut, backOut)
ENGINE_DEFINE_EASE(EaseBackInOut, backInOut)

#undef ENGINE_DEFINE_EASE

#define ENGINE_DEFINE_PARAM_EASE(NAME, MEMBER, FN)                        \
    NAME* NAME::create(ActionInterval* action, float param) {             \
        return createAutoreleased(                                        \
            new NAME(),                                                   \
            [param](NAME* e, ActionInterval* a) {                         \
                e->MEMBER = param;                                        \
                return e->initWithAction(a);                              \
            },                                                            \
            action);                                                      \
    }                                                                     \
    NAME* NAME::clone() const { return create(_inner->clone(), MEMBER); } \
    float NAME::ease(float t) const { return easing::FN(t, MEMBER); }

ENGINE_DEFINE_PARAM_EASE(EaseIn, _rate, powIn)
ENGINE_DEFINE_PARAM_EASE(EaseOut, _rate, powOut)
ENGINE_DEFINE_PARAM_EASE(EaseInOut, _rate, powInOut)
ENGINE_DEFINE_PARAM_EASE(EaseElasticIn, _period, elasticIn)
ENGINE_DEFINE_PARAM_EASE(EaseElasticOut, _period, elasticOut)
ENGINE_DEFINE_PARAM_EASE(EaseElasticInOut, _period, elasticInOut)

#undef ENGINE_DEFINE_PARAM_EASE

}  // namespace engine
