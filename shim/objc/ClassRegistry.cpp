/*
 * Owns the registered classes by name and hands out plain pointers to them.
 */
#include "shim/objc/ClassRegistry.h"

namespace shim::objc {

ClassRegistry& ClassRegistry::shared() {
    static ClassRegistry registry;
    return registry;
}

Class* ClassRegistry::registerClass(const std::string& name) {
    // Refusing a taken name keeps the assignment below from destroying a class that callers still
    // point to.
    if (name.empty() || _classes.count(name) != 0) {
        return nullptr;
    }
    auto& slot = _classes[name];
    slot = std::make_unique<Class>(name);
    return slot.get();
}

const Class* ClassRegistry::classFromString(const std::string& name) const {
    const auto found = _classes.find(name);
    return found == _classes.end() ? nullptr : found->second.get();
}

} // namespace shim::objc
