/*
 * Stores a script value as a tagged union in which strings are owned heap copies and objects are
 * counted, optionally rooted pointers. reset() handles changes of kind that involve an owned
 * payload: it frees the old one and prepares the new one, which the setters and assignments then
 * fill in. The constructors start as undefined and go through the same setters, so reset() always
 * sees a valid tag. releaseObjectHold() gives back the root and the reference that setObject()
 * took.
 */
#include "Value.h"

#include "HandleObject.h"
#include "v8/Object.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace se {

const Value Value::Null(Value::Type::Null);
const Value Value::Undefined;
const ValueArray EmptyValueArray;

namespace {

// Casting an out-of-range double to an integer is undefined in C++, so the limits are tested
// first. For int32_t, 3e9 gives 2147483647, -3e9 gives -2147483648 and -1.9 gives -1; for unsigned
// types a negative number gives 0.
template <typename Int>
Int saturate(double d) {
    if (std::isnan(d)) {
        return 0;
    }
    const double t = std::trunc(d);
    if (t <= static_cast<double>(std::numeric_limits<Int>::min())) {
        return std::numeric_limits<Int>::min();
    }
    // The double of the maximum may round above it (2^63, 2^64): compare with >=.
    if (t >= static_cast<double>(std::numeric_limits<Int>::max())) {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(t);
}

} // namespace

Value::Value(Type type) : Value() { reset(type); }

Value::Value(const Value& other) : Value() { *this = other; }

Value::Value(Value&& other) noexcept : Value() { *this = std::move(other); }

Value::Value(bool v) : Value() { setBoolean(v); }

Value::Value(uint8_t v) : Value() { setUint8(v); }

Value::Value(int32_t v) : Value() { setInt32(v); }

Value::Value(uint32_t v) : Value() { setUint32(v); }

Value::Value(uint64_t v) : Value() { setUlong(v); }

Value::Value(float v) : Value() { setFloat(v); }

Value::Value(double v) : Value() { setNumber(v); }

Value::Value(const char* v) : Value() { setString(v); }

Value::Value(const std::string& v) : Value() { setString(v); }

Value::Value(Object* o, bool autoRootUnroot) : Value() { setObject(o, autoRootUnroot); }

Value::Value(const HandleObject& o, bool autoRootUnroot) : Value() { setObject(o, autoRootUnroot); }

Value& Value::operator=(const Value& other) {
    if (this == &other) {
        return *this;
    }
    // When both sides already have the same kind this does nothing: an existing string is reused,
    // and an old object stays held until setObject() swaps it.
    reset(other._type);
    switch (_type) {
    case Type::Number:
        _u._number = other._u._number;
        break;
    case Type::Boolean:
        _u._boolean = other._u._boolean;
        break;
    case Type::String:
        *_u._string = *other._u._string;
        break;
    case Type::Object:
        setObject(other._u._object, other._autoRootUnroot);
        break;
    default:
        break;
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this == &other) {
        return *this;
    }
    reset(other._type);
    switch (_type) {
    case Type::Number:
        _u._number = other._u._number;
        break;
    case Type::Boolean:
        _u._boolean = other._u._boolean;
        break;
    case Type::String:
        *_u._string = std::move(*other._u._string);
        break;
    case Type::Object:
        // If this value was already an object, the reset above left its hold in place, so it has
        // to be released before the pointer is overwritten.
        releaseObjectHold();
        _u._object = other._u._object;
        _autoRootUnroot = other._autoRootUnroot;
        // The reference and root change owner without being counted again; clearing the source
        // keeps its reset below from releasing them.
        other._u._object = nullptr;
        other._autoRootUnroot = false;
        break;
    default:
        break;
    }
    other.reset(Type::Undefined);
    return *this;
}

void Value::releaseObjectHold() {
    if (_type != Type::Object || _u._object == nullptr) {
        return;
    }
    Object* old = _u._object;
    // The pointer is cleared first, so code that runs during the release cannot reach the object
    // through this value or release it twice.
    _u._object = nullptr;
    // Unrooting needs a live object, so it comes before the decRef() that may delete it.
    if (_autoRootUnroot) {
        old->unroot();
    }
    _autoRootUnroot = false;
    old->decRef();
}

void Value::reset(Type type) {
    // Keeping the payload for an unchanged kind lets callers overwrite a string in place and lets
    // setObject() take its new hold before dropping the old.
    if (_type == type) {
        return;
    }
    if (_type == Type::String) {
        delete _u._string;
    } else if (_type == Type::Object) {
        releaseObjectHold();
    }
    // A value that becomes an Object starts with a null pointer, which releaseObjectHold() skips.
    _u = {};
    _autoRootUnroot = false;
    if (type == Type::String) {
        _u._string = new std::string();
    }
    _type = type;
}

void Value::setUndefined() { reset(Type::Undefined); }

void Value::setNull() { reset(Type::Null); }

void Value::setInt8(int8_t v) { setNumber(v); }

void Value::setUint8(uint8_t v) { setNumber(v); }

void Value::setInt16(int16_t v) { setNumber(v); }

void Value::setUint16(uint16_t v) { setNumber(v); }

void Value::setInt32(int32_t v) { setNumber(v); }

void Value::setUint32(uint32_t v) { setNumber(v); }

// Numbers are kept as doubles, so integers beyond 2^53 may be rounded: 9007199254740993 is stored
// as 9007199254740992.
void Value::setLong(int64_t v) { setNumber(static_cast<double>(v)); }

void Value::setUlong(uint64_t v) { setNumber(static_cast<double>(v)); }

void Value::setFloat(float v) { setNumber(static_cast<double>(v)); }

void Value::setString(const char* v) {
    if (v == nullptr) {
        setNull();
        return;
    }
    reset(Type::String);
    *_u._string = v;
}

void Value::setString(const std::string& v) {
    reset(Type::String);
    *_u._string = v;
}

void Value::setString(std::string&& v) {
    reset(Type::String);
    *_u._string = std::move(v);
}

void Value::setObject(Object* o, bool autoRootUnroot) {
    if (o == nullptr) {
        setNull();
        return;
    }
    reset(Type::Object);
    // Setting the object already held must not delete it: a count of 1 goes to 2 here and back to
    // 1 in the release below, never through 0.
    o->incRef();
    if (autoRootUnroot) {
        o->root();
    }
    releaseObjectHold();
    _u._object = o;
    _autoRootUnroot = autoRootUnroot;
}

void Value::setObject(const HandleObject& o, bool autoRootUnroot) { setObject(o.get(), autoRootUnroot); }

// Saturation happens at 32 bits and the cast then keeps the low byte: 300 gives 44, while 3e9
// becomes 0x7FFFFFFF and gives -1.
int8_t Value::toInt8() const { return static_cast<int8_t>(toInt32()); }

// Negative numbers saturate to 0 before the narrowing, so -1 gives 0 and not 255.
uint8_t Value::toUint8() const { return static_cast<uint8_t>(toUint32()); }

int16_t Value::toInt16() const { return static_cast<int16_t>(toInt32()); }

uint16_t Value::toUint16() const { return static_cast<uint16_t>(toUint32()); }

int32_t Value::toInt32() const { return saturate<int32_t>(toNumber()); }

uint32_t Value::toUint32() const { return saturate<uint32_t>(toNumber()); }

int64_t Value::toLong() const { return saturate<int64_t>(toNumber()); }

uint64_t Value::toUlong() const { return saturate<uint64_t>(toNumber()); }

float Value::toFloat() const { return static_cast<float>(toNumber()); }

std::string Value::toStringForce() const {
    switch (_type) {
    case Type::String:
        return *_u._string;
    case Type::Boolean:
        return _u._boolean ? "true" : "false";
    case Type::Number: {
        char buf[50] = {};
        // Seventeen significant digits let a finite double be read back unchanged, at the price of
        // text such as 0.10000000000000001 for 0.1. The longest result has 24 characters and fits
        // the buffer.
        std::snprintf(buf, sizeof(buf), "%.17g", _u._number);
        return buf;
    }
    case Type::Object:
        return _u._object->toString();
    case Type::Null:
        return "null";
    default:
        return "undefined";
    }
}

} // namespace se
