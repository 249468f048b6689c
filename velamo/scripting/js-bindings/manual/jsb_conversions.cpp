/*
 * Copies data between script values and native values, in both directions and without keeping
 * links between the two sides. Scalars are checked by kind and converted directly, while
 * containers are walked element by element and call back into the general value conversion for
 * what they hold. From script, that recursion carries a depth count, because script objects can
 * contain themselves. One failed element makes the whole container fail, and the caller then gets
 * an emptied or undefined result instead of a partial one. Results for scripts are built in a
 * local handle and handed over at the end.
 */
#include "jsb_conversions.h"

#include <cmath>
#include <cstdio>

namespace {

// Deeper script data (or data that contains itself) fails like any other failed nested conversion.
constexpr int kMaxNesting = 128;
// Longer (sparse) arrays would expand into that many values.
constexpr uint32_t kMaxArrayElements = 1u << 24;

// These three call one another, so they are declared ahead. The depth they pass along counts the
// containers entered so far.
bool seval_to_ccvalue_nested(const se::Value& v, velamo::Value* ret, int depth);
bool seval_to_ccvaluemap_nested(const se::Value& v, velamo::ValueMap* ret, int depth);
bool seval_to_ccvaluevector_nested(const se::Value& v, velamo::ValueVector* ret, int depth);

// Depth 128 still passes and 129 is refused. The outermost object is checked at depth 0, so 129
// containers inside one another convert and the 130th fails. An object that contains itself stops
// at the same point instead of exhausting the stack.
bool tooDeep(int depth) {
    if (depth <= kMaxNesting) {
        return false;
    }
    SE_PRECONDITION_ERROR("Script data nested too deeply (or containing itself)!");
    return true;
}

// Only objects are checked for depth, since scalars end the recursion. A value that is neither
// object, string, number nor boolean becomes Null and counts as converted, so undefined inside an
// array does not spoil the array.
bool seval_to_ccvalue_nested(const se::Value& v, velamo::Value* ret, int depth) {
    assert(ret != nullptr);
    if (v.isObject()) {
        if (tooDeep(depth)) {
            *ret = velamo::Value::Null;
            return false;
        }
        // The children are collected in a local and moved out only on success, so ret holds either
        // the complete container or Null.
        velamo::Value container;
        const bool ok = v.toObject()->isArray()
                            ? seval_to_ccvaluevector_nested(v, &container.asValueVector(), depth + 1)
                            : seval_to_ccvaluemap_nested(v, &container.asValueMap(), depth + 1);
        *ret = ok ? std::move(container) : velamo::Value::Null;
        return ok;
    }
    if (v.isString()) {
        *ret = v.toString();
    } else if (v.isNumber()) {
        *ret = v.toNumber();
    } else if (v.isBoolean()) {
        *ret = v.toBoolean();
    } else {
        *ret = velamo::Value::Null;
    }
    return true;
}

// Null and undefined count as an empty map here, while the vector conversion below refuses them.
bool seval_to_ccvaluemap_nested(const se::Value& v, velamo::ValueMap* ret, int depth) {
    assert(ret != nullptr);
    if (v.isNullOrUndefined()) {
        ret->clear();
        return true;
    }
    std::vector<std::string> keys;
    if (!v.isObject() || !v.toObject()->getAllKeys(&keys)) {
        ret->clear();
        return false;
    }
    se::Object* obj = v.toObject();
    for (const std::string& key : keys) {
        se::Value property;
        velamo::Value converted;
        // The depth goes on unchanged, because the step into this map was already counted by
        // whoever called with it. A property that cannot be read fails the map just like one that
        // cannot be converted.
        if (!obj->getProperty(key.c_str(), &property) || !seval_to_ccvalue_nested(property, &converted, depth)) {
            ret->clear();
            return false;
        }
        // Entries are added to what ret already holds, and emplace keeps the old value of a key
        // that is present.
        ret->emplace(key, std::move(converted));
    }
    return true;
}

bool seval_to_ccvaluevector_nested(const se::Value& v, velamo::ValueVector* ret, int depth) {
    assert(ret != nullptr);
    if (!v.isObject() || !v.toObject()->isArray()) {
        ret->clear();
        return false;
    }
    se::Object* arr = v.toObject();
    uint32_t length = 0;
    // An unreadable length is taken as 0, which ends in success with nothing added.
    if (!arr->getArrayLength(&length)) {
        length = 0;
    }
    // The length is tested before the loop because a script can set it without storing elements.
    // An array of exactly 16777216 still passes; one more is refused.
    if (length > kMaxArrayElements) {
        SE_PRECONDITION_ERROR("Script array too long to convert!");
        ret->clear();
        return false;
    }
    for (uint32_t i = 0; i < length; ++i) {
        se::Value element;
        if (!arr->getArrayElement(i, &element)) {
            // An element that cannot be read is left out and the later ones move up: if index 1 of
            // three fails, the result has two values. An element that is read but not converted
            // fails the whole array instead.
            continue;
        }
        velamo::Value converted;
        if (!seval_to_ccvalue_nested(element, &converted, depth)) {
            ret->clear();
            return false;
        }
        ret->push_back(std::move(converted));
    }
    return true;
}

// For element types that se::Value can be constructed from directly. The first element that cannot
// be stored turns the result into undefined.
template <typename T>
bool std_vector_T_to_seval(const std::vector<T>& v, se::Value* ret) {
    assert(ret != nullptr);
    se::HandleObject arr(se::Object::createArrayObject(v.size()));
    uint32_t i = 0;
    for (const T& element : v) {
        if (!arr->setArrayElement(i++, se::Value(element))) {
            ret->setUndefined();
            return false;
        }
    }
    ret->setObject(arr);
    return true;
}

// Sets each converted entry as a property; an empty key is skipped.
template <typename Map, typename KeyText>
bool map_to_seval(const Map& v, se::Value* ret, KeyText keyText) {
    assert(ret != nullptr);
    se::HandleObject obj(se::Object::createPlainObject());
    for (const auto& [key, value] : v) {
        // String keys come through as they are, and integer keys as decimal text, so -1 becomes
        // "-1".
        const std::string name = keyText(key);
        if (name.empty()) {
            continue;
        }
        // Values may be containers themselves, so this can recurse through ccvalue_to_seval. One
        // failure drops the whole object, and ret becomes undefined.
        se::Value converted;
        if (!ccvalue_to_seval(value, &converted)) {
            ret->setUndefined();
            return false;
        }
        obj->setProperty(name.c_str(), converted);
    }
    ret->setObject(obj);
    return true;
}

} // namespace

