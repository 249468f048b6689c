/*
 * Creates text objects from C strings, but only once the whole input has passed as UTF-8.
 */
#include "shim/objc/String.h"

#include "ConvertUTF/ConvertUTF.h"

#include <cstring>

namespace shim::objc {

namespace {

bool isValidUTF8(const char* text, size_t length) {
    const auto* at = reinterpret_cast<const velamo::UTF8*>(text);
    const auto* end = at + length;
    while (at < end) {
        // Checked before stepping: a sequence cut off by the end fails here, so the step below
        // cannot run past it.
        if (!velamo::isLegalUTF8Sequence(at, end)) {
            return false;
        }
        at += velamo::getNumBytesForUTF8(*at);
    }
    return true;
}

} // namespace

std::shared_ptr<const String> String::withCString(const char* utf8) {
    if (utf8 == nullptr || !isValidUTF8(utf8, std::strlen(utf8))) {
        return nullptr;
    }
    return std::make_shared<const String>(utf8);
}

} // namespace shim::objc
