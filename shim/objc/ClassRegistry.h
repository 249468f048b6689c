#pragma once

// The closed set of native classes that can be looked up by name. Classes are registered at
// launch on the main thread and live for the process; only registered classes can be called.

#include "shim/objc/Class.h"

#include <map>
#include <memory>
#include <string>

namespace shim::objc {

class ClassRegistry {
public:
    static ClassRegistry& shared();

    // A new empty class; null when the name is empty or already registered.
    Class* registerClass(const std::string& name);
    // Null when no class bears the name.
    const Class* classFromString(const std::string& name) const;

private:
    std::map<std::string, std::unique_ptr<Class>> _classes;
};

} // namespace shim::objc
