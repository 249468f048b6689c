/*
 * Copies allocate a block of their own, while moves and the adopt and release calls only pass the
 * pointer on. Construction and assignment run through copy and move, which both use clear to drop
 * the old block, so a block has one owner at a time.
 */
#include "base/VLData.h"

#include <cstdlib>
#include <cstring>

namespace velamo {

const Data Data::Null;

Data::Data(const Data& other) {
    copy(other._bytes, other._size);
}

Data::Data(Data&& other) noexcept {
    move(other);
}

Data::~Data() {
    clear();
}

Data& Data::operator=(const Data& other) {
    copy(other._bytes, other._size);
    return *this;
}

Data& Data::operator=(Data&& other) noexcept {
    move(other);
    return *this;
}

void Data::move(Data& other) noexcept {
    // Without this check clear would free the bytes before they are taken over.
    if (this == &other) {
        return;
    }
    clear();
    _bytes = other._bytes;
    _size = other._size;
    other._bytes = nullptr;
    other._size = 0;
}

// A failed malloc ends like size < 1: the old content is gone and the object is empty, with
// nothing reported.
void Data::copy(const unsigned char* bytes, int64_t size) {
    unsigned char* block = nullptr;
    if (size > 0) {
        block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
        if (block != nullptr) {
            std::memcpy(block, bytes, static_cast<size_t>(size));
        }
    }
    // Freed only now: the source may lie inside the old block.
    clear();
    if (block != nullptr) {
        _bytes = block;
        _size = size;
    }
}

void Data::fastSet(unsigned char* bytes, int64_t size) {
    if (bytes != _bytes) {
        std::free(_bytes);
    }
    _bytes = bytes;
    _size = size;
}

unsigned char* Data::takeBuffer(int64_t* size) {
    unsigned char* block = _bytes;
    if (size != nullptr) {
        *size = _size;
    }
    _bytes = nullptr;
    _size = 0;
    return block;
}

void Data::clear() {
    std::free(_bytes);
    _bytes = nullptr;
    _size = 0;
}

} // namespace velamo
