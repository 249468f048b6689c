#include "MappingUtils.h"

#include <cassert>
#include <new>

namespace se {

NativePtrToObjectMap::Map* NativePtrToObjectMap::__nativePtrToObjectMap = nullptr;
NonRefNativePtrCreatedByCtorMap::Map* NonRefNativePtrCreatedByCtorMap::__nonRefNativeObjectCreatedByCtorMap = nullptr;

bool NativePtrToObjectMap::init() {
    if (__nativePtrToObjectMap == nullptr) {
        __nativePtrToObjectMap = new (std::nothrow) Map();
    }
    return __nativePtrToObjectMap != nullptr;
}

void NativePtrToObjectMap::destroy() {
    delete __nativePtrToObjectMap;
    __nativePtrToObjectMap = nullptr;
}

void NativePtrToObjectMap::emplace(void* nativeObj, Object* seObj) {
    assert(__nativePtrToObjectMap != nullptr);
    __nativePtrToObjectMap->emplace(nativeObj, seObj);
}

NativePtrToObjectMap::Map::iterator NativePtrToObjectMap::find(void* nativeObj) {
    assert(__nativePtrToObjectMap != nullptr);
    return __nativePtrToObjectMap->find(nativeObj);
}

NativePtrToObjectMap::Map::iterator NativePtrToObjectMap::end() {
    assert(__nativePtrToObjectMap != nullptr);
    return __nativePtrToObjectMap->end();
}

NativePtrToObjectMap::Map::iterator NativePtrToObjectMap::erase(Map::iterator it) {
    assert(__nativePtrToObjectMap != nullptr);
    return __nativePtrToObjectMap->erase(it);
}

void NativePtrToObjectMap::clear() {
    assert(__nativePtrToObjectMap != nullptr);
    __nativePtrToObjectMap->clear();
}

size_t NativePtrToObjectMap::size() {
    assert(__nativePtrToObjectMap != nullptr);
    return __nativePtrToObjectMap->size();
}

const NativePtrToObjectMap::Map* NativePtrToObjectMap::instance() { return __nativePtrToObjectMap; }

bool NonRefNativePtrCreatedByCtorMap::init() {
    if (__nonRefNativeObjectCreatedByCtorMap == nullptr) {
        __nonRefNativeObjectCreatedByCtorMap = new (std::nothrow) Map();
    }
    return __nonRefNativeObjectCreatedByCtorMap != nullptr;
}

void NonRefNativePtrCreatedByCtorMap::destroy() {
    delete __nonRefNativeObjectCreatedByCtorMap;
    __nonRefNativeObjectCreatedByCtorMap = nullptr;
}

void NonRefNativePtrCreatedByCtorMap::emplace(void* nativeObj) {
    assert(__nonRefNativeObjectCreatedByCtorMap != nullptr);
    __nonRefNativeObjectCreatedByCtorMap->emplace(nativeObj, true);
}

NonRefNativePtrCreatedByCtorMap::Map::iterator NonRefNativePtrCreatedByCtorMap::find(void* nativeObj) {
    assert(__nonRefNativeObjectCreatedByCtorMap != nullptr);
    return __nonRefNativeObjectCreatedByCtorMap->find(nativeObj);
}

NonRefNativePtrCreatedByCtorMap::Map::iterator NonRefNativePtrCreatedByCtorMap::end() {
    assert(__nonRefNativeObjectCreatedByCtorMap != nullptr);
    return __nonRefNativeObjectCreatedByCtorMap->end();
}

NonRefNativePtrCreatedByCtorMap::Map::iterator NonRefNativePtrCreatedByCtorMap::erase(Map::iterator it) {
    assert(__nonRefNativeObjectCreatedByCtorMap != nullptr);
    return __nonRefNativeObjectCreatedByCtorMap->erase(it);
}

void NonRefNativePtrCreatedByCtorMap::clear() {
    assert(__nonRefNativeObjectCreatedByCtorMap != nullptr);
    __nonRefNativeObjectCreatedByCtorMap->clear();
}

size_t NonRefNativePtrCreatedByCtorMap::size() {
    assert(__nonRefNativeObjectCreatedByCtorMap != nullptr);
    return __nonRefNativeObjectCreatedByCtorMap->size();
}

} // namespace se
