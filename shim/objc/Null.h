#pragma once

// The null object that stands for an explicit null inside collections (JSON null).

#include "shim/objc/Object.h"

namespace shim::objc {

class Null : public Object {
public:
    static Id null();
    std::string description() const override { return "<null>"; }
};

// True for the null object (not for nil).
bool isNull(const Id& object);

} // namespace shim::objc
