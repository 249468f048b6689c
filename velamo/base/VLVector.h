#pragma once

#include "base/VLRef.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace velamo {

// An ordered sequence of engine objects that owns one reference per stored element.
template <class T>
class Vector {
public:
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    Vector() = default;
    ~Vector() {
        // Checked here rather than at class scope so members may name incomplete types.
        static_assert(std::is_pointer<T>::value &&
                          std::is_base_of<Ref, typename std::remove_pointer<T>::type>::value,
                      "velamo::Vector holds pointers to Ref subclasses");
        clear();
    }

    // Copies would have to retain every element; nothing needs them.
    Vector(const Vector&) = delete;
    Vector& operator=(const Vector&) = delete;

    void pushBack(T object) {
        assert(object != nullptr && "object != nullptr");
        _data.push_back(object);
        object->retain();
    }

    // No retain: the container keeps its reference.
    T at(std::ptrdiff_t index) const {
        assert(index >= 0 && index < size() && "index >= 0 && index < size()");
        return _data[static_cast<size_t>(index)];
    }

    // Later elements move down and keep their order; returns the position after the removed one.
    iterator erase(std::ptrdiff_t index) {
        assert(!_data.empty() && index >= 0 && index < size() &&
               "!_data.empty() && index >=0 && index < size()");
        // Removed before the release: the element's destructor may change this vector.
        T object = _data[static_cast<size_t>(index)];
        _data.erase(_data.begin() + index);
        object->release();
        return _data.begin() + std::min<std::ptrdiff_t>(index, size());
    }

    void clear() {
        std::vector<T> removed;
        removed.swap(_data);
        for (T object : removed) {
            object->release();
        }
    }

    std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(_data.size()); }
    bool empty() const { return _data.empty(); }
    iterator begin() { return _data.begin(); }
    iterator end() { return _data.end(); }
    const_iterator begin() const { return _data.begin(); }
    const_iterator end() const { return _data.end(); }

private:
    std::vector<T> _data;
};

} // namespace velamo
