/*
 * Gives fontconfig patterns, font sets and object sets a unique_ptr owner each: one deleter,
 * overloaded by type, calls the matching destroy function, and unique_ptr skips it for null.
 */
#pragma once

#include <fontconfig/fontconfig.h>

#include <memory>

namespace shim {

// Owners of the fontconfig objects the font code creates.
struct FontconfigDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
    void operator()(FcObjectSet* objects) const { FcObjectSetDestroy(objects); }
};

using FcPatternPtr = std::unique_ptr<FcPattern, FontconfigDeleter>;
using FcFontSetPtr = std::unique_ptr<FcFontSet, FontconfigDeleter>;
using FcObjectSetPtr = std::unique_ptr<FcObjectSet, FontconfigDeleter>;

} // namespace shim
