#pragma once

#include "base/VLRef.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace velamo {

// Owns one reference to a `Ref` object: copying retains, destruction releases. The count is
// atomic, so a holder may be moved to and dropped on another thread; the object itself is not
// made thread-safe by this.
template <class T>
class RefPtr {
    static_assert(std::is_base_of<Ref, T>::value, "RefPtr holds Ref objects");

public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    // Shares the object: takes a reference of its own.
    explicit RefPtr(T* object) : _object(object) {
        if (_object) {
            _object->retain();
        }
    }
    // Takes over the reference the caller holds (a freshly created object's first one).
    static RefPtr adopt(T* object) {
        RefPtr holder;
        holder._object = object;
        return holder;
    }

    RefPtr(const RefPtr& other) : RefPtr(other._object) {}
    RefPtr(RefPtr&& other) noexcept : _object(other._object) { other._object = nullptr; }
    template <class U, class = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    RefPtr(RefPtr<U>&& other) noexcept : _object(other.leak()) {}
    ~RefPtr() { reset(); }

    RefPtr& operator=(RefPtr other) noexcept {
        std::swap(_object, other._object);
        return *this;
    }

    void reset() {
        T* object = _object;
        _object = nullptr;
        if (object) {
            object->release();
        }
    }
    // Gives up ownership without releasing: the caller now holds the reference.
    T* leak() {
        T* object = _object;
        _object = nullptr;
        return object;
    }

    T* get() const { return _object; }
    T* operator->() const { return _object; }
    T& operator*() const { return *_object; }
    explicit operator bool() const { return _object != nullptr; }

private:
    T* _object = nullptr;
};

template <class T, class... Args>
RefPtr<T> makeRef(Args&&... args) {
    return RefPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

} // namespace velamo
