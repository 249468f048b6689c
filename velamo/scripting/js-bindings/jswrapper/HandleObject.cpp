/*
 * Keeps a newly created wrapper rooted for a native scope; on exit the root goes before the
 * reference, because the last decRef() deletes the wrapper.
 */
#include "HandleObject.h"

#include "v8/Object.h"

#include <v8-isolate.h>

#include <cassert>

namespace se {

HandleObject::HandleObject(Object* obj) : _obj(obj) {
    if (_obj != nullptr) {
        assert(!_obj->_getClass());
        _obj->root();
    }
}

HandleObject::~HandleObject() {
    if (_obj != nullptr) {
        _obj->unroot();
        _obj->decRef();
    }
}

AutoHandleScope::AutoHandleScope() : _scope(v8::Isolate::GetCurrent()) {}

} // namespace se
