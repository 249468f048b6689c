#pragma once

#include "shim/foundation/FileDescriptor.h"

#include <cstddef>
#include <memory>

namespace velamo {
namespace network {

// A large response body kept in an anonymous memory file. The transfer appends to it; once sealed,
// every reader maps a copy-on-write view of it: each view starts with the body's bytes and changes
// to one are seen by no other, yet no byte is copied until a reader writes to it.
class BodyBlock {
public:
    // An empty block with room for `capacity` bytes reserved (not yet backed by memory); null when
    // the memory file or its mapping cannot be made.
    static std::unique_ptr<BodyBlock> create(size_t capacity);
    ~BodyBlock();
    BodyBlock(const BodyBlock&) = delete;
    BodyBlock& operator=(const BodyBlock&) = delete;

    // Transfer thread. False, the block unchanged, when it cannot grow or is sealed.
    bool append(const char* data, size_t size);
    // No byte is appended after this: the file is cut to the body, which every view then shares.
    void seal();

    size_t size() const { return _size; }
    const char* data() const { return _map; }

    // A new private view of the sealed body's bytes, to be given back with `unmapView`; null when
    // the block is not sealed or empty, or the view cannot be mapped.
    void* mapView() const;
    static void unmapView(void* view, size_t size);

private:
    BodyBlock(shim::FileDescriptor file, char* map, size_t capacity);
    bool grow(size_t needed);
    // Backs the bytes up to `end` with memory in one step rather than a fault per page; false when
    // there is no memory for them.
    bool populateTo(size_t end);

    shim::FileDescriptor _file;
    char* _map;
    size_t _capacity;
    size_t _size = 0;
    size_t _populated = 0;
    bool _sealed = false;
};

} // namespace network
} // namespace velamo