// Numbers and booleans are accepted; a string is refused even when it holds digits.
bool seval_to_int32(const se::Value& v, int32_t* ret) {
    assert(ret != nullptr);
    if (v.isNumber() || v.isBoolean()) {
        *ret = v.toInt32();
        return true;
    }
    *ret = 0;
    return false;
}

bool seval_to_uint32(const se::Value& v, uint32_t* ret) {
    assert(ret != nullptr);
    if (v.isNumber() || v.isBoolean()) {
        *ret = v.toUint32();
        return true;
    }
    *ret = 0;
    return false;
}

bool seval_to_uint16(const se::Value& v, uint16_t* ret) {
    assert(ret != nullptr);
    if (v.isNumber() || v.isBoolean()) {
        *ret = v.toUint16();
        return true;
    }
    *ret = 0;
    return false;
}

// Stricter than the 32-bit and 16-bit conversions above: a boolean is refused here.
bool seval_to_ulong(const se::Value& v, unsigned long* ret) {
    assert(ret != nullptr);
    if (v.isNumber()) {
        *ret = v.toUlong();
        return true;
    }
    *ret = 0;
    return false;
}

// NaN is refused and gives 0 with false, so it cannot spread into native arithmetic. Infinity is
// not caught by this test.
bool seval_to_float(const se::Value& v, float* ret) {
    assert(ret != nullptr);
    if (v.isNumber() && !std::isnan(v.toNumber())) {
        *ret = v.toFloat();
        return true;
    }
    *ret = 0;
    return false;
}

