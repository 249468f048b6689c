#pragma once

#include <v8-local-handle.h>
#include <v8-object.h>

#include <cstdint>

namespace se {

class Class;

namespace internal {

// The last class member call whose receiver passed the class check: the addresses of the data
// the member carries (one object per class, Class::memberData) and of the receiver, the class and
// the native pointer bound to the receiver. Calls of a class's members on one object in a row skip
// the check and the read of the pointer. V8 moves and frees script objects only inside a
// collection, so between two collections an address names one object; the engine forgets the call
// when each collection starts and ends (its GC callbacks), when a native pointer is stored into a
// script object (ObjectWrap::wrap) and at clean-up. Main thread.
class ReceiverMemo {
public:
    // The one memo of the engine thread.
    static ReceiverMemo& instance() {
        static ReceiverMemo memo;
        return memo;
    }

    // Whether the call remembered had this data and receiver.
    bool holds(v8::Local<v8::Value> data, v8::Local<v8::Object> receiver) const {
        if (_class == nullptr || data.IsEmpty() || receiver.IsEmpty()) {
            return false;
        }
        return addressOf(data) == _data && addressOf(receiver) == _receiver;
    }
    // The remembered call's class and native pointer; valid while holds() is true for it.
    const Class* memberClass() const { return _class; }
    void* nativeThis() const { return _nativeThis; }

    // Called only after the class check accepted the receiver.
    void remember(v8::Local<v8::Value> data, v8::Local<v8::Object> receiver, const Class* cls, void* nativeThis) {
        _data = addressOf(data);
        _receiver = addressOf(receiver);
        _class = cls;
        _nativeThis = nativeThis;
    }

    void forget() { _class = nullptr; }

private:
    // A handle is a slot holding the object's address: the address as V8's inline accessors read it.
    template <typename T>
    static uintptr_t addressOf(v8::Local<T> handle) {
        return *reinterpret_cast<const uintptr_t*>(*handle);
    }

    uintptr_t _data = 0;
    uintptr_t _receiver = 0;
    const Class* _class = nullptr;
    void* _nativeThis = nullptr;
};

} // namespace internal
} // namespace se
