#include "network/BodyBlock.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

namespace velamo {
namespace network {

std::unique_ptr<BodyBlock> BodyBlock::create() {
    shim::FileDescriptor file(::memfd_create("velamo-body", MFD_CLOEXEC));
    if (!file.valid()) {
        return nullptr;
    }
    // Each block holds a descriptor while its request keeps the body: past half the process's limit
    // the descriptors stay for sockets and files, and the body for ordinary memory.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        rlim_t(file.get()) >= limit.rlim_cur / 2) {
        return nullptr;
    }
    return std::unique_ptr<BodyBlock>(new BodyBlock(std::move(file)));
}

BodyBlock::BodyBlock(shim::FileDescriptor file) : _file(std::move(file)) {}

BodyBlock::~BodyBlock() {
    if (_map != nullptr) {
        ::munmap(_map, _size);
    }
}

// The bytes are written rather than copied through a mapping: the kernel fills the file's pages
// through its own large-page view of memory, where a copy through small user pages stalls on the
// translation of each one.
bool BodyBlock::append(const char* data, size_t size) {
    if (_sealed || size > size_t(std::numeric_limits<off_t>::max()) - _size) {
        return false;
    }
    while (size > 0) {
        const ssize_t written = ::pwrite(_file.get(), data, size, static_cast<off_t>(_size));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
        _size += static_cast<size_t>(written);
    }
    return true;
}

void BodyBlock::seal() {
    if (_sealed) {
        return;
    }
    _sealed = true;
    if (_size > 0) {
        void* map = ::mmap(nullptr, _size, PROT_READ, MAP_SHARED, _file.get(), 0);
        _map = map == MAP_FAILED ? nullptr : static_cast<char*>(map);
    }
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
