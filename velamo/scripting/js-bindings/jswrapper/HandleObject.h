#pragma once

#include <v8-local-handle.h>

namespace se {

class Object;

// Owns the creation reference of a new class-less se::Object and keeps it rooted while native code
// builds it; unroots and releases it when the scope ends.
class HandleObject {
public:
    explicit HandleObject(Object* obj);
    ~HandleObject();

    HandleObject(const HandleObject&) = delete;
    HandleObject& operator=(const HandleObject&) = delete;

    Object* get() const { return _obj; }
    Object* operator->() const { return _obj; }
    bool isEmpty() const { return _obj == nullptr; }

private:
    Object* _obj;
};

// A V8 handle scope on the current isolate, for native code that touches script values outside a
// binding call.
class AutoHandleScope {
public:
    AutoHandleScope();
    AutoHandleScope(const AutoHandleScope&) = delete;
    AutoHandleScope& operator=(const AutoHandleScope&) = delete;

private:
    v8::HandleScope _scope;
};

} // namespace se
