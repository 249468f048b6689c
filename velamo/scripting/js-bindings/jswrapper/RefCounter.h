#pragma once

#include <cassert>
#include <cstdint>

namespace se {

// Intrusive reference count of script-object wrappers. Plain integer: engine thread only.
class RefCounter {
public:
    RefCounter(const RefCounter&) = delete;
    RefCounter& operator=(const RefCounter&) = delete;

    // Inline: every binding call takes and drops references on its arguments.
    void incRef() { ++_refCount; }
    // Drops one reference; the last one deletes the object.
    void decRef() {
        assert(_refCount > 0);
        if (--_refCount == 0) {
            delete this;
        }
    }
    uint32_t getRefCount() const { return _refCount; }

protected:
    RefCounter();
    virtual ~RefCounter();

private:
    uint32_t _refCount;
};

} // namespace se
