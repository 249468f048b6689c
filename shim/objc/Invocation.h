#pragma once

// One call of a class method: target class, selector, arguments and result. Every argument and
// the result start at zero (nil, 0, false), so an argument never set passes zero.

#include "shim/objc/MethodSignature.h"
#include "shim/objc/Object.h"
#include "shim/objc/Selector.h"

#include <array>
#include <cstring>
#include <type_traits>
#include <vector>

namespace shim::objc {

class Class;

class Invocation {
public:
    explicit Invocation(MethodSignature signature);

    const MethodSignature& methodSignature() const { return _signature; }
    void setTarget(const Class* target) { _target = target; }
    void setSelector(Selector selector) { _selector = std::move(selector); }

    // Index 2 is the first parameter; indexes past the signature are ignored.
    void setArgument(Id value, size_t index);
    template <typename T>
    void setArgument(T value, size_t index) {
        static_assert(std::is_arithmetic_v<T> && sizeof(T) <= sizeof(Slot::bytes), "scalar arguments only");
        if (index < _arguments.size()) {
            std::memcpy(_arguments[index].bytes.data(), &value, sizeof(T));
        }
    }
    template <typename T>
    T argument(size_t index) const {
        if constexpr (std::is_same_v<T, Id>) {
            return index < _arguments.size() ? _arguments[index].object : nullptr;
        } else {
            static_assert(std::is_arithmetic_v<T> && sizeof(T) <= sizeof(Slot::bytes), "scalar arguments only");
            T value{};
            if (index < _arguments.size()) {
                std::memcpy(&value, _arguments[index].bytes.data(), sizeof(T));
            }
            return value;
        }
    }

    // Runs the target's class method for the selector; false when it has none.
    bool invoke();

    // The result, read as T; zero when T is not the result's size.
    template <typename T>
    T returnValue() const {
        if constexpr (std::is_same_v<T, Id>) {
            return _returnObject;
        } else {
            static_assert(std::is_trivially_copyable_v<T>, "results are copied as bytes");
            T value{};
            if (sizeof(T) == _returnBytes.size()) {
                std::memcpy(&value, _returnBytes.data(), sizeof(T));
            }
            return value;
        }
    }
    template <typename T>
    void setReturnValue(const T& value) {
        if constexpr (std::is_same_v<T, Id>) {
            _returnObject = value;
        } else {
            static_assert(std::is_trivially_copyable_v<T>, "results are copied as bytes");
            if (sizeof(T) == _returnBytes.size()) {
                std::memcpy(_returnBytes.data(), &value, sizeof(T));
            }
        }
    }

private:
    struct Slot {
        Id object;
        std::array<unsigned char, 8> bytes{};
    };

    MethodSignature _signature;
    const Class* _target = nullptr;
    Selector _selector;
    std::vector<Slot> _arguments;
    std::vector<unsigned char> _returnBytes;
    Id _returnObject;
};

} // namespace shim::objc
