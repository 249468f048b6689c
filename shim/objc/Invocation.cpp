/*
 * Sizes the argument slots and result bytes from the signature, then runs the target's
 * implementation.
 */
#include "shim/objc/Invocation.h"

#include "shim/objc/Class.h"

namespace shim::objc {

Invocation::Invocation(MethodSignature signature)
    : _signature(std::move(signature)),
      _arguments(_signature.numberOfArguments()),
      _returnBytes(_signature.methodReturnLength(), 0) {}

void Invocation::setArgument(Id value, size_t index) {
    if (index < _arguments.size()) {
        _arguments[index].object = std::move(value);
    }
}

bool Invocation::invoke() {
    // The implementation gets this same invocation: it reads its arguments from the slots and
    // leaves its result here for returnValue().
    const Class::Implementation* implementation =
        _target != nullptr ? _target->classMethodImplementation(_selector) : nullptr;
    if (implementation == nullptr) {
        return false;
    }
    (*implementation)(*this);
    return true;
}

} // namespace shim::objc
