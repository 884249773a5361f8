/*
 * Actions that do their work in a single update. ActionInstant::step calls update once per start
 * and marks the action done, so nothing here tracks time. Each create returns an autoreleased
 * object, and each clone builds a fresh one from the stored settings, without the target or the
 * done state.
 */
#include "engine/actions/ActionInstant.h"

#include "engine/core/Node.h"

namespace engine {

CallFunc* CallFunc::create(const std::function<void()>& fn) {
    auto* a = autoreleased(new CallFunc());
    a->_fn = fn;
    return a;
}
// The target is retained so it is still alive when the action fires, perhaps much later in a
// sequence; the destructor releases it.
CallFunc* CallFunc::create(Ref* target, SEL_CallFunc selector) {
    auto* a = autoreleased(new CallFunc());
    safeRetain(target);
    a->_selTarget = target;
    a->_selector = selector;
    return a;
}
CallFunc::~CallFunc() { safeRelease(_selTarget); }
void CallFunc::update(float) {
    if (_fn) {
        auto fn = _fn;  // the call may destroy this action
        fn();
    } else if (_selTarget && _selector) {
        (_selTarget->*_selector)();
    }
}
// Picks the form that was set up. Copying _fn copies its captures, while the selector form makes
// the clone retain the target itself.
CallFunc* CallFunc::clone() const { return _fn ? create(_fn) : create(_selTarget, _selector); }

CallFuncN* CallFuncN::create(const std::function<void(Node*)>& fn) {
    auto* a = autoreleased(new CallFuncN());
    a->_fn = fn;
    return a;
}
CallFuncN* CallFuncN::create(Ref* target, SEL_CallFuncN selector) {
    auto* a = autoreleased(new CallFuncN());
    safeRetain(target);
    a->_selTarget = target;
    a->_selector = selector;
    return a;
}
CallFuncN::~CallFuncN() { safeRelease(_selTarget); }
// Same two forms as CallFunc, but the callback also receives the node the action runs on.
void CallFuncN::update(float) {
    Node* target = _target;
    if (_fn) {
        auto fn = _fn;
        fn(target);
    } else if (_selTarget && _selector) {
        (_selTarget->*_selector)(target);
    }
}
CallFuncN* CallFuncN::clone() const { return _fn ? create(_fn) : create(_selTarget, _selector); }

Show* Show::create() { return autoreleased(new Show()); }
// The target is null before a start and after stop(), hence the check here and in the actions
// below.
void Show::update(float) {
    if (_target) _target->setVisible(true);
}
Show* Show::clone() const { return create(); }

Hide* Hide::create() { return autoreleased(new Hide()); }
void Hide::update(float) {
    if (_target) _target->setVisible(false);
}
Hide* Hide::clone() const { return create(); }

ToggleVisibility* ToggleVisibility::create() { return autoreleased(new ToggleVisibility()); }
// Reads the visibility when it runs, not when it is created, so two toggles in a row restore the
// first state.
void ToggleVisibility::update(float) {
    if (_target) _target->setVisible(!_target->isVisible());
}
ToggleVisibility* ToggleVisibility::clone() const { return create(); }

RemoveSelf* RemoveSelf::create(bool cleanup) {
    auto* a = autoreleased(new RemoveSelf());
    a->_cleanup = cleanup;
    return a;
}
// Removal may free the node and this action with it, so no member is touched afterwards.
void RemoveSelf::update(float) {
    if (_target) _target->removeFromParentAndCleanup(_cleanup);
}
RemoveSelf* RemoveSelf::clone() const { return create(_cleanup); }

// The position is copied, so later changes to p have no effect.
Place* Place::create(const Vec2& p) {
    auto* a = autoreleased(new Place());
    a->_position = p;
    return a;
}
// Sets the position outright, with no offset from the present one.
void Place::update(float) {
    if (_target) _target->setPosition(_position);
}
Place* Place::clone() const { return create(_position); }

}  // namespace engine
