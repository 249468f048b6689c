#pragma once

#include "shim/objc/Object.h"

#include <string>

namespace shim {

// JSON text to platform objects and back (dictionaries, arrays, strings, numbers, booleans and
// the null object). Integers stay integers; other numbers are doubles.
class JSONSerialization {
public:
    // An object or an array; nil (with a reason in *error when given) for anything else, for
    // text that is not JSON, or for nesting beyond the depth limit.
    static objc::Id JSONObjectWithData(const std::string& utf8, std::string* error = nullptr);
    // Compact UTF-8 JSON of a dictionary or an array; false (with a reason) when the object, or
    // anything inside it, has no JSON form.
    static bool dataWithJSONObject(const objc::Id& object, std::string* json, std::string* error = nullptr);
};

} // namespace shim
