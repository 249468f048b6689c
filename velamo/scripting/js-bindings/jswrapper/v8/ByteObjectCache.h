#pragma once

#include <v8-local-handle.h>
#include <v8-object.h>

#include <array>
#include <cstddef>

namespace se {

class Object;

namespace internal {

// The wrappers of the last few byte containers (typed arrays, ArrayBuffers) without a native
// pointer that reached native code: a frame passes the same arrays call after call, and a fresh
// wrapper each time costs a global handle and a live-set entry. Holds the wrappers only; their
// script objects stay weak. The script engine owns it; engine thread only; emptied at every full
// collection and at engine cleanup, so the object counts printed then are those of the wrappers
// in use.
class ByteObjectCache {
public:
    // Whether values like `jsobj` go through the cache.
    static bool holds(v8::Local<v8::Object> jsobj);

    // The wrapper of `jsobj` with a reference for the caller, or null.
    Object* find(v8::Local<v8::Object> jsobj);
    // The wrapper of `value`, without a reference, or null: any value can be asked, by identity
    // alone, so a call learns that an argument is a cached byte container before asking its kind.
    Object* peek(v8::Local<v8::Value> value) const;
    // Keeps a reference to `obj`, letting the oldest entry go.
    void keep(Object* obj);
    void clear();

private:
    static constexpr size_t kEntries = 4;

    std::array<Object*, kEntries> _entries{};
    size_t _next = 0;
};

} // namespace internal
} // namespace se
