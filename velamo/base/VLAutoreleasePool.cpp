#include "base/VLAutoreleasePool.h"

#include "base/VLRef.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace velamo {

namespace {
constexpr size_t kPoolReservedEntries = 150;
constexpr size_t kManagerReservedPools = 10;
} // namespace

AutoreleasePool::AutoreleasePool(const std::string& name) : _name(name), _isClearing(false) {
    _managedObjectArray.reserve(kPoolReservedEntries);
    PoolManager::getInstance()->push(this);
}

void AutoreleasePool::addObject(Ref* object) { _managedObjectArray.push_back(object); }

void AutoreleasePool::clear() {
    _isClearing = true;
    // Taken out in one move, so destructors that autorelease land in the fresh list.
    std::vector<Ref*> releasings;
    releasings.swap(_managedObjectArray);
    for (Ref* object : releasings) {
        object->release();
    }
    _isClearing = false;
}

bool AutoreleasePool::contains(Ref* object) const {
    return std::find(_managedObjectArray.begin(), _managedObjectArray.end(), object) !=
           _managedObjectArray.end();
}

bool AutoreleasePool::isClearing() const { return _isClearing; }

PoolManager* PoolManager::s_singleInstance = nullptr;

PoolManager* PoolManager::getInstance() {
    if (s_singleInstance == nullptr) {
        // Process-lifetime singletons: never freed, so they stay valid for late releases at exit.
        s_singleInstance = new (std::nothrow) PoolManager();
        if (s_singleInstance == nullptr) {
            std::abort();
        }
        // Stored before this: the pool's constructor calls getInstance again to push itself.
        if (new (std::nothrow) AutoreleasePool("autorelease pool") == nullptr) {
            std::abort();
        }
    }
    return s_singleInstance;
}

PoolManager::PoolManager() { _releasePoolStack.reserve(kManagerReservedPools); }

void PoolManager::push(AutoreleasePool* pool) { _releasePoolStack.push_back(pool); }

AutoreleasePool* PoolManager::getCurrentPool() const { return _releasePoolStack.back(); }

bool PoolManager::isObjectInPools(Ref* object) const {
    return std::any_of(_releasePoolStack.begin(), _releasePoolStack.end(),
                       [object](const AutoreleasePool* pool) { return pool->contains(object); });
}

} // namespace velamo
