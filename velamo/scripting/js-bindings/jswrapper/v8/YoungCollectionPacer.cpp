#include "YoungCollectionPacer.h"

#include <v8-isolate.h>

#include <cstdint>

namespace se {
namespace internal {

YoungCollectionPacer::YoungCollectionPacer(v8::Isolate* isolate) : _isolate(isolate) {
    _isolate->AddGCPrologueCallback(onCollection, this);
}

YoungCollectionPacer::~YoungCollectionPacer() { _isolate->RemoveGCPrologueCallback(onCollection, this); }

void YoungCollectionPacer::beforeBuffer(size_t bytes) {
    const size_t room = _bytesSinceCollection < kBudgetBytes ? kBudgetBytes - _bytesSinceCollection : 0;
    if (bytes >= room) {
        // Before the new buffer is made, so the blocks freed serve it. The engine always runs with
        // the collection extension exposed, which this request requires.
        _isolate->RequestGarbageCollectionForTesting(v8::Isolate::kMinorGarbageCollection);
    }
    _bytesSinceCollection = bytes < SIZE_MAX - _bytesSinceCollection ? _bytesSinceCollection + bytes : SIZE_MAX;
}

void YoungCollectionPacer::onCollection(v8::Isolate*, v8::GCType, v8::GCCallbackFlags, void* pacer) {
    static_cast<YoungCollectionPacer*>(pacer)->_bytesSinceCollection = 0;
}

} // namespace internal
} // namespace se
