#pragma once

// Base of the reference objects that native class methods take and return ("@").

#include <memory>
#include <string>

namespace shim::objc {

class Object {
public:
    // The value classes a caller can test for; anything else is Plain.
    enum class Kind { Plain, String, Number, Dictionary, Array };

    virtual ~Object() = default;
    virtual Kind kind() const { return Kind::Plain; }
    bool isKindOf(Kind k) const { return kind() == k; }
    // The text the "%@" format gives.
    virtual std::string description() const;
};

// An object reference; nullptr is nil.
using Id = std::shared_ptr<const Object>;

// "%@" of a possibly nil reference: "(null)" for nil.
std::string describe(const Id& object);

} // namespace shim::objc
