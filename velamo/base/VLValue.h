#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace velamo {

class Value;

using ValueVector = std::vector<Value>;
using ValueMap = std::unordered_map<std::string, Value>;
using ValueMapIntKey = std::unordered_map<int, Value>;

extern const ValueVector ValueVectorNull;
extern const ValueMap ValueMapNull;
extern const ValueMapIntKey ValueMapIntKeyNull;

// Tagged variant for plist-style data: nothing, a number, a boolean, a text or a container.
// A value owns what it holds; copies are deep, moves hand the held object over.
class Value {
public:
    static const Value Null;

    enum class Type {
        NONE = 0,
        BYTE,
        INTEGER,
        UNSIGNED,
        FLOAT,
        DOUBLE,
        BOOLEAN,
        STRING,
        VECTOR,
        MAP,
        INT_KEY_MAP
    };

    // constexpr so that Value::Null is ready before any other static initialiser runs.
    constexpr Value() noexcept : _field{}, _type(Type::NONE) {}
    Value(int v);
    Value(float v);
    Value(double v);
    // Explicit, so that no stray pointer turns into a boolean value.
    explicit Value(bool v);
    // A null pointer gives the empty text.
    Value(const char* v);
    Value(const ValueVector& v);
    Value(const ValueMap& v);
    Value(const Value& other);
    Value(Value&& other) noexcept;
    ~Value();

    // Both assignments are safe when the source lives inside this value (v = v.asValueMap()["k"]).
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    Value& operator=(double v);
    Value& operator=(bool v);
    Value& operator=(const std::string& v);
    // Without it a text literal would pick the bool overload.
    Value& operator=(const char* v);

    Type getType() const { return _type; }

    unsigned char asByte() const;
    int asInt() const;
    unsigned int asUnsignedInt() const;
    float asFloat() const;
    double asDouble() const;
    bool asBool() const;
    std::string asString() const;

    // Of another kind: the shared empty container.
    const ValueVector& asValueVector() const;
    const ValueMap& asValueMap() const;
    const ValueMapIntKey& asIntKeyMap() const;

    // Of another kind: the value first becomes an empty container of the requested kind.
    ValueVector& asValueVector();
    ValueMap& asValueMap();

private:
    union Field {
        unsigned char byteVal;
        int intVal;
        unsigned int unsignedVal;
        float floatVal;
        double doubleVal;
        bool boolVal;
        std::string* strVal;
        ValueVector* vectorVal;
        ValueMap* mapVal;
        ValueMapIntKey* intKeyMapVal;
    };

    void clear();
    void reset(Type type);
    // Fills an empty value with a deep copy of other.
    void copyFrom(const Value& other);
    // Takes other's payload and tag; other becomes NONE.
    void takeFrom(Value& other) noexcept;
    double asNumber() const;

    Field _field;
    Type _type;
};

} // namespace velamo
