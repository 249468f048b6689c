#pragma once

#include <v8-callbacks.h>

#include <cstddef>

namespace v8 {
class Isolate;
}

namespace se {
namespace internal {

// Buffers that native code fills for scripts (a canvas bitmap at every drawing, bodies, files) are
// mostly dropped at once, yet V8 frees them only in a collection. A game that makes little other
// garbage never fills the young generation, so only their external size, once past V8's allowance,
// starts a collection, and that one is full, marking the whole heap. Counting their bytes and
// asking for a young-generation collection, which only visits what is still young and live, once
// they pass a budget frees the dropped ones long before. Engine thread.
class YoungCollectionPacer {
public:
    // Well below the external growth that makes V8 start a full collection (64 MiB).
    static constexpr size_t kBudgetBytes = 16 * 1024 * 1024;

    explicit YoungCollectionPacer(v8::Isolate* isolate);
    ~YoungCollectionPacer();
    YoungCollectionPacer(const YoungCollectionPacer&) = delete;
    YoungCollectionPacer& operator=(const YoungCollectionPacer&) = delete;

    // Native code is about to make a buffer of `bytes` for a script.
    void beforeBuffer(size_t bytes);

private:
    static void onCollection(v8::Isolate* isolate, v8::GCType type, v8::GCCallbackFlags flags, void* pacer);

    v8::Isolate* _isolate;
    size_t _bytesSinceCollection = 0;
};

} // namespace internal
} // namespace se
