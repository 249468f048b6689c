/*
 * Holds process-wide maps keyed by native pointer, one heap-allocated map per Derived. init() has
 * to succeed before lookups, since they go through map(), which dereferences the pointer;
 * instance() can be asked earlier and then gives null. Lookups follow the standard map's iterator
 * style, so compare find() with end() before using or erasing the result.
 */
#include "MappingUtils.h"

#include <cassert>
#include <new>

namespace se {

template <typename Derived, typename Value>
typename NativePtrMap<Derived, Value>::Map* NativePtrMap<Derived, Value>::s_map = nullptr;

template <typename Derived, typename Value>
bool NativePtrMap<Derived, Value>::init() {
    // A repeated call keeps the existing map with its entries.
    if (s_map == nullptr) {
        s_map = new (std::nothrow) Map();
    }
    return s_map != nullptr;
}

template <typename Derived, typename Value>
void NativePtrMap<Derived, Value>::destroy() {
    // Frees the map alone: the native objects and wrappers its entries point to are neither
    // deleted nor released here.
    delete s_map;
    s_map = nullptr;
}

template <typename Derived, typename Value>
typename NativePtrMap<Derived, Value>::Map& NativePtrMap<Derived, Value>::map() {
    assert(s_map != nullptr);
    return *s_map;
}

template <typename Derived, typename Value>
typename NativePtrMap<Derived, Value>::Map::iterator NativePtrMap<Derived, Value>::find(void* nativeObj) {
    return map().find(nativeObj);
}

template <typename Derived, typename Value>
typename NativePtrMap<Derived, Value>::Map::iterator NativePtrMap<Derived, Value>::end() {
    return map().end();
}

template <typename Derived, typename Value>
typename NativePtrMap<Derived, Value>::Map::iterator NativePtrMap<Derived, Value>::erase(typename Map::iterator it) {
    return map().erase(it);
}

template <typename Derived, typename Value>
void NativePtrMap<Derived, Value>::clear() {
    map().clear();
}

template <typename Derived, typename Value>
size_t NativePtrMap<Derived, Value>::size() {
    return map().size();
}

template <typename Derived, typename Value>
const typename NativePtrMap<Derived, Value>::Map* NativePtrMap<Derived, Value>::instance() {
    return s_map;
}

// The template's members are defined in this source file, so the instantiations that the header
// declares extern have to be made here, or their users fail to link.
template class NativePtrMap<NativePtrToObjectMap, Object*>;
template class NativePtrMap<NonRefNativePtrCreatedByCtorMap, bool>;

void NativePtrToObjectMap::emplace(void* nativeObj, Object* seObj) { map().emplace(nativeObj, seObj); }

void NonRefNativePtrCreatedByCtorMap::emplace(void* nativeObj) { map().emplace(nativeObj, true); }

} // namespace se
