#pragma once

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

#include <vector>

// The functions of the WebGL context `__gl`, gathered by name in their documented order before the
// object is made, so that it is made shaped for all of them: defined one by one on a live object,
// its hundred-odd functions would turn it into a dictionary, probed by name at every `gl.x`.
// Main thread only.
class WebGLContextFunctions {
public:
    // Adds `name` at the end, or gives a name already there this function, keeping its place.
    void defineFunction(const char* name, v8::FunctionCallback callback);
    // A new instance of `cls` carrying the functions as its own properties; null when it cannot be made.
    se::Object* createContext(se::Class* cls) const;

private:
    std::vector<se::Object::NamedFunction> _functions;
};
