// Reference counting for engine objects.
//
// Every node, action, listener and texture is a Ref. A new Ref starts with a count of 1,
// owned by whoever called `new`. `create()` factories hand that ownership to the
// autorelease pool (`autorelease()`), which drops it at the end of the frame; anything that
// wants to keep the object longer calls `retain()` (a parent retains its children, the
// action manager retains running actions, the dispatcher retains listeners).
//
// Main thread only: counts are not atomic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace engine {

class Node;

class Ref {
public:
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    virtual ~Ref();

    void retain();
    // Drops one reference; deletes the object when the count reaches zero.
    void release();
    // Hands one reference to the current autorelease pool (released when it drains).
    Ref* autorelease();
    unsigned int getReferenceCount() const { return _referenceCount; }

    // Number of Ref objects alive in the process (for leak checks in tests and reports).
    static long getLiveCount();

protected:
    Ref();

private:
    unsigned int _referenceCount;
};

// Member-function callbacks, for code written in the bound-selector style.
using SEL_SCHEDULE = void (Ref::*)(float);
using SEL_CallFunc = void (Ref::*)();
using SEL_CallFuncN = void (Ref::*)(Node*);
using SEL_MenuHandler = void (Ref::*)(Ref*);

#define schedule_selector(SEL) static_cast<::engine::SEL_SCHEDULE>(&SEL)
#define callfunc_selector(SEL) static_cast<::engine::SEL_CallFunc>(&SEL)
#define callfuncN_selector(SEL) static_cast<::engine::SEL_CallFuncN>(&SEL)
#define menu_selector(SEL) static_cast<::engine::SEL_MenuHandler>(&SEL)

// The body of a two-phase create(): `object` is a fresh `new T(...)`, `init` its init step
// (a member function pointer, or anything callable with the object first). A failed init
// deletes the object and gives null; otherwise the object goes to the autorelease pool.
// Called from T's own create(), so T's constructor and init may stay protected: the member
// pointer is named there, and the object is deleted through Ref's public destructor.
template <class T, class Init, class... Args>
T* createAutoreleased(T* object, Init&& init, Args&&... args) {
    if (!std::invoke(std::forward<Init>(init), object, std::forward<Args>(args)...)) {
        delete static_cast<Ref*>(object);
        return nullptr;
    }
    object->autorelease();
    return object;
}
// The common case: `new T()`, then its public init().
template <class T>
T* createAutoreleased(T* object) {
    return createAutoreleased(object, [](T* o) { return o->init(); });
}
// For a class without an init step (its constructor does all): the fresh object goes to
// the autorelease pool as it is.
template <class T>
T* autoreleased(T* object) {
    object->autorelease();
    return object;
}

// Release-and-null helpers.
template <class T>
inline void safeRelease(T*& p) {
    if (p) {
        p->release();
        p = nullptr;
    }
}
template <class T>
inline void safeRetain(T* p) {
    if (p) p->retain();
}

}  // namespace engine
