/*
 * Implements a tagged variant in which the tag alone says which member of the union is valid.
 * Constructors start from the empty state and write the payload before the tag, while assignments
 * either overwrite a payload of the same kind or release the old one first. The const getters
 * convert on the fly and leave the value alone, whereas the non-const container getters turn the
 * value itself into the kind asked for. Copying a container copies its elements through the same
 * constructors, so deep copies recurse down the whole tree.
 */
#include "base/VLValue.h"

#include "base/vlUtils.h"

#include <array>
#include <cassert>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

namespace velamo {

const Value Value::Null;
// The const container getters return references to these three objects when the kind does not
// match, so such a call costs no allocation and the reference does not dangle.
const ValueVector ValueVectorNull;
const ValueMap ValueMapNull;
const ValueMapIntKey ValueMapIntKeyNull;

namespace {

// The union owns what it points to; unique_ptr makes and frees it so ownership stays explicit.
template <typename T, typename... Args>
T* makeHeld(Args&&... args) {
    return std::make_unique<T>(std::forward<Args>(args)...).release();
}

template <typename T>
void freeHeld(T*& held) {
    // The object dies at the closing brace, after the caller's pointer has already been set to
    // null.
    std::unique_ptr<T> owned(held);
    held = nullptr;
}

int truncateToInt(double d) {
    // NaN fails both range tests below, and casting it to int is undefined, so it needs its own
    // exit.
    if (std::isnan(d)) {
        return 0;
    }
    // Casting a double outside int's range is undefined, hence the clamping: 3e9 gives 2147483647,
    // while -2.9 passes through and becomes -2.
    if (d <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    if (d >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    return static_cast<int>(d);
}

unsigned int truncateToUnsigned(double d) {
    if (!(d > 0.0)) {  // negatives and NaN
        return 0;
    }
    // Same clamping at the upper end: 5e9 gives 4294967295.
    if (d >= static_cast<double>(UINT_MAX)) {
        return UINT_MAX;
    }
    return static_cast<unsigned int>(d);
}

// atoi's result, without its undefined behaviour for out-of-range text.
int parseInt(const std::string& text) {
    // Parsing stops at the first character that is no digit, so "12abc" gives 12 and "abc" gives
    // 0.
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// printf("%.Nf") in the classic C locale, whatever locale the process has set.
std::string formatFixed(double d, int decimals) {
    std::array<char, 512> buf;  // DBL_MAX has 309 integer digits
    // to_chars writes no terminating zero, so the end of the text comes from result.ptr. With the
    // 7 or 16 decimals used here, sign, digits and point need at most 327 characters.
    const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::fixed, decimals);
    return std::string(buf.data(), result.ptr);
}

} // namespace

Value::Value(int v) : Value() {
    _field.intVal = v;
    _type = Type::INTEGER;
}

Value::Value(float v) : Value() {
    _field.floatVal = v;
    _type = Type::FLOAT;
}

Value::Value(double v) : Value() {
    _field.doubleVal = v;
    _type = Type::DOUBLE;
}

Value::Value(bool v) : Value() {
    _field.boolVal = v;
    _type = Type::BOOLEAN;
}

Value::Value(const char* v) : Value() {
    // If this allocation throws, the delegated constructor has already completed, so the
    // destructor runs; it still sees NONE and frees nothing. The tag must therefore be set after
    // the payload.
    _field.strVal = makeHeld<std::string>(v != nullptr ? v : "");
    _type = Type::STRING;
}

Value::Value(const ValueVector& v) : Value() {
    _field.vectorVal = makeHeld<ValueVector>(v);
    _type = Type::VECTOR;
}

Value::Value(const ValueMap& v) : Value() {
    _field.mapVal = makeHeld<ValueMap>(v);
    _type = Type::MAP;
}

Value::Value(const Value& other) : Value() {
    copyFrom(other);
}

// Being noexcept lets std::vector move its elements when it grows instead of deep-copying them.
Value::Value(Value&& other) noexcept : Value() {
    takeFrom(other);
}

Value::~Value() {
    clear();
}

Value& Value::operator=(const Value& other) {
    if (this == &other) {
        return *this;
    }
    if (_type != other._type) {
        // Copy before clearing: other may live inside what this value holds.
        Value copy(other);
        // Hands over to the move assignment, which releases the old payload. If making the copy
        // throws, this value is still unchanged.
        return *this = std::move(copy);
    }
    switch (_type) {
    // A string cannot contain a Value, so unlike the containers below it is assigned directly and
    // may reuse its storage.
    case Type::STRING:
        *_field.strVal = *other._field.strVal;
        break;
    case Type::VECTOR: {
        // The source may be an element somewhere inside this very vector, so it is copied in full
        // before the old elements are destroyed.
        ValueVector copy(*other._field.vectorVal);
        *_field.vectorVal = std::move(copy);
        break;
    }
    case Type::MAP: {
        ValueMap copy(*other._field.mapVal);
        *_field.mapVal = std::move(copy);
        break;
    }
    case Type::INT_KEY_MAP: {
        ValueMapIntKey copy(*other._field.intKeyMapVal);
        *_field.intKeyMapVal = std::move(copy);
        break;
    }
    default:
        // Numbers, booleans and NONE own nothing, so copying the union is enough.
        _field = other._field;
        break;
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this == &other) {
        return *this;
    }
    // Detach first: clearing this may destroy the slot other lives in.
    Value taken;
    // For v = std::move(v.asValueMap()["k"]), taken grabs the payload of "k", clear() destroys the
    // map along with the emptied slot, and takeFrom() installs the payload. That leaves taken as
    // NONE, so its destructor frees nothing.
    taken.takeFrom(other);
    clear();
    takeFrom(taken);
    return *this;
}

Value& Value::operator=(double v) {
    // Frees any held object and sets the tag; if the value is a double already, this does nothing
    // and the number is just overwritten.
    reset(Type::DOUBLE);
    _field.doubleVal = v;
    return *this;
}

Value& Value::operator=(bool v) {
    reset(Type::BOOLEAN);
    _field.boolVal = v;
    return *this;
}

Value& Value::operator=(const std::string& v) {
    if (_type == Type::STRING) {
        *_field.strVal = v;
        return *this;
    }
    // The text may be a key of the map this value is about to drop.
    std::unique_ptr<std::string> text = std::make_unique<std::string>(v);
    clear();
    _field.strVal = text.release();
    _type = Type::STRING;
    return *this;
}

Value& Value::operator=(const char* v) {
    // The temporary string is built before anything is released, so v may point into this value's
    // own text.
    return *this = std::string(v != nullptr ? v : "");
}

unsigned char Value::asByte() const {
    switch (_type) {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        // Only the low 8 bits survive: 300 gives 44 and -1 gives 255.
        return static_cast<unsigned char>(_field.intVal);
    case Type::UNSIGNED:
        return static_cast<unsigned char>(_field.unsignedVal);
    case Type::FLOAT:
    case Type::DOUBLE:
        // Clamped to unsigned first, then cut to 8 bits: -5.0 gives 0 and 300.7 gives 44.
        return static_cast<unsigned char>(truncateToUnsigned(asNumber()));
    case Type::BOOLEAN:
        return _field.boolVal ? 1 : 0;
    case Type::STRING:
        return static_cast<unsigned char>(parseInt(*_field.strVal));
    default:
        return 0;
    }
}

int Value::asInt() const {
    switch (_type) {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        return _field.intVal;
    case Type::UNSIGNED:
        assert(_field.unsignedVal < static_cast<unsigned int>(INT_MAX));
        return static_cast<int>(_field.unsignedVal);
    case Type::FLOAT:
    case Type::DOUBLE:
        return truncateToInt(asNumber());
    case Type::BOOLEAN:
        return _field.boolVal ? 1 : 0;
    case Type::STRING:
        return parseInt(*_field.strVal);
    default:
        return 0;
    }
}

unsigned int Value::asUnsignedInt() const {
    switch (_type) {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        assert(_field.intVal >= 0);
        return static_cast<unsigned int>(_field.intVal);
    case Type::UNSIGNED:
        return _field.unsignedVal;
    case Type::FLOAT:
    case Type::DOUBLE:
        return truncateToUnsigned(asNumber());
    case Type::BOOLEAN:
        return _field.boolVal ? 1u : 0u;
    case Type::STRING:
        // strtoul's unsigned long cut to 32 bits, so "-1" wraps to 4294967295.
        return static_cast<unsigned int>(std::strtoul(_field.strVal->c_str(), nullptr, 10));
    default:
        return 0;
    }
}

float Value::asFloat() const {
    switch (_type) {
    case Type::FLOAT:
        return _field.floatVal;
    case Type::STRING:
        return static_cast<float>(utils::atof(_field.strVal->c_str()));
    default:
        // Goes through double, then rounds to float, so large integers can lose digits: 16777217
        // becomes 16777216.
        return static_cast<float>(asDouble());
    }
}

double Value::asDouble() const {
    switch (_type) {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        return _field.intVal;
    case Type::UNSIGNED:
        return _field.unsignedVal;
    case Type::FLOAT:
    case Type::DOUBLE:
        return asNumber();
    case Type::BOOLEAN:
        return _field.boolVal ? 1.0 : 0.0;
    case Type::STRING:
        return utils::atof(_field.strVal->c_str());
    default:
        return 0.0;
    }
}

bool Value::asBool() const {
    switch (_type) {
    case Type::BYTE:
        return _field.byteVal != 0;
    case Type::INTEGER:
        return _field.intVal != 0;
    case Type::UNSIGNED:
        return _field.unsignedVal != 0;
    case Type::FLOAT:
    case Type::DOUBLE:
        return asNumber() != 0.0;  // NaN compares unequal, so it reads as true
    case Type::BOOLEAN:
        return _field.boolVal;
    case Type::STRING:
        // Only these two exact texts are false; the empty text, "False" and "0.0" all read as
        // true.
        return *_field.strVal != "0" && *_field.strVal != "false";
    default:
        return false;
    }
}

std::string Value::asString() const {
    switch (_type) {
    case Type::BYTE:
        // A byte becomes one character, not its decimal digits: 65 gives "A".
        return std::string(1, static_cast<char>(_field.byteVal));
    case Type::INTEGER:
        return std::to_string(_field.intVal);
    case Type::UNSIGNED:
        return std::to_string(_field.unsignedVal);
    case Type::FLOAT:
        // The number of decimals is fixed and trailing zeros stay: 0.5 gives "0.5000000" here and
        // sixteen decimals for a double.
        return formatFixed(_field.floatVal, 7);
    case Type::DOUBLE:
        return formatFixed(_field.doubleVal, 16);
    case Type::BOOLEAN:
        return _field.boolVal ? "true" : "false";
    case Type::STRING:
        return *_field.strVal;
    default:
        return std::string();
    }
}

const ValueVector& Value::asValueVector() const {
    return _type == Type::VECTOR ? *_field.vectorVal : ValueVectorNull;
}

const ValueMap& Value::asValueMap() const {
    return _type == Type::MAP ? *_field.mapVal : ValueMapNull;
}

const ValueMapIntKey& Value::asIntKeyMap() const {
    return _type == Type::INT_KEY_MAP ? *_field.intKeyMapVal : ValueMapIntKeyNull;
}

// Overload resolution picks this one for any non-const Value, even when the caller only wants to
// read, and a value of another kind then loses its contents. Read through a const reference to
// avoid that.
ValueVector& Value::asValueVector() {
    reset(Type::VECTOR);
    return *_field.vectorVal;
}

ValueMap& Value::asValueMap() {
    reset(Type::MAP);
    return *_field.mapVal;
}

void Value::clear() {
    switch (_type) {
    case Type::STRING:
        freeHeld(_field.strVal);
        break;
    case Type::VECTOR:
        freeHeld(_field.vectorVal);
        break;
    case Type::MAP:
        freeHeld(_field.mapVal);
        break;
    case Type::INT_KEY_MAP:
        freeHeld(_field.intKeyMapVal);
        break;
    default:
        break;
    }
    // Back to the empty state, so a second clear() or the destructor finds nothing left to free.
    _field = Field{};
    _type = Type::NONE;
}

void Value::reset(Type type) {
    // A matching kind keeps its contents, which is why repeated calls of asValueVector() reach the
    // same container.
    if (_type == type) {
        return;
    }
    clear();
    switch (type) {
    case Type::STRING:
        _field.strVal = makeHeld<std::string>();
        break;
    case Type::VECTOR:
        _field.vectorVal = makeHeld<ValueVector>();
        break;
    case Type::MAP:
        _field.mapVal = makeHeld<ValueMap>();
        break;
    case Type::INT_KEY_MAP:
        _field.intKeyMapVal = makeHeld<ValueMapIntKey>();
        break;
    // Plain kinds get no payload here; the caller has to write the matching member straight
    // afterwards.
    default:
        break;
    }
    // Set last: if an allocation above throws, the value stays NONE.
    _type = type;
}

// Overwrites the union without freeing it, so calling this on a value that holds an object would
// leak that object.
void Value::copyFrom(const Value& other) {
    switch (other._type) {
    case Type::STRING:
        _field.strVal = makeHeld<std::string>(*other._field.strVal);
        break;
    case Type::VECTOR:
        _field.vectorVal = makeHeld<ValueVector>(*other._field.vectorVal);
        break;
    case Type::MAP:
        _field.mapVal = makeHeld<ValueMap>(*other._field.mapVal);
        break;
    case Type::INT_KEY_MAP:
        _field.intKeyMapVal = makeHeld<ValueMapIntKey>(*other._field.intKeyMapVal);
        break;
    default:
        _field = other._field;
        break;
    }
    _type = other._type;
}

void Value::takeFrom(Value& other) noexcept {
    _field = other._field;
    _type = other._type;
    // Detaches the source, so that exactly one value owns the held object.
    other._field = Field{};
    other._type = Type::NONE;
}

// Valid for FLOAT and DOUBLE only, since any other tag would read a member that was not written.
// Callers check the tag first.
double Value::asNumber() const {
    return _type == Type::FLOAT ? static_cast<double>(_field.floatVal) : _field.doubleVal;
}

} // namespace velamo
