#pragma once
// Deep comparison of engine values by kind and content (the class itself defines no equality):
// numbers compare as numbers, not as their fixed-precision text, and NaN matches NaN.

#include "base/VLValue.h"

#include <cmath>

namespace velamo_test {

inline bool sameValue(const velamo::Value& a, const velamo::Value& b);

inline bool sameVector(const velamo::ValueVector& a, const velamo::ValueVector& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (!sameValue(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

inline bool sameMap(const velamo::ValueMap& a, const velamo::ValueMap& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (const auto& [key, value] : a) {
        const auto it = b.find(key);
        if (it == b.end() || !sameValue(value, it->second)) {
            return false;
        }
    }
    return true;
}

inline bool sameValue(const velamo::Value& a, const velamo::Value& b) {
    using Type = velamo::Value::Type;
    if (a.getType() != b.getType()) {
        return false;
    }
    switch (a.getType()) {
    case Type::VECTOR: return sameVector(a.asValueVector(), b.asValueVector());
    case Type::MAP: return sameMap(a.asValueMap(), b.asValueMap());
    case Type::FLOAT:
    case Type::DOUBLE:
        return a.asDouble() == b.asDouble() || (std::isnan(a.asDouble()) && std::isnan(b.asDouble()));
    default: return a.asString() == b.asString(); // integers, booleans, text; none and none
    }
}

} // namespace velamo_test
