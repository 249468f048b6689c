/*
 * Turns JSON text into a tree of platform objects and back, using RapidJSON. Reading checks the
 * nesting of the raw text, parses it, then copies the parsed document node by node into shared
 * objects; writing walks the object tree and emits into a local buffer. Both directions are all or
 * nothing: one child that cannot be converted fails the whole call, and the caller's text is
 * assigned only after the full walk succeeds. The depth limit bounds the recursion of both walks.
 */
#include "shim/foundation/JSONSerialization.h"

#include "shim/objc/Array.h"
#include "shim/objc/Dictionary.h"
#include "shim/objc/Null.h"
#include "shim/objc/Number.h"
#include "shim/objc/String.h"
#include "velamo/base/JsonDepth.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace shim {

namespace {

// Replies of the SDK servers nest a few levels; deeper text is refused, not recursed into.
constexpr int kMaxDepth = 64;

// Children are built before their container, so a null from a nested call travels up and no
// partial tree comes out. Null means failure only: a JSON null becomes the null object on the last
// line.
objc::Id fromValue(const rapidjson::Value& value, int depth) {
    if (depth > kMaxDepth) {
        return nullptr;
    }
    if (value.IsObject()) {
        std::map<std::string, objc::Id> entries;
        for (const auto& member : value.GetObject()) {
            objc::Id child = fromValue(member.value, depth + 1);
            if (child == nullptr) {
                return nullptr;
            }
            // The explicit length keeps a name with a zero character whole. A repeated name
            // overwrites the earlier entry, so {"a":1,"a":2} gives 2 for a.
            entries[std::string(member.name.GetString(), member.name.GetStringLength())] = child;
        }
        return std::make_shared<const objc::Dictionary>(std::move(entries));
    }
    if (value.IsArray()) {
        std::vector<objc::Id> items;
        for (const auto& element : value.GetArray()) {
            objc::Id child = fromValue(element, depth + 1);
            if (child == nullptr) {
                return nullptr;
            }
            items.push_back(child);
        }
        return std::make_shared<const objc::Array>(std::move(items));
    }
    if (value.IsString()) {
        return std::make_shared<const objc::String>(std::string(value.GetString(), value.GetStringLength()));
    }
    if (value.IsBool()) {
        return objc::Number::of(value.GetBool());
    }
    // The signed test comes first because a small value such as 5 passes both integer tests. Only
    // values above 9223372036854775807 reach the unsigned branch; 1.0 passes neither and becomes a
    // double.
    if (value.IsInt64()) {
        return objc::Number::of(value.GetInt64());
    }
    if (value.IsUint64()) {
        return objc::Number::of(value.GetUint64());
    }
    if (value.IsNumber()) {
        return objc::Number::of(value.GetDouble());
    }
    return objc::Null::null();
}

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Seven significant digits, as the platform's number description writes a float.
std::string shortestFloatText(float value) {
    // The longest results, such as -1.234567e-38, take 13 characters, so the buffer never cuts one
    // short.
    char text[32];
    std::snprintf(text, sizeof(text), "%.7g", static_cast<double>(value));
    return text;
}

// The type code decides the written form, not the value alone: a double 3.0 is written as 3.0, an
// integer 3 as 3, and a float 0.1 as 0.1 rather than 0.10000000149011612.
bool writeNumber(const objc::Number& number, Writer& writer) {
    std::string type = number.objCType();
    double value = number.doubleValue();
    if (type == "B") {
        return writer.Bool(number.boolValue());
    }
    // JSON has no infinity or NaN, so one such number fails the whole write.
    if (!std::isfinite(value)) {
        return false;
    }
    if (type == "f") {
        // A single-precision value is written with the digits it holds, not its double expansion.
        std::string text = shortestFloatText(static_cast<float>(value));
        return writer.RawValue(text.data(), text.size(), rapidjson::kNumberType);
    }
    // The bound lies just under 2^63 (about 9.22e18), which keeps the cast to int64_t in range;
    // larger whole values go out as doubles.
    if (type != "d" && std::floor(value) == value && std::fabs(value) < 9.2e18) {
        return writer.Int64(static_cast<int64_t>(value));
    }
    return writer.Double(value);
}

// On false the writer's buffer may hold half a document, so the caller must discard it.
bool writeObject(const objc::Id& object, Writer& writer, int depth) {
    if (object == nullptr || depth > kMaxDepth) {
        return false;
    }
    if (objc::isNull(object)) {
        return writer.Null();
    }
    switch (object->kind()) {
    case objc::Object::Kind::String: {
        const std::string& text = static_cast<const objc::String&>(*object).text();
        return writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    }
    case objc::Object::Kind::Number:
        return writeNumber(static_cast<const objc::Number&>(*object), writer);
    case objc::Object::Kind::Dictionary: {
        writer.StartObject();
        for (const auto& [key, value] : static_cast<const objc::Dictionary&>(*object).entries()) {
            if (!writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size())) ||
                !writeObject(value, writer, depth + 1)) {
                return false;
            }
        }
        return writer.EndObject();
    }
    case objc::Object::Kind::Array: {
        writer.StartArray();
        for (const objc::Id& item : static_cast<const objc::Array&>(*object).items()) {
            if (!writeObject(item, writer, depth + 1)) {
                return false;
            }
        }
        return writer.EndArray();
    }
    default:
        return false;
    }
}

} // namespace

objc::Id JSONSerialization::JSONObjectWithData(const std::string& utf8, std::string* error) {
    // Checked on the raw text, so that over-deep input is turned away before a document is built
    // from it.
    if (velamo::jsonNestingTooDeepAt(utf8.data(), utf8.size(), kMaxDepth) >= 0) {
        if (error != nullptr) {
            *error = "JSON text nests too deeply";
        }
        return nullptr;
    }
    rapidjson::Document document;
    // Iterative parsing does not use the call stack for nesting, and encoding validation makes
    // malformed UTF-8 a parse error.
    document.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(utf8.data(), utf8.size());
    if (document.HasParseError()) {
        if (error != nullptr) {
            *error = std::string("JSON text did not parse: ") + rapidjson::GetParseError_En(document.GetParseError()) +
                     " at offset " + std::to_string(document.GetErrorOffset());
        }
        return nullptr;
    }
    if (!document.IsObject() && !document.IsArray()) {
        if (error != nullptr) {
            *error = "JSON text did not start with an array or an object";
        }
        return nullptr;
    }
    objc::Id object = fromValue(document, 0);
    if (object == nullptr && error != nullptr) {
        *error = "JSON text nests too deeply";
    }
    return object;
}

bool JSONSerialization::dataWithJSONObject(const objc::Id& object, std::string* json, std::string* error) {
    // writeObject would accept a bare string or number, so the rule that the top level is a
    // container is enforced here.
    bool container = object != nullptr && (object->isKindOf(objc::Object::Kind::Dictionary) ||
                                           object->isKindOf(objc::Object::Kind::Array));
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    if (!container || !writeObject(object, writer, 0)) {
        if (error != nullptr) {
            *error = "Invalid type in JSON write";
        }
        return false;
    }
    json->assign(buffer.GetString(), buffer.GetSize());
    return true;
}

} // namespace shim
