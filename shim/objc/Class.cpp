/*
 * Looks up methods by selector in two separate tables, so an instance method is not found as a
 * class method.
 */
#include "shim/objc/Class.h"

namespace shim::objc {

const Class::Method* Class::find(const MethodTable& table, const Selector& selector) {
    const auto found = table.find(selector);
    // This points into the map's own node, which stays in place when further methods are added, so
    // results outlast later registrations.
    return found == table.end() ? nullptr : &found->second;
}

const MethodSignature* Class::methodSignatureForSelector(const Selector& selector) const {
    const Method* method = find(_classMethods, selector);
    return method != nullptr ? &method->signature : nullptr;
}

const MethodSignature* Class::instanceMethodSignatureForSelector(const Selector& selector) const {
    const Method* method = find(_instanceMethods, selector);
    return method != nullptr ? &method->signature : nullptr;
}

const Class::Implementation* Class::classMethodImplementation(const Selector& selector) const {
    const Method* method = find(_classMethods, selector);
    return method != nullptr ? &method->implementation : nullptr;
}

} // namespace shim::objc
