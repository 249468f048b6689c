#pragma once

// Immutable UTF-8 text object.

#include "shim/objc/Object.h"

#include <memory>
#include <string>

namespace shim::objc {

class String : public Object {
public:
    // Text up to the first NUL; nil when it is not valid UTF-8 (or null).
    static std::shared_ptr<const String> withCString(const char* utf8);

    explicit String(std::string text) : _text(std::move(text)) {}
    Kind kind() const override { return Kind::String; }
    std::string description() const override { return _text; }
    const char* utf8String() const { return _text.c_str(); }
    const std::string& text() const { return _text; }

private:
    std::string _text;
};

} // namespace shim::objc
