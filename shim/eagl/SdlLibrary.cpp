/*
 * Fills a table of SDL function pointers at run time. load() opens the shared library, resolve()
 * looks the functions up through bind(), and only a complete table is published in s_loaded. get()
 * dereferences that pointer unchecked, so a load() must have succeeded first.
 */
#include "shim/eagl/SdlLibrary.h"

#include "shim/eagl/EGLSupport.h"

#include <dlfcn.h>

namespace shim {

namespace {

// Stays null until every function is resolved, so a table with gaps is never handed out.
const SdlLibrary* s_loaded = nullptr;

// The cast takes its type from the member passed in. Nothing checks that type against the name
// string, so the two must be changed together.
template <typename Function>
bool bind(void* handle, const char* name, Function* function, std::string* error) {
    *function = reinterpret_cast<Function>(dlsym(handle, name));
    if (*function == nullptr) {
        setError(error, std::string("SDL: the window library lacks ") + name);
        return false;
    }
    return true;
}

} // namespace

bool SdlLibrary::resolve(void* handle, std::string* error) {
    // The chain stops at the first missing function: `error` names that one, and the pointers
    // after it are not looked up.
    return bind(handle, "SDL_SetHint", &SetHint, error) &&
           bind(handle, "SDL_SetHintWithPriority", &SetHintWithPriority, error) &&
           bind(handle, "SDL_ResetHint", &ResetHint, error) &&
           bind(handle, "SDL_InitSubSystem", &InitSubSystem, error) &&
           bind(handle, "SDL_QuitSubSystem", &QuitSubSystem, error) &&
           bind(handle, "SDL_GetError", &GetError, error) &&
           bind(handle, "SDL_CreateWindow", &CreateWindow, error) &&
           bind(handle, "SDL_DestroyWindow", &DestroyWindow, error) &&
           bind(handle, "SDL_GetWindowWMInfo", &GetWindowWMInfo, error) &&
           bind(handle, "SDL_GetWindowID", &GetWindowID, error) &&
           bind(handle, "SDL_GetWindowFromID", &GetWindowFromID, error) &&
           bind(handle, "SDL_GetWindowSize", &GetWindowSize, error) &&
           bind(handle, "SDL_GetWindowSizeInPixels", &GetWindowSizeInPixels, error) &&
           bind(handle, "SDL_EventState", &EventState, error) &&
           bind(handle, "SDL_PollEvent", &PollEvent, error) &&
           bind(handle, "SDL_StartTextInput", &StartTextInput, error);
}

const SdlLibrary* SdlLibrary::load(std::string* error) {
    if (s_loaded != nullptr) {
        return s_loaded;
    }
    // Never closed: the library's own threads and exit handlers may run until the process ends.
    void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror() may return null, which must not be appended to a std::string.
        const char* reason = dlerror();
        setError(error, std::string("SDL: cannot load the window library: ") + (reason != nullptr ? reason : "?"));
        return nullptr;
    }
    static SdlLibrary library;
    // After a failure s_loaded is still null, so the next load() repeats the lookups on this same
    // object.
    if (!library.resolve(handle, error)) {
        return nullptr;
    }
    s_loaded = &library;
    return s_loaded;
}

const SdlLibrary& SdlLibrary::get() { return *s_loaded; }

} // namespace shim
