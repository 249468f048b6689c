#pragma once

#include <v8-local-handle.h>
#include <v8-object.h>

#include <cstdint>

namespace se {

class Class;

namespace internal {

// The last class member call whose receiver passed the class check, as the addresses of the
// member's data and of the receiver, with the member's class: calls on one object in a row skip
// the check. V8 moves and frees script objects only inside a collection, so between two
// collections an address names one object; the engine forgets the pair when each collection
// starts and ends (its GC callbacks) and at clean-up. Main thread.
class ReceiverMemo {
public:
    // The one memo of the engine thread.
    static ReceiverMemo& instance() {
        static ReceiverMemo memo;
        return memo;
    }

    // The class remembered for this data and receiver, or null.
    const Class* find(v8::Local<v8::Value> data, v8::Local<v8::Object> receiver) const {
        if (_class == nullptr || data.IsEmpty() || receiver.IsEmpty()) {
            return nullptr;
        }
        return addressOf(data) == _data && addressOf(receiver) == _receiver ? _class : nullptr;
    }

    // Called only after the class check accepted the receiver.
    void remember(v8::Local<v8::Value> data, v8::Local<v8::Object> receiver, const Class* cls) {
        _data = addressOf(data);
        _receiver = addressOf(receiver);
        _class = cls;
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
};

} // namespace internal
} // namespace se
