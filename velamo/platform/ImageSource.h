#pragma once

#include <cstdint>

namespace velamo {

// A read position over bytes in memory, for the decoders whose libraries pull their input through
// hooks (PNG, TIFF). The bytes stay the caller's.
class ImageSource {
public:
    ImageSource(const unsigned char* data, int64_t size);

    // Copies count bytes from the position and advances past them; when fewer remain nothing is
    // copied and the result is false.
    bool read(void* out, uint64_t count);
    // Moves the position to distance from the start (SEEK_SET), the position (SEEK_CUR) or the end
    // (SEEK_END), the last two taking distance as signed. A target outside 0..size fails and the
    // position stays.
    bool seek(uint64_t distance, int whence);

    const unsigned char* data() const { return _data; }
    int64_t size() const { return _size; }
    int64_t offset() const { return _offset; }

private:
    const unsigned char* _data;
    int64_t _size;
    int64_t _offset = 0;
};

} // namespace velamo
