#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

namespace se {

class Object;
class HandleObject;

// A script value: undefined, null, number, boolean, string or object. An object value holds one
// reference on its se::Object and, with the auto-root flag, one root. Engine thread only when it
// holds an object.
class Value {
public:
    enum class Type : char {
        Undefined = 0,
        Null,
        Number,
        Boolean,
        String,
        Object
    };

    static const Value Null;
    static const Value Undefined;

    Value() : _u{}, _type(Type::Undefined), _autoRootUnroot(false) {}
    explicit Value(Type type);
    Value(const Value& other);
    Value(Value&& other) noexcept;
    explicit Value(bool v);
    explicit Value(uint8_t v);
    explicit Value(int32_t v);
    explicit Value(uint32_t v);
    explicit Value(uint64_t v);
    explicit Value(float v);
    explicit Value(double v);
    explicit Value(const char* v);
    explicit Value(const std::string& v);
    Value(Object* o, bool autoRootUnroot = false);
    Value(const HandleObject& o, bool autoRootUnroot = false);
    ~Value() {
        if (ownsPayload()) {
            reset(Type::Undefined);
        }
    }

    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;

    void setUndefined();
    void setNull();
    void setBoolean(bool v) {
        becomePlain(Type::Boolean);
        _u._boolean = v;
    }
    void setInt8(int8_t v);
    void setUint8(uint8_t v);
    void setInt16(int16_t v);
    void setUint16(uint16_t v);
    void setInt32(int32_t v);
    void setUint32(uint32_t v);
    void setLong(int64_t v);
    void setUlong(uint64_t v);
    void setFloat(float v);
    void setNumber(double v) {
        becomePlain(Type::Number);
        _u._number = v;
    }
    // A null pointer makes the value Null.
    void setString(const char* v);
    void setString(const std::string& v);
    void setString(std::string&& v);
    // A null object makes the value Null; the new hold is taken before the old one is released.
    void setObject(Object* o, bool autoRootUnroot = false);
    void setObject(const HandleObject& o, bool autoRootUnroot = false);

    Type getType() const { return _type; }
    bool isUndefined() const { return _type == Type::Undefined; }
    bool isNull() const { return _type == Type::Null; }
    bool isNullOrUndefined() const { return _type == Type::Undefined || _type == Type::Null; }
    bool isNumber() const { return _type == Type::Number; }
    bool isBoolean() const { return _type == Type::Boolean; }
    bool isString() const { return _type == Type::String; }
    bool isObject() const { return _type == Type::Object; }

    // Numbers and booleans only. Integer forms truncate toward zero and saturate (NaN gives 0);
    // the 8- and 16-bit forms keep the low bits of the saturated 32-bit result.
    double toNumber() const {
        assert(_type == Type::Number || _type == Type::Boolean);
        return _type == Type::Boolean ? (_u._boolean ? 1.0 : 0.0) : _u._number;
    }
    int8_t toInt8() const;
    uint8_t toUint8() const;
    int16_t toInt16() const;
    uint16_t toUint16() const;
    int32_t toInt32() const;
    uint32_t toUint32() const;
    int64_t toLong() const;
    uint64_t toUlong() const;
    float toFloat() const;
    bool toBoolean() const {
        assert(_type == Type::Boolean);
        return _u._boolean;
    }
    const std::string& toString() const {
        assert(_type == Type::String);
        return *_u._string;
    }
    Object* toObject() const {
        assert(_type == Type::Object);
        return _u._object;
    }
    // Text of any value: numbers as "%.17g", objects by se::Object::toString.
    std::string toStringForce() const;

private:
    // Every binding call makes and drops values: the common kinds stay inline.
    bool ownsPayload() const { return _type == Type::String || _type == Type::Object; }
    void becomePlain(Type type) {
        if (ownsPayload()) {
            reset(type);
        } else {
            _type = type;
        }
    }
    void reset(Type type);
    void releaseObjectHold();

    union {
        double _number;
        bool _boolean;
        std::string* _string;
        Object* _object;
    } _u;
    Type _type;
    bool _autoRootUnroot;
};

using ValueArray = std::vector<Value>;
extern const ValueArray EmptyValueArray;

} // namespace se
