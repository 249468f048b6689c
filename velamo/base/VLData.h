#pragma once

#include <cstdint>

namespace velamo {

// Sole owner of one malloc'ed block of bytes, released with free; empty is (null, 0).
// Blocks cross owners without copying through fastSet and takeBuffer.
class Data {
public:
    static const Data Null;

    constexpr Data() noexcept = default;
    Data(const Data& other);
    Data(Data&& other) noexcept;
    ~Data();

    Data& operator=(const Data& other);
    Data& operator=(Data&& other) noexcept;

    // Frees the current block and takes other's; other becomes empty. Moving from itself keeps the bytes.
    void move(Data& other) noexcept;
    // Replaces the content by a copy of size bytes; size < 1 leaves it empty. bytes may point into this buffer.
    void copy(const unsigned char* bytes, int64_t size);
    // Adopts a malloc'ed block as it is; the block held before is freed unless it is the one given.
    void fastSet(unsigned char* bytes, int64_t size);
    // Hands the block to the caller, who frees it; the buffer becomes empty.
    unsigned char* takeBuffer(int64_t* size = nullptr);
    void clear();

    bool isNull() const { return _bytes == nullptr || _size == 0; }
    unsigned char* getBytes() { return _bytes; }
    const unsigned char* getBytes() const { return _bytes; }
    int64_t getSize() const { return _size; }

private:
    unsigned char* _bytes = nullptr;
    int64_t _size = 0;
};

} // namespace velamo
