/*
 * Prints booleans as 1 or 0 and other numbers with 17 significant digits: 0.1 gives
 * 0.10000000000000001.
 */
#include "shim/objc/Number.h"

#include <cstdio>

namespace shim::objc {

std::string Number::description() const {
    if (_objCType == "B") {
        return boolValue() ? "1" : "0";
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%.17g", _value);
    return text;
}

} // namespace shim::objc