// Applies the same NaN rule as seval_to_float, without narrowing the number.
bool seval_to_double(const se::Value& v, double* ret) {
    assert(ret != nullptr);
    if (v.isNumber() && !std::isnan(v.toNumber())) {
        *ret = v.toNumber();
        return true;
    }
    *ret = 0;
    return false;
}

// Succeeds for every kind of value. Objects are true even when empty, null and undefined are
// false, and numbers are judged by their 32-bit integer value. A string is true unless it is
// empty, so "false" and "0" both give true.
bool seval_to_boolean(const se::Value& v, bool* ret) {
    assert(ret != nullptr);
    if (v.isBoolean()) {
        *ret = v.toBoolean();
    } else if (v.isNumber()) {
        *ret = v.toInt32() != 0;
    } else if (v.isNullOrUndefined()) {
        *ret = false;
    } else if (v.isObject()) {
        *ret = true;
    } else {
        *ret = !v.toString().empty();
    }
    return true;
}

// Returns true for every kind of value: what is not a string is turned into one, so callers that
// need a real string must check the kind themselves.
bool seval_to_std_string(const se::Value& v, std::string* ret) {
    assert(ret != nullptr);
    // A string is copied once, straight into the output.
    if (v.isString()) {
        *ret = v.toString();
    } else {
        *ret = v.toStringForce();
    }
    return true;
}

// Elements are not turned into strings as seval_to_std_string would do: ["a", 1] gives false and
// an empty vector, and "a" is dropped too.
bool seval_to_std_vector_string(const se::Value& v, std::vector<std::string>* ret) {
    assert(ret != nullptr);
    if (!v.isObject() || !v.toObject()->isArray()) {
        SE_PRECONDITION_ERROR("Convert parameter to vector of String failed!");
        return false;
    }
    se::Object* arr = v.toObject();
    uint32_t length = 0;
    // A length that cannot be read is no success.
    if (!arr->getArrayLength(&length)) {
        ret->clear();
        return false;
    }
    for (uint32_t i = 0; i < length; ++i) {
        se::Value element;
        if (!arr->getArrayElement(i, &element) || !element.isString()) {
            ret->clear();
            return false;
        }
        ret->push_back(element.toString());
    }
    return true;
}

// Starts at 0 because the value itself, if it is an object, still has to pass the depth check.
bool seval_to_ccvalue(const se::Value& v, velamo::Value* ret) { return seval_to_ccvalue_nested(v, ret, 0); }

// Starts at 1 because the outer map is entered without a check of its own. The nesting limit is
// therefore the same as when the map arrives through seval_to_ccvalue.
bool seval_to_ccvaluemap(const se::Value& v, velamo::ValueMap* ret) { return seval_to_ccvaluemap_nested(v, ret, 1); }

bool seval_to_ccvaluevector(const se::Value& v, velamo::ValueVector* ret) {
    return seval_to_ccvaluevector_nested(v, ret, 1);
}

bool seval_to_Data(const se::Value& v, velamo::Data* ret) {
    assert(ret != nullptr);
    if (!v.isObject() || !v.toObject()->isTypedArray()) {
        SE_PRECONDITION_ERROR("Convert parameter to Data failed!");
        return false;
    }
    uint8_t* bytes = nullptr;
    size_t length = 0;
    v.toObject()->getTypedArrayData(&bytes, &length);
    // The bytes are copied because the buffer belongs to the script object, which can change or be
    // collected after this call.
    ret->copy(bytes, static_cast<int64_t>(length));
    return true;
}

