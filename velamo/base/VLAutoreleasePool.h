#pragma once

#include <string>
#include <vector>

namespace velamo {

class Ref;

// Holds references whose owners gave them up for later; clear drops them all.
class AutoreleasePool {
public:
    // Becomes the current pool at once: the constructor pushes it on the manager.
    explicit AutoreleasePool(const std::string& name);

    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;

    // Listed once per call: an object added n times is released n times.
    void addObject(Ref* object);
    // Releases the listed objects in the order they were added; objects added meanwhile wait for
    // the next clear.
    void clear();
    bool contains(Ref* object) const;
    bool isClearing() const;

private:
    std::vector<Ref*> _managedObjectArray;
    std::string _name;
    bool _isClearing;
};

// The process-wide stack of pools. It and its one pool, "autorelease pool", live until exit.
class PoolManager {
public:
    // Not safe against concurrent first calls.
    static PoolManager* getInstance();

    PoolManager(const PoolManager&) = delete;
    PoolManager& operator=(const PoolManager&) = delete;

    void push(AutoreleasePool* pool);
    AutoreleasePool* getCurrentPool() const;
    bool isObjectInPools(Ref* object) const;

private:
    PoolManager();

    static PoolManager* s_singleInstance;

    std::vector<AutoreleasePool*> _releasePoolStack;
};

} // namespace velamo
