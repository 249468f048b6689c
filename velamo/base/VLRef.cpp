/*
 * Counts references in an atomic integer that starts at one for the creator; the release that
 * drops the last one deletes the object, and autorelease leaves that release to the current pool.
 */
#include "base/VLRef.h"

#include "base/VLAutoreleasePool.h"

#include <cassert>

namespace velamo {

Ref::Ref() : _referenceCount(1) {}

Ref::~Ref() = default;

void Ref::retain() {
    assert(_referenceCount > 0 && "_referenceCount > 0");
    _referenceCount.fetch_add(1, std::memory_order_relaxed);
}

void Ref::release() {
    assert(_referenceCount > 0 && "_referenceCount > 0");
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    if (_referenceCount.fetch_sub(1, std::memory_order_acq_rel) != 1) {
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

uint32_t Ref::getReferenceCount() const { return _referenceCount.load(std::memory_order_relaxed); }

} // namespace velamo
