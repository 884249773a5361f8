#include "engine/base/Ref.h"

#include "engine/base/Assert.h"
#include "engine/base/AutoreleasePool.h"

namespace engine {

namespace {
long g_liveRefs = 0;
}

Ref::Ref() : _referenceCount(1) { ++g_liveRefs; }

Ref::~Ref() { --g_liveRefs; }

void Ref::retain() {
    // A count of 0 means the object is being (or has been) deleted.
    ENGINE_ASSERT(_referenceCount > 0, "retain of a dead object");
    ++_referenceCount;
}

void Ref::release() {
    // One release too many would delete the object twice.
    ENGINE_ASSERT(_referenceCount > 0, "release of a dead object");
    if (--_referenceCount == 0) delete this;
}

Ref* Ref::autorelease() {
    AutoreleasePool::getInstance()->addObject(this);
    return this;
}

long Ref::getLiveCount() { return g_liveRefs; }

}  // namespace engine
