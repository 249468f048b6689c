#define AL_ALEXT_PROTOTYPES
#include "velamo/audio/apple/ScopedALContext.h"

#include <AL/alext.h>

namespace velamo {

ScopedALContext::ScopedALContext(ALCcontext* context) {
    // alcGetCurrentContext answers this thread's own context first, then the process-wide one.
    if (context != nullptr && alcGetCurrentContext() != context) {
        _previous = alcGetThreadContext();
        _set = alcSetThreadContext(context) == ALC_TRUE;
    }
}

ScopedALContext::~ScopedALContext() {
    if (_set) {
        alcSetThreadContext(_previous);
    }
}

} // namespace velamo
