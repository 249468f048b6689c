#pragma once

// Parameter and result types of one method, as type-encoding strings. Arguments 0 and 1 are the
// hidden receiver ("@") and selector (":").

#include <string>
#include <vector>

namespace shim::objc {

class MethodSignature {
public:
    MethodSignature(std::string returnType, size_t returnLength, std::vector<std::string> argumentTypes);

    size_t numberOfArguments() const { return _argumentTypes.size(); }
    // "" past the last argument.
    const char* getArgumentTypeAtIndex(size_t index) const;
    const char* methodReturnType() const { return _returnType.c_str(); }
    size_t methodReturnLength() const { return _returnLength; }

private:
    std::string _returnType;
    size_t _returnLength;
    std::vector<std::string> _argumentTypes;
};

} // namespace shim::objc
