#pragma once

#include <atomic>
#include <cstdint>

namespace velamo {

// Root of every reference-counted engine object. The count is a plain integer: an object shared
// with a worker thread changes its count only under a lock of its owner.
class Ref {
public:
    virtual ~Ref();

    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    void retain();
    // Drops one reference; the last one destroys the object.
    void release();
    // Hands the caller's reference to the current autorelease pool, which drops it when cleared.
    Ref* autorelease();

    uint32_t getReferenceCount() const;

protected:
    Ref();

    // Atomic: the HTTP client's threads give up references on requests and responses.
    std::atomic<uint32_t> _referenceCount;
};

} // namespace velamo
