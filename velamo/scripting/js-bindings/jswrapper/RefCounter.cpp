/*
 * Starts the count at one, so the creator owns the first reference.
 */
#include "RefCounter.h"

namespace se {

RefCounter::RefCounter() : _refCount(1) {}

RefCounter::~RefCounter() = default;

} // namespace se
