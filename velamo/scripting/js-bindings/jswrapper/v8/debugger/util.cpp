/*
 * Backs the header's checks and buffers: a failed check is formatted to stderr and ends in Abort,
 * and a size that overflows ends the same way. Utf8Value ties these together, sizing its storage
 * with the checked multiply and, when the text outgrows the inline block, reaching
 * LowMemoryNotification if the heap refuses.
 */
#include "util.h"

#include <v8-primitive.h>

#include <unistd.h>

#include <climits>

namespace node {

void DumpBacktrace(FILE*) {}

void Abort() {
    DumpBacktrace(stderr);
    std::fflush(stderr);
    std::abort();
}

void Assert(const char* const (*args)[4]) {
    const char* const filename = (*args)[0];
    const char* const linenum = (*args)[1];
    const char* const message = (*args)[2];
    const char* const function = (*args)[3];

    char exepath[256];
    size_t exepathSize = sizeof(exepath);
    if (uv_exepath(exepath, &exepathSize) != 0) {
        std::snprintf(exepath, sizeof(exepath), "node");
    }
    char pid[12] = {0};
    std::snprintf(pid, sizeof(pid), "[%u]", static_cast<unsigned>(getpid()));

    std::fprintf(stderr, "%s%s: %s:%s:%s%s Assertion `%s' failed.\n", exepath, pid, filename, linenum, function,
                 *function != '\0' ? ":" : "", message);
    std::fflush(stderr);
    Abort();
}

size_t MultiplyWithOverflowCheck(size_t a, size_t b) {
    size_t result = 0;
    CHECK(!__builtin_mul_overflow(a, b, &result));
    return result;
}

void LowMemoryNotification() {
    // TryGetCurrent gives null on a thread that has entered no isolate, which makes this a no-op
    // there.
    v8::Isolate* isolate = v8::Isolate::TryGetCurrent();
    if (isolate != nullptr) {
        isolate->LowMemoryNotification();
    }
}

v8::Local<v8::String> OneByteString(v8::Isolate* isolate, const char* data, int length) {
    return v8::String::NewFromOneByte(isolate, reinterpret_cast<const uint8_t*>(data), v8::NewStringType::kNormal,
                                      length)
        .ToLocalChecked();
}

Utf8Value::Utf8Value(v8::Isolate* isolate, v8::Local<v8::Value> value) {
    if (value.IsEmpty()) {
        return;
    }
    v8::Local<v8::String> string;
    // ToString can run script and throw; the buffer then keeps the empty text its base constructor
    // set up.
    if (!value->ToString(isolate->GetCurrentContext()).ToLocal(&string)) {
        return;
    }
    // One UTF-16 unit takes at most three UTF-8 bytes, plus one byte for the terminator: length 5
    // reserves 16.
    const size_t storage = MultiplyWithOverflowCheck(3, static_cast<size_t>(string->Length())) + 1;
    AllocateSufficientStorage(storage);
    const int flags = v8::String::NO_NULL_TERMINATION | v8::String::REPLACE_INVALID_UTF8;
    const int length = string->WriteUtf8(isolate, out(), static_cast<int>(storage), nullptr, flags);
    SetLengthAndZeroTerminate(static_cast<size_t>(length));
}

} // namespace node
