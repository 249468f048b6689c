/*
 * Formats one item per line in parentheses, with a comma after all but the last.
 */
#include "shim/objc/Array.h"

namespace shim::objc {

std::string Array::description() const {
    std::string text = "(\n";
    for (size_t i = 0; i < _items.size(); ++i) {
        text += "    " + describe(_items[i]) + (i + 1 < _items.size() ? ",\n" : "\n");
    }
    return text + ")";
}

} // namespace shim::objc
