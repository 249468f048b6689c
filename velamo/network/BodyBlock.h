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
    // An empty block; null when no memory file can be made, or it would take a descriptor from the
    // upper half of the process's limit.
    static std::unique_ptr<BodyBlock> create();
    ~BodyBlock();
    BodyBlock(const BodyBlock&) = delete;
    BodyBlock& operator=(const BodyBlock&) = delete;

    // Transfer thread. False when there is no memory for the bytes or the block is sealed.
    bool append(const char* data, size_t size);
    // No byte is appended after this; the bytes become readable through `data`.
    void seal();

    size_t size() const { return _size; }
    // The sealed body's bytes; null before the seal, for an empty body, or when they cannot be mapped.
    const char* data() const { return _map; }

    // A new private view of the sealed body's bytes, to be given back with `unmapView`; null when
    // the block is not sealed or empty, or the view cannot be mapped.
    void* mapView() const;
    static void unmapView(void* view, size_t size);

private:
    explicit BodyBlock(shim::FileDescriptor file);

    shim::FileDescriptor _file;
    char* _map = nullptr;
    size_t _size = 0;
    bool _sealed = false;
};

} // namespace network
} // namespace velamo