bool seval_to_DownloaderHints(const se::Value& v, velamo::network::DownloaderHints* ret) {
    static const velamo::network::DownloaderHints ZERO = {0, 0, ""};
    assert(ret != nullptr);
    if (!v.isObject()) {
        SE_PRECONDITION_ERROR("Convert parameter to DownloaderHints failed!");
        return false;
    }
    se::Object* obj = v.toObject();
    se::Value count;
    se::Value timeout;
    se::Value suffix;
    // Each property is fetched and then checked for its kind, and the chain stops at the first
    // miss. The hints are written only after all three have passed, so they never mix new and old
    // fields.
    const bool ok = obj->getProperty("countOfMaxProcessingTasks", &count) && count.isNumber() &&
                    obj->getProperty("timeoutInSeconds", &timeout) && timeout.isNumber() &&
                    obj->getProperty("tempFileNameSuffix", &suffix) && suffix.isString();
    if (!ok) {
        *ret = ZERO;
        return false;
    }
    ret->countOfMaxProcessingTasks = count.toUint32();
    ret->timeoutInSeconds = timeout.toUint32();
    ret->tempFileNameSuffix = suffix.toString();
    return true;
}

// From here to std_string_to_seval the conversions have no failing path; their bool matches the
// container conversions, which can fail.
bool int32_to_seval(int32_t v, se::Value* ret) {
    assert(ret != nullptr);
    ret->setInt32(v);
    return true;
}

bool uint32_to_seval(uint32_t v, se::Value* ret) {
    assert(ret != nullptr);
    ret->setUint32(v);
    return true;
}

bool boolean_to_seval(bool v, se::Value* ret) {
    assert(ret != nullptr);
    ret->setBoolean(v);
    return true;
}

bool float_to_seval(float v, se::Value* ret) {
    assert(ret != nullptr);
    ret->setFloat(v);
    return true;
}

bool double_to_seval(double v, se::Value* ret) {
    assert(ret != nullptr);
    ret->setNumber(v);
    return true;
}

bool long_to_seval(long v, se::Value* ret) {
    assert(ret != nullptr);
    ret->setLong(v);
    return true;
}

bool longlong_to_seval(long long v, se::Value* ret) {
    assert(ret != nullptr);
    ret->setLong(v);
    return true;
}

bool std_string_to_seval(const std::string& v, se::Value* ret) {
    assert(ret != nullptr);
    ret->setString(v);
    return true;
}

bool std_vector_string_to_seval(const std::vector<std::string>& v, se::Value* ret) {
    return std_vector_T_to_seval(v, ret);
}

// Picks the script kind from the stored type. Null becomes null, so an undefined that came in from
// a script goes back as null.
bool ccvalue_to_seval(const velamo::Value& v, se::Value* ret) {
    assert(ret != nullptr);
    switch (v.getType()) {
    case velamo::Value::Type::NONE:
        ret->setNull();
        return true;
    case velamo::Value::Type::INTEGER:
        ret->setInt32(v.asInt());
        return true;
    // Kept apart from INTEGER so that large values stay positive: 3000000000 does not fit a signed
    // 32-bit number.
    case velamo::Value::Type::UNSIGNED:
        ret->setUint32(v.asUnsignedInt());
        return true;
    case velamo::Value::Type::FLOAT:
    case velamo::Value::Type::DOUBLE:
        ret->setNumber(v.asDouble());
        return true;
    case velamo::Value::Type::BOOLEAN:
        ret->setBoolean(v.asBool());
        return true;
    case velamo::Value::Type::STRING:
        ret->setString(v.asString());
        return true;
    case velamo::Value::Type::VECTOR:
        return ccvaluevector_to_seval(v.asValueVector(), ret);
    case velamo::Value::Type::MAP:
        return ccvaluemap_to_seval(v.asValueMap(), ret);
    case velamo::Value::Type::INT_KEY_MAP:
        return ccvaluemapintkey_to_seval(v.asIntKeyMap(), ret);
    // ret is left alone here; the container conversions that call this set their own result to
    // undefined when they see the false.
    default:
        std::fprintf(stderr, "Could not the way to convert velamo::Value::Type (%d) type!", static_cast<int>(v.getType()));
        std::fflush(stderr);
        return false;
    }
}

