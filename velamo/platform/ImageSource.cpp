/*
 * Serves bounds-checked reads and seeks over a block of memory. Both methods keep the offset
 * between 0 and the size, so the remaining count cannot go negative, and a failed call leaves the
 * position where it was.
 */
#include "platform/ImageSource.h"

#include <cstdio>
#include <cstring>

namespace velamo {

ImageSource::ImageSource(const unsigned char* data, int64_t size) : _data(data), _size(size < 0 ? 0 : size) {}

bool ImageSource::read(void* out, uint64_t count) {
    if (count > uint64_t(_size - _offset)) {
        return false;
    }
    if (count != 0) {
        std::memcpy(out, _data + _offset, count);
        _offset += int64_t(count);
    }
    return true;
}

bool ImageSource::seek(uint64_t distance, int whence) {
    int64_t target = 0;
    if (whence == SEEK_CUR || whence == SEEK_END) {
        const int64_t base = whence == SEEK_CUR ? _offset : _size;
        const int64_t delta = int64_t(distance);
        // Compares delta with the room on each side before adding, so the sum cannot overflow:
        // with size 100 and offset 90, +11 fails as 11 > 10 and -91 fails as -91 < -90.
        if ((delta > 0 && delta > _size - base) || (delta < 0 && delta < -base)) {
            return false;
        }
        target = base + delta;
    } else {
        if (distance > uint64_t(_size)) {
            return false;
        }
        target = int64_t(distance);
    }
    _offset = target;
    return true;
}

} // namespace velamo
