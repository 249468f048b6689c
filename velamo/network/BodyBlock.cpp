#include "network/BodyBlock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace velamo {
namespace network {

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kSmallest = size_t(64) << 10;
// Memory is backed ahead of the bytes in steps of this size: a peer's announced length reserves
// address space only, so a body that never comes costs no memory.
constexpr size_t kPopulateStep = size_t(8) << 20;

// Rounded up to whole pages; false past the largest size that can be.
bool pageRounded(size_t size, size_t* rounded) {
    if (size > std::numeric_limits<size_t>::max() - (kPage - 1)) {
        return false;
    }
    *rounded = (size + kPage - 1) & ~(kPage - 1);
    return true;
}

} // namespace

std::unique_ptr<BodyBlock> BodyBlock::create(size_t capacity) {
    size_t rounded = 0;
    if (!pageRounded(std::max(capacity, kSmallest), &rounded)) {
        return nullptr;
    }
    shim::FileDescriptor file(::memfd_create("velamo-body", MFD_CLOEXEC));
    if (!file.valid() || ::ftruncate(file.get(), static_cast<off_t>(rounded)) != 0) {
        return nullptr;
    }
    void* map = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
    if (map == MAP_FAILED) {
        return nullptr;
    }
    return std::unique_ptr<BodyBlock>(new BodyBlock(std::move(file), static_cast<char*>(map), rounded));
}

BodyBlock::BodyBlock(shim::FileDescriptor file, char* map, size_t capacity)
    : _file(std::move(file)), _map(map), _capacity(capacity) {}

BodyBlock::~BodyBlock() { ::munmap(_map, _capacity); }

bool BodyBlock::append(const char* data, size_t size) {
    if (_sealed || size > std::numeric_limits<size_t>::max() - _size) {
        return false;
    }
    const size_t end = _size + size;
    if (end > _capacity && !grow(end)) {
        return false;
    }
    if (!populateTo(end)) {
        return false;
    }
    std::memcpy(_map + _size, data, size);
    _size = end;
    return true;
}

bool BodyBlock::grow(size_t needed) {
    size_t capacity = _capacity;
    while (capacity < needed) {
        if (capacity > std::numeric_limits<size_t>::max() / 2) {
            return false;
        }
        capacity *= 2;
    }
    if (capacity > size_t(std::numeric_limits<off_t>::max()) ||
        ::ftruncate(_file.get(), static_cast<off_t>(capacity)) != 0) {
        return false;
    }
    void* moved = ::mremap(_map, _capacity, capacity, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) {
        return false;
    }
    _map = static_cast<char*>(moved);
    _capacity = capacity;
    return true;
}

bool BodyBlock::populateTo(size_t end) {
    if (end <= _populated) {
        return true;
    }
    size_t target = 0;
    pageRounded(std::max(end, _populated + kPopulateStep), &target);
    target = std::min(_capacity, target);
    // Out of memory is a failed append, not a fault while copying; a kernel that cannot populate
    // ahead brings the pages in one fault at a time instead.
    if (::madvise(_map + _populated, target - _populated, MADV_POPULATE_WRITE) != 0 && errno == ENOMEM) {
        return false;
    }
    _populated = target;
    return true;
}

void BodyBlock::seal() {
    if (_sealed) {
        return;
    }
    _sealed = true;
    // The memory backed ahead of the end goes back; the mapping past it is never touched again.
    ::ftruncate(_file.get(), static_cast<off_t>(_size));
}

void* BodyBlock::mapView() const {
    if (!_sealed || _size == 0) {
        return nullptr;
    }
    void* view = ::mmap(nullptr, _size, PROT_READ | PROT_WRITE, MAP_PRIVATE, _file.get(), 0);
    return view == MAP_FAILED ? nullptr : view;
}

void BodyBlock::unmapView(void* view, size_t size) {
    if (view != nullptr) {
        ::munmap(view, size);
    }
}

} // namespace network
} // namespace velamo
