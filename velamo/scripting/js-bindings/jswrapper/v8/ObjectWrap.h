#pragma once

#include <v8-object.h>
#include <v8-persistent-handle.h>
#include <v8-weak-callback-info.h>

namespace se {

// The V8 handle inside every se::Object: weak unless referenced, with the native pointer of
// internal field 0 and the callback run once V8 has collected the script object.
class ObjectWrap {
public:
    using FinalizeFunc = void (*)(void* nativeObj);

    ObjectWrap();
    ~ObjectWrap();

    ObjectWrap(const ObjectWrap&) = delete;
    ObjectWrap& operator=(const ObjectWrap&) = delete;

    bool init(v8::Local<v8::Object> handle);
    void setFinalizeCallback(FinalizeFunc finalizeCb);

    v8::Global<v8::Object>& persistent() { return persistent_; }
    v8::Local<v8::Object> handle();
    // Inline: bindings reach their script objects through it on every call.
    v8::Local<v8::Object> handle(v8::Isolate* isolate) {
        return persistent_.IsEmpty() ? v8::Local<v8::Object>() : persistent_.Get(isolate);
    }

    // Stores the pointer here and in internal field 0 of the script object.
    void wrap(void* nativeObj);
    static void* unwrap(v8::Local<v8::Object> handle);

    void makeWeak();
    // Makes the handle strong; at most one outstanding reference.
    void ref();
    void unref();

    // Releases the handle without any callback (engine clean-up).
    void dispose();

    // Runs the finalizers of script objects whose collection has been noticed but not yet finished.
    static void runPendingFinalizers();
    // Forgets them without running (the engine is gone).
    static void dropPendingFinalizers();

private:
    static void weakCallback(const v8::WeakCallbackInfo<ObjectWrap>& info);
    static void secondPassCallback(const v8::WeakCallbackInfo<ObjectWrap>& info);

    int refs_;
    v8::Global<v8::Object> persistent_;
    void* nativeObj_;
    FinalizeFunc finalizeCb_;
};

} // namespace se
