/*
 * Writes one "key = value;" line per entry between braces, in the map's key order.
 */
#include "shim/objc/Dictionary.h"

namespace shim::objc {

std::string Dictionary::description() const {
    std::string text = "{\n";
    for (const auto& [key, value] : _entries) {
        text += "    " + key + " = " + describe(value) + ";\n";
    }
    return text + "}";
}

} // namespace shim::objc
