#pragma once

#include <SDL2/SDL.h>

#include <string>

// Declared here without SDL_syswm.h, which brings Xlib's macros into every includer.
struct SDL_SysWMinfo;

namespace shim {

// The window library's functions, loaded when the first window opens: a headless run never maps
// it, nor the sound, display-server and input libraries it brings along. Main thread only.
class SdlLibrary {
public:
    // Loads the library once; null, with a one-line reason in `error`, when it or one of the
    // functions below is missing.
    static const SdlLibrary* load(std::string* error);
    // The library a successful load() returned; only valid after one.
    static const SdlLibrary& get();

    decltype(&::SDL_SetHint) SetHint = nullptr;
    decltype(&::SDL_SetHintWithPriority) SetHintWithPriority = nullptr;
    decltype(&::SDL_ResetHint) ResetHint = nullptr;
    decltype(&::SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&::SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&::SDL_GetError) GetError = nullptr;
    decltype(&::SDL_CreateWindow) CreateWindow = nullptr;
    decltype(&::SDL_DestroyWindow) DestroyWindow = nullptr;
    SDL_bool (*GetWindowWMInfo)(SDL_Window* window, SDL_SysWMinfo* info) = nullptr;
    decltype(&::SDL_GetWindowID) GetWindowID = nullptr;
    decltype(&::SDL_GetWindowFromID) GetWindowFromID = nullptr;
    decltype(&::SDL_GetWindowSize) GetWindowSize = nullptr;
    decltype(&::SDL_GetWindowSizeInPixels) GetWindowSizeInPixels = nullptr;
    decltype(&::SDL_EventState) EventState = nullptr;
    decltype(&::SDL_PollEvent) PollEvent = nullptr;
    decltype(&::SDL_StartTextInput) StartTextInput = nullptr;

private:
    SdlLibrary() = default;
    // False, with the missing name in `error`, when a function is not there.
    bool resolve(void* handle, std::string* error);
};

} // namespace shim
