/*
 * Support code for the debugger: fatal checks, overflow-checked allocation, a text buffer with
 * inline storage, and locking over libuv. The pieces build on each other: the buffer grows through
 * Realloc, which multiplies sizes with a check, retries once under memory pressure and aborts
 * through CHECK when nothing is left. Locks and condition variables take their primitives from a
 * traits type, and a ScopedLock is the token that a wait or broadcast asks for.
 */
#pragma once

#include <uv.h>
#include <v8-isolate.h>
#include <v8-local-handle.h>
#include <v8-value.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace node {

// Prints "<exe>[<pid>]: file:line:function: Assertion `expr' failed." and aborts.
[[noreturn]] void Assert(const char* const (*args)[4]);
[[noreturn]] void Abort();
void DumpBacktrace(FILE* fp);

// Two levels are needed so that the argument is expanded first: __LINE__ becomes "12" rather than
// the text "__LINE__".
#define NODE_STRINGIFY_(x) #x
#define NODE_STRINGIFY(x) NODE_STRINGIFY_(x)

// The expression is evaluated once, and no build switch removes it, so side effects inside it are
// kept. The do/while wrapper makes the macro a single statement, usable in an unbraced if/else.
#define CHECK(expr)                                                                                            \
    do {                                                                                                       \
        if (!(expr)) {                                                                                         \
            static const char* const args[] = {__FILE__, NODE_STRINGIFY(__LINE__), #expr, __PRETTY_FUNCTION__}; \
            node::Assert(&args);                                                                               \
        }                                                                                                      \
    } while (0)

#define CHECK_EQ(a, b) CHECK((a) == (b))
#define CHECK_NE(a, b) CHECK((a) != (b))
#define CHECK_LE(a, b) CHECK((a) <= (b))

size_t MultiplyWithOverflowCheck(size_t a, size_t b);
void LowMemoryNotification();

// realloc that retries once after telling V8 memory is low; a count of 0 frees and yields null.
template <typename T>
T* UncheckedRealloc(T* pointer, size_t n) {
    const size_t bytes = MultiplyWithOverflowCheck(sizeof(T), n);
    if (bytes == 0) {
        std::free(pointer);
        return nullptr;
    }
    void* result = std::realloc(pointer, bytes);
    if (result == nullptr) {
        LowMemoryNotification();
        // If this also fails the caller gets null and still owns the old block, since a failed
        // realloc does not free it.
        result = std::realloc(pointer, bytes);
    }
    return static_cast<T*>(result);
}

// Like UncheckedRealloc, but running out of memory aborts, so null comes back only for a count of
// 0.
template <typename T>
T* Realloc(T* pointer, size_t n) {
    T* result = UncheckedRealloc(pointer, n);
    if (n > 0) {
        CHECK_NE(result, nullptr);
    }
    return result;
}

// Changes ASCII letters only, independent of the locale; other bytes pass through as they are.
inline char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

inline bool StringEqualNoCaseN(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (ToLower(a[i]) != ToLower(b[i])) {
            return false;
        }
        // Both texts end here, because the characters have just compared equal. Stopping keeps the
        // loop from reading past the terminators when length is larger than the strings.
        if (a[i] == '\0') {
            return true;
        }
    }
    return true;
}

v8::Local<v8::String> OneByteString(v8::Isolate* isolate, const char* data, int length = -1);

// Inline storage for short texts, a heap block past kStackStorageSize.
template <typename T, size_t kStackStorageSize = 1024>
class MaybeStackBuffer {
public:
    // The first element is cleared so that an unused buffer already reads as an empty, terminated
    // text.
    MaybeStackBuffer() : length_(0), capacity_(kStackStorageSize), buf_(buf_st_) { buf_[0] = T(); }
    ~MaybeStackBuffer() {
        if (IsAllocated()) {
            std::free(buf_);
        }
    }
    // A copied buf_ would point into the other object's inline array or make two destructors free
    // one block.
    MaybeStackBuffer(const MaybeStackBuffer&) = delete;
    MaybeStackBuffer& operator=(const MaybeStackBuffer&) = delete;

    const T* out() const { return buf_; }
    T* out() { return buf_; }
    T* operator*() { return buf_; }
    const T* operator*() const { return buf_; }
    size_t length() const { return length_; }
    size_t capacity() const { return capacity_; }
    bool IsAllocated() const { return !IsInvalidated() && buf_ != buf_st_; }
    bool IsInvalidated() const { return buf_ == nullptr; }

