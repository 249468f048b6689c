/*
 * Scans the text once with a counter shared by both bracket kinds, without recursion or a check
 * that the pairs match.
 */
#include "base/JsonDepth.h"

namespace velamo {

long jsonNestingTooDeepAt(const char* text, size_t length, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so \" does not end the string.
            if (c == '\\' && i + 1 < length) {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With limit 2, [{[ returns offset 2.
            if (++depth > limit) {
                return static_cast<long>(i);
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return -1;
}

} // namespace velamo
