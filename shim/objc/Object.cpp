/*
 * Supplies the default text, an object's address, and a describe() that accepts nil.
 */
#include "shim/objc/Object.h"

#include <cstdio>

namespace shim::objc {

std::string Object::description() const {
    char text[48];
    std::snprintf(text, sizeof(text), "<Object: %p>", static_cast<const void*>(this));
    return text;
}

std::string describe(const Id& object) { return object ? object->description() : "(null)"; }

} // namespace shim::objc
