#include "velamo/audio/apple/AlsaErrorSilencer.h"

#include <dlfcn.h>

namespace velamo {

namespace {

void ignoreError(const char* /*file*/, int /*line*/, const char* /*function*/, int /*error*/, const char* /*format*/,
                 ...) {}

} // namespace

AlsaErrorSilencer::AlsaErrorSilencer() {
    // The library is shared with OpenAL (same soname): its handler is the one OpenAL's opens reach.
    _library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (_library == nullptr) {
        return;
    }
    _setErrorHandler = reinterpret_cast<SetErrorHandler>(dlsym(_library, "snd_lib_error_set_handler"));
    if (_setErrorHandler != nullptr) {
        _setErrorHandler(ignoreError);
    }
}

AlsaErrorSilencer::~AlsaErrorSilencer() {
    if (_setErrorHandler != nullptr) {
        // A null handler restores the library's default one.
        _setErrorHandler(nullptr);
    }
    if (_library != nullptr) {
        dlclose(_library);
    }
}

} // namespace velamo
