#include "RecyclingAllocator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace se {
namespace internal {

RecyclingAllocator::RecyclingAllocator(size_t capacity, Clock::duration idleTime)
    : _capacity(capacity), _idleTime(idleTime) {}

RecyclingAllocator::~RecyclingAllocator() {
    for (auto& entry : _pool) {
        for (const Block& block : entry.second) {
            std::free(block.data);
        }
    }
}

size_t RecyclingAllocator::classSize(size_t length) {
    if (length < kMinPooledBytes) {
        return length;
    }
    // Four classes per doubling: a block is never more than a quarter larger than its buffer.
    size_t top = kMinPooledBytes;
    while (top <= length / 2) {
        top *= 2;
    }
    const size_t step = top / 4;
    const size_t rounded = (length / step) * step;
    if (rounded == length || rounded > SIZE_MAX - step) {
        return length;
    }
    return rounded + step;
}

void* RecyclingAllocator::Allocate(size_t length) {
    if (length < kMinPooledBytes) {
        return std::calloc(length, 1);
    }
    const size_t blockSize = classSize(length);
    if (void* data = take(blockSize)) {
        // The block held another buffer's bytes: none of them may show in this one.
        std::memset(data, 0, length);
        return data;
    }
    return std::calloc(blockSize, 1);
}

void* RecyclingAllocator::AllocateUninitialized(size_t length) {
    if (length < kMinPooledBytes) {
        return std::malloc(length);
    }
    const size_t blockSize = classSize(length);
    if (void* data = take(blockSize)) {
        return data;
    }
    return std::malloc(blockSize);
}

// Any thread: V8 frees collected buffers on its sweeper threads.
void RecyclingAllocator::Free(void* data, size_t length) {
    if (data == nullptr) {
        return;
    }
    if (length < kMinPooledBytes || !keep(data, classSize(length))) {
        std::free(data);
    }
}

void* RecyclingAllocator::take(size_t blockSize) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _pool.find(blockSize);
    if (found == _pool.end() || found->second.empty()) {
        return nullptr;
    }
    void* data = found->second.back().data;
    found->second.pop_back();
    _pooledBytes -= blockSize;
    return data;
}

bool RecyclingAllocator::keep(void* data, size_t blockSize) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (blockSize > _capacity - _pooledBytes) {
        return false;
    }
    _pool[blockSize].push_back(Block{data, _epoch, Clock::now()});
    _pooledBytes += blockSize;
    return true;
}

void RecyclingAllocator::onFullCollection() {
    std::vector<void*> released;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_epoch;
        for (auto& entry : _pool) {
            std::vector<Block>& blocks = entry.second;
            size_t kept = 0;
            for (const Block& block : blocks) {
                // Kept before the previous full collection and not taken since.
                if (block.epoch + 2 <= _epoch) {
                    released.push_back(block.data);
                    _pooledBytes -= entry.first;
                } else {
                    blocks[kept++] = block;
                }
            }
            blocks.resize(kept);
        }
    }
    for (void* data : released) {
        std::free(data);
    }
}

size_t RecyclingAllocator::releaseIdle(Clock::time_point now) {
    std::vector<void*> released;
    size_t releasedBytes = 0;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_pooledBytes == 0) {
            return 0;
        }
        for (auto& entry : _pool) {
            std::vector<Block>& blocks = entry.second;
            size_t idle = 0;
            while (idle < blocks.size() && now - blocks[idle].pooledAt >= _idleTime) {
                released.push_back(blocks[idle].data);
                ++idle;
            }
            blocks.erase(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(idle));
            releasedBytes += idle * entry.first;
        }
        _pooledBytes -= releasedBytes;
    }
    if (released.empty()) {
        return 0;
    }
    for (void* data : released) {
        std::free(data);
    }
    // Freed blocks of this size sit inside the heap rather than in their own mappings once the
    // C library has raised its mapping threshold: only a trim hands their pages back.
    malloc_trim(0);
    return releasedBytes;
}

size_t RecyclingAllocator::pooledBytes() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _pooledBytes;
}

} // namespace internal
} // namespace se
