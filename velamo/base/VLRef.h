#pragma once

#include <atomic>
#include <cstdint>

namespace velamo {

// Root of every reference-counted engine object; `RefPtr` holds one reference. The count is atomic,
// so a reference may be dropped on any thread.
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