// Unlike std_vector_T_to_seval, each element goes through ccvalue_to_seval, because it may be a
// container itself.
bool ccvaluevector_to_seval(const velamo::ValueVector& v, se::Value* ret) {
    assert(ret != nullptr);
    se::HandleObject arr(se::Object::createArrayObject(v.size()));
    uint32_t i = 0;
    for (const velamo::Value& element : v) {
        se::Value converted;
        if (!ccvalue_to_seval(element, &converted)) {
            ret->setUndefined();
            return false;
        }
        arr->setArrayElement(i++, converted);
    }
    ret->setObject(arr);
    return true;
}

bool ccvaluemap_to_seval(const velamo::ValueMap& v, se::Value* ret) {
    return map_to_seval(v, ret, [](const std::string& key) { return key; });
}

// The integer keys become property names, so the way back through seval_to_ccvalue gives a map
// with string keys, not an integer-keyed one.
bool ccvaluemapintkey_to_seval(const velamo::ValueMapIntKey& v, se::Value* ret) {
    return map_to_seval(v, ret, [](int key) { return std::to_string(key); });
}

bool Data_to_seval(const velamo::Data& v, se::Value* ret) {
    assert(ret != nullptr);
    if (v.isNull()) {
        ret->setNull();
        return true;
    }
    se::Object* arr = se::Object::createTypedArray(se::Object::TypedArrayType::UINT8, v.getBytes(),
                                                   static_cast<size_t>(v.getSize()));
    // ret takes hold of the array before the creation reference is given up, so the array stays
    // alive throughout.
    ret->setObject(arr, true);
    arr->decRef();
    return true;
}

// The script gets a plain object with copies of the four numbers; changing them there does not
// reach the native vector. The size, task and asset conversions below work the same way.
bool Vec4_to_seval(const velamo::Vec4& v, se::Value* ret) {
    assert(ret != nullptr);
    se::HandleObject obj(se::Object::createPlainObject());
    obj->setProperty("x", se::Value(v.x));
    obj->setProperty("y", se::Value(v.y));
    obj->setProperty("z", se::Value(v.z));
    obj->setProperty("w", se::Value(v.w));
    ret->setObject(obj);
    return true;
}

bool Size_to_seval(const velamo::Size& v, se::Value* ret) {
    assert(ret != nullptr);
    se::HandleObject obj(se::Object::createPlainObject());
    obj->setProperty("width", se::Value(v.width));
    obj->setProperty("height", se::Value(v.height));
    ret->setObject(obj);
    return true;
}

bool DownloadTask_to_seval(const velamo::network::DownloadTask& v, se::Value* ret) {
    assert(ret != nullptr);
    se::HandleObject obj(se::Object::createPlainObject());
    obj->setProperty("identifier", se::Value(v.identifier));
    obj->setProperty("requestURL", se::Value(v.requestURL));
    obj->setProperty("storagePath", se::Value(v.storagePath));
    ret->setObject(obj);
    return true;
}

bool ManifestAsset_to_seval(const velamo::extension::ManifestAsset& v, se::Value* ret) {
    assert(ret != nullptr);
    se::HandleObject obj(se::Object::createPlainObject());
    obj->setProperty("md5", se::Value(v.md5));
    obj->setProperty("path", se::Value(v.path));
    obj->setProperty("compressed", se::Value(v.compressed));
    obj->setProperty("size", se::Value(v.size));
    obj->setProperty("downloadState", se::Value(v.downloadState));
    ret->setObject(obj);
    return true;
}
