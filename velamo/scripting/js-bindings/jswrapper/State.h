#pragma once

#include "Value.h"

namespace se {

class Object;

// One native call: the native object bound to `this`, its script object, the arguments and the
// return value. Lives on the binding wrapper's stack; nothing in it may be kept after the call.
class State {
public:
    explicit State(void* nativeThisObject);
    State(void* nativeThisObject, const ValueArray& args);
    State(Object* thisObject, const ValueArray& args);
    ~State() {
        if (_thisObject != nullptr) {
            releaseThisObject();
        }
    }

    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void* nativeThisObject() const { return _nativeThisObject; }
    const ValueArray& args() const { return _args != nullptr ? *_args : EmptyValueArray; }
    // The script object of `this`, looked up from the native pointer on first use; null when unbound.
    Object* thisObject();
    Value& rval() { return _retVal; }

private:
    void releaseThisObject();

    void* _nativeThisObject;
    Object* _thisObject;
    const ValueArray* _args;
    Value _retVal;
};

} // namespace se