    // Makes room for storage elements, keeping the current contents. Afterwards length() equals
    // the request, although new elements are not initialised; callers set the real length once
    // they have written. Asking for 3000 with the default 1024 moves to the heap, while asking for
    // 200 stays inline.
    void AllocateSufficientStorage(size_t storage) {
        CHECK(!IsInvalidated());
        if (storage > capacity()) {
            const bool wasAllocated = IsAllocated();
            // The inline array did not come from malloc, so realloc must be given null instead of
            // its address.
            T* allocated = wasAllocated ? buf_ : nullptr;
            buf_ = Realloc(allocated, storage);
            capacity_ = storage;
            // realloc carries over an earlier heap block by itself; only inline contents need
            // copying, and length_ still holds the old count here.
            if (!wasAllocated && length_ > 0) {
                std::memcpy(buf_, buf_st_, length_ * sizeof(T));
            }
        }
        length_ = storage;
    }
    void SetLength(size_t length) {
        CHECK_LE(length, capacity());
        length_ = length;
    }
    void SetLengthAndZeroTerminate(size_t length) {
        // The terminator needs an element of its own: a capacity of 1024 allows a length of at
        // most 1023.
        CHECK_LE(length + 1, capacity());
        SetLength(length);
        buf_[length] = T();
    }

private:
    size_t length_;
    size_t capacity_;
    // Points at buf_st_ or at an owned heap block; comparing the two is how IsAllocated decides
    // whether to free.
    T* buf_;
    T buf_st_[kStackStorageSize];
};

// The UTF-8 text of a script value; empty when the value is empty or cannot become a string.
class Utf8Value : public MaybeStackBuffer<char, 1024> {
public:
    Utf8Value(v8::Isolate* isolate, v8::Local<v8::Value> value);
};

// Static adapter that lets the templates below work with libuv's primitives; another backend needs
// the same names.
struct LibuvMutexTraits {
    using CondT = uv_cond_t;
    using MutexT = uv_mutex_t;
    static int cond_init(CondT* cond) { return uv_cond_init(cond); }
    static int mutex_init(MutexT* mutex) { return uv_mutex_init(mutex); }
    static void cond_broadcast(CondT* cond) { uv_cond_broadcast(cond); }
    static void cond_destroy(CondT* cond) { uv_cond_destroy(cond); }
    static void cond_wait(CondT* cond, MutexT* mutex) { uv_cond_wait(cond, mutex); }
    static void mutex_destroy(MutexT* mutex) { uv_mutex_destroy(mutex); }
    static void mutex_lock(MutexT* mutex) { uv_mutex_lock(mutex); }
    static void mutex_unlock(MutexT* mutex) { uv_mutex_unlock(mutex); }
};

template <typename Traits>
class ConditionVariableBase;

template <typename Traits>
class MutexBase {
public:
    MutexBase() { CHECK_EQ(0, Traits::mutex_init(&mutex_)); }
    ~MutexBase() { Traits::mutex_destroy(&mutex_); }
    MutexBase(const MutexBase&) = delete;
    MutexBase& operator=(const MutexBase&) = delete;

    // Holds the mutex from construction to the end of the scope. It keeps a reference, so the
    // mutex must outlive it.
    class ScopedLock {
    public:
        explicit ScopedLock(MutexBase& mutex) : mutex_(mutex) { Traits::mutex_lock(&mutex_.mutex_); }
        ~ScopedLock() { Traits::mutex_unlock(&mutex_.mutex_); }
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;

    private:
        friend class ConditionVariableBase<Traits>;
        MutexBase& mutex_;
    };

private:
    friend class ConditionVariableBase<Traits>;
    typename Traits::MutexT mutex_;
};

template <typename Traits>
class ConditionVariableBase {
public:
    using ScopedLock = typename MutexBase<Traits>::ScopedLock;
    ConditionVariableBase() { CHECK_EQ(0, Traits::cond_init(&cond_)); }
    ~ConditionVariableBase() { Traits::cond_destroy(&cond_); }
    ConditionVariableBase(const ConditionVariableBase&) = delete;
    ConditionVariableBase& operator=(const ConditionVariableBase&) = delete;
    // The lock argument is not used; it obliges the caller to hold a lock while signalling.
    void Broadcast(const ScopedLock&) { Traits::cond_broadcast(&cond_); }
    // Releases the mutex while sleeping and holds it again on return. Wakeups can be spurious, so
    // callers retest their condition in a loop.
    void Wait(const ScopedLock& lock) { Traits::cond_wait(&cond_, &lock.mutex_.mutex_); }

private:
    typename Traits::CondT cond_;
};

using Mutex = MutexBase<LibuvMutexTraits>;
using ConditionVariable = ConditionVariableBase<LibuvMutexTraits>;

} // namespace node
