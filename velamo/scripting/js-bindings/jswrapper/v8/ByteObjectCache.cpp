/*
 * Keeps byte-container wrappers in a small ring, each filled slot owning one reference, and
 * matches them by handle identity in a linear scan. find() adds a reference for its caller while
 * peek() only lends the pointer. keep() does not look for duplicates, so try find() first.
 */
#include "ByteObjectCache.h"

#include "Object.h"

namespace se {
namespace internal {

bool ByteObjectCache::holds(v8::Local<v8::Object> jsobj) {
    return jsobj->IsArrayBufferView() || jsobj->IsArrayBuffer();
}

Object* ByteObjectCache::find(v8::Local<v8::Object> jsobj) {
    Object* obj = peek(jsobj);
    if (obj != nullptr) {
        obj->incRef();
    }
    return obj;
}

Object* ByteObjectCache::peek(v8::Local<v8::Value> value) const {
    for (Object* obj : _entries) {
        // A collected script object left an empty handle, which matches nothing.
        if (obj != nullptr && obj->_getWrap().persistent() == value) {
            return obj;
        }
    }
    return nullptr;
}

void ByteObjectCache::keep(Object* obj) {
    // Taken before the old entry is dropped, in case the slot already holds this same object.
    obj->incRef();
    Object*& slot = _entries[_next];
    // Slots are filled in the order 0, 1, 2, 3 and then 0 again, so the one overwritten is the
    // oldest.
    _next = (_next + 1) % kEntries;
    if (slot != nullptr) {
        slot->decRef();
    }
    slot = obj;
}

void ByteObjectCache::clear() {
    for (Object*& obj : _entries) {
        if (obj != nullptr) {
            obj->decRef();
            obj = nullptr;
        }
    }
    _next = 0;
}

} // namespace internal
} // namespace se
