#include "ObjectWrap.h"

#include "ReceiverMemo.h"

#include <v8-isolate.h>

#include <cassert>
#include <vector>

namespace se {

namespace {

struct PendingFinalizer {
    ObjectWrap::FinalizeFunc callback;
    void* nativeObj;
};

// Filled by V8's first weak pass (no V8 calls allowed there) and run in the second. Values, not
// wrap pointers: the wrap may be gone by the time the finalizers run.
std::vector<PendingFinalizer>& pendingFinalizers() {
    static std::vector<PendingFinalizer> pending;
    return pending;
}

} // namespace

ObjectWrap::ObjectWrap() : refs_(0), nativeObj_(nullptr), finalizeCb_(nullptr) {}

ObjectWrap::~ObjectWrap() { dispose(); }

bool ObjectWrap::init(v8::Local<v8::Object> handle) {
    assert(persistent_.IsEmpty());
    persistent_.Reset(v8::Isolate::GetCurrent(), handle);
    makeWeak();
    return true;
}

void ObjectWrap::setFinalizeCallback(FinalizeFunc finalizeCb) { finalizeCb_ = finalizeCb; }

v8::Local<v8::Object> ObjectWrap::handle() { return handle(v8::Isolate::GetCurrent()); }

void ObjectWrap::wrap(void* nativeObj) {
    v8::Local<v8::Object> obj = handle();
    assert(obj->InternalFieldCount() > 0);
    nativeObj_ = nativeObj;
    obj->SetAlignedPointerInInternalField(0, nativeObj);
    // A call remembered on this object would still hand out the pointer before.
    internal::ReceiverMemo::instance().forget();
}

void* ObjectWrap::unwrap(v8::Local<v8::Object> handle) {
    assert(!handle.IsEmpty());
    assert(handle->InternalFieldCount() > 0);
    return handle->GetAlignedPointerFromInternalField(0);
}

void ObjectWrap::makeWeak() {
    persistent_.SetWeak(this, weakCallback, v8::WeakCallbackType::kParameter);
}

// An object the engine has collected already has no handle left to hold: for it only the count
// moves (native code may still copy a value that names it, such as a callback's function).
void ObjectWrap::ref() {
    if (!persistent_.IsEmpty()) {
        persistent_.ClearWeak();
    }
    refs_++;
}

void ObjectWrap::unref() {
    assert(refs_ > 0);
    if (--refs_ == 0 && !persistent_.IsEmpty()) {
        assert(!persistent_.IsWeak());
        makeWeak();
    }
}

void ObjectWrap::dispose() {
    if (!persistent_.IsEmpty()) {
        persistent_.ClearWeak();
        persistent_.Reset();
    }
}

void ObjectWrap::weakCallback(const v8::WeakCallbackInfo<ObjectWrap>& info) {
    ObjectWrap* wrap = info.GetParameter();
    assert(wrap->refs_ == 0);
    assert(wrap->finalizeCb_ != nullptr);
    wrap->persistent_.Reset();
    pendingFinalizers().push_back({wrap->finalizeCb_, wrap->nativeObj_});
    info.SetSecondPassCallback(secondPassCallback);
}

void ObjectWrap::secondPassCallback(const v8::WeakCallbackInfo<ObjectWrap>&) { runPendingFinalizers(); }

void ObjectWrap::runPendingFinalizers() {
    auto& pending = pendingFinalizers();
    // A finalizer may collect again and queue more: take the queue batch by batch.
    while (!pending.empty()) {
        std::vector<PendingFinalizer> batch;
        batch.swap(pending);
        for (const PendingFinalizer& f : batch) {
            f.callback(f.nativeObj);
        }
    }
}

void ObjectWrap::dropPendingFinalizers() { pendingFinalizers().clear(); }

} // namespace se
