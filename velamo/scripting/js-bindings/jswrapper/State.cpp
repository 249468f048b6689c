/*
 * Carries the receiver and arguments of one binding call, and finds the script object from the
 * native pointer only when asked.
 */
#include "State.h"

#include "v8/Object.h"

namespace se {

State::State(void* nativeThisObject) : _nativeThisObject(nativeThisObject), _thisObject(nullptr), _args(nullptr) {}

State::State(void* nativeThisObject, const ValueArray& args)
    : _nativeThisObject(nativeThisObject), _thisObject(nullptr), _args(&args) {}

State::State(Object* thisObject, const ValueArray& args)
    : _nativeThisObject(nullptr), _thisObject(thisObject), _args(&args) {
    // Balances the decRef() in releaseThisObject(), which the destructor runs for a non-null
    // script object.
    if (_thisObject != nullptr) {
        _thisObject->incRef();
    }
}

void State::releaseThisObject() {
    _thisObject->decRef();
    _thisObject = nullptr;
}

Object* State::thisObject() {
    if (_thisObject == nullptr && _nativeThisObject != nullptr) {
        // There is no incRef() here although the destructor drops a reference, so this relies on
        // the lookup handing one over.
        _thisObject = Object::getObjectWithPtr(_nativeThisObject);
    }
    return _thisObject;
}

} // namespace se
