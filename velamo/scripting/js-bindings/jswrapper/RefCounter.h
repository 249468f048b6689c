#pragma once

#include <cstdint>

namespace se {

// Intrusive reference count of script-object wrappers. Plain integer: engine thread only.
class RefCounter {
public:
    RefCounter(const RefCounter&) = delete;
    RefCounter& operator=(const RefCounter&) = delete;

    void incRef();
    // Drops one reference; the last one deletes the object.
    void decRef();
    uint32_t getRefCount() const;

protected:
    RefCounter();
    virtual ~RefCounter();

private:
    uint32_t _refCount;
};

} // namespace se
