#include "RefCounter.h"

#include <cassert>

namespace se {

RefCounter::RefCounter() : _refCount(1) {}

RefCounter::~RefCounter() = default;

void RefCounter::incRef() { ++_refCount; }

void RefCounter::decRef() {
    assert(_refCount > 0);
    if (--_refCount == 0) {
        delete this;
    }
}

uint32_t RefCounter::getRefCount() const { return _refCount; }

} // namespace se
