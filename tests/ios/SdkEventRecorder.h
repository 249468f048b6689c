#pragma once

#include <cstdlib>
#include <string>
#include <vector>

// The environment that preloads `library` into the program. Under a sanitizer its runtime then
// does not come first, which it is told to allow; the sanitizer's other options stay as the test
// has them.
inline std::vector<std::string> preloadEnvironment(const std::string& library) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan != nullptr && asan[0] != '\0' ? std::string(asan) + ":" : std::string();
    return {"LD_PRELOAD=" + library, "ASAN_OPTIONS=" + options + "verify_asan_link_order=0"};
}

// The environment that preloads the game SDK's event recorder (GameSdkEventRecorder.cpp).
inline std::vector<std::string> sdkEventRecorderEnvironment() { return preloadEnvironment(VELAMO_SDK_EVENT_RECORDER); }
