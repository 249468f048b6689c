#pragma once

// Immutable number object that remembers the type it was made from.

#include "shim/objc/Object.h"
#include "shim/objc/TypeEncoding.h"

#include <memory>
#include <string>

namespace shim::objc {

class Number : public Object {
public:
    static std::shared_ptr<const Number> withDouble(double value) { return of(value); }

    // A number of the arithmetic type T; its type encoding is T's.
    template <typename T>
    static std::shared_ptr<const Number> of(T value) {
        return std::make_shared<const Number>(Encoding<T>::value, static_cast<double>(value));
    }

    Number(std::string objCType, double value) : _objCType(std::move(objCType)), _value(value) {}
    Kind kind() const override { return Kind::Number; }
    std::string description() const override;
    const char* objCType() const { return _objCType.c_str(); }
    double doubleValue() const { return _value; }
    bool boolValue() const { return _value != 0; }

private:
    std::string _objCType;
    double _value;
};

} // namespace shim::objc
