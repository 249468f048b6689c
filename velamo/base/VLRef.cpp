#include "base/VLRef.h"

#include "base/VLAutoreleasePool.h"

#include <cassert>

namespace velamo {

Ref::Ref() : _referenceCount(1) {}

Ref::~Ref() = default;

void Ref::retain() {
    assert(_referenceCount > 0 && "_referenceCount > 0");
    ++_referenceCount;
}

void Ref::release() {
    assert(_referenceCount > 0 && "_referenceCount > 0");
    --_referenceCount;
    if (_referenceCount != 0) {
        return;
    }
#ifndef NDEBUG
    // A pool that still lists the object would release it again after it is gone.
    PoolManager* manager = PoolManager::getInstance();
    assert((manager->getCurrentPool()->isClearing() || !manager->isObjectInPools(this)) &&
           "released to zero while an autorelease pool still holds it");
#endif
    delete this;
}

Ref* Ref::autorelease() {
    PoolManager::getInstance()->getCurrentPool()->addObject(this);
    return this;
}

uint32_t Ref::getReferenceCount() const { return _referenceCount; }

} // namespace velamo
