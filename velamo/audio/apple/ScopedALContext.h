#pragma once

#include <AL/alc.h>

namespace velamo {

// While it lives, OpenAL calls on this thread reach `context` even when no context is current
// (an audio interruption dropped it): a stop or a delete must not fail for lack of one. Other
// threads and the process-wide current context are untouched.
class ScopedALContext {
public:
    explicit ScopedALContext(ALCcontext* context);
    ~ScopedALContext();
    ScopedALContext(const ScopedALContext&) = delete;
    ScopedALContext& operator=(const ScopedALContext&) = delete;

private:
    ALCcontext* _previous = nullptr;
    bool _set = false;
};

} // namespace velamo
