/*
 * Holds a method's encodings; a method with two parameters has four entries, so its first
 * parameter is at index 2.
 */
#include "shim/objc/MethodSignature.h"

namespace shim::objc {

MethodSignature::MethodSignature(std::string returnType, size_t returnLength, std::vector<std::string> argumentTypes)
    : _returnType(std::move(returnType)), _returnLength(returnLength), _argumentTypes(std::move(argumentTypes)) {}

const char* MethodSignature::getArgumentTypeAtIndex(size_t index) const {
    return index < _argumentTypes.size() ? _argumentTypes[index].c_str() : "";
}

} // namespace shim::objc
