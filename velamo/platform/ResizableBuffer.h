#pragma once

#include "base/VLData.h"

#include <cstdlib>
#include <string>

namespace velamo {

// A byte target that one read routine can fill, whether it is a string or a Data.
class ResizableBuffer {
public:
    virtual ~ResizableBuffer() = default;
    virtual void resize(size_t size) = 0;
    // The first byte, or null when there is none.
    virtual void* buffer() const = 0;
};

template <typename T>
class ResizableBufferAdapter {};

template <>
class ResizableBufferAdapter<std::string> : public ResizableBuffer {
public:
    explicit ResizableBufferAdapter(std::string* buffer) : _buffer(buffer) {}
    void resize(size_t size) override { _buffer->resize(size); }
    void* buffer() const override { return _buffer->empty() ? nullptr : &_buffer->front(); }

private:
    std::string* _buffer;
};

template <>
class ResizableBufferAdapter<Data> : public ResizableBuffer {
public:
    explicit ResizableBufferAdapter(Data* buffer) : _buffer(buffer) {}
    // Reallocates the block; when that fails the Data is left empty.
    void resize(size_t size) override {
        if (static_cast<int64_t>(size) == _buffer->getSize()) {
            return;
        }
        int64_t oldSize = 0;
        unsigned char* old = _buffer->takeBuffer(&oldSize);
        auto* grown = static_cast<unsigned char*>(std::realloc(old, size == 0 ? 1 : size));
        if (grown == nullptr) {
            std::free(old);
            return;
        }
        _buffer->fastSet(grown, static_cast<int64_t>(size));
    }
    void* buffer() const override { return _buffer->getBytes(); }

private:
    Data* _buffer;
};

} // namespace velamo
