/*
 * Gathers name and callback pairs into one ordered list, then builds the context object from the
 * whole list in a single call.
 */
#include "WebGLContextFunctions.h"

#include <cstring>

void WebGLContextFunctions::defineFunction(const char* name, v8::FunctionCallback callback) {
    for (se::Object::NamedFunction& function : _functions) {
        // Compares the text, as equal names can sit at different addresses.
        if (std::strcmp(function.name, name) == 0) {
            function.callback = callback;
            return;
        }
    }
    _functions.push_back({name, callback});
}

se::Object* WebGLContextFunctions::createContext(se::Class* cls) const {
    return se::Object::createObjectWithClass(cls, _functions);
}
