// Preloaded into the velamo-mobile program by its event tests: takes the place of the game SDK's
// application-event methods and prints one line "SDK: <event>" for each call that reaches it.
// The orientation query answers $VELAMO_TEST_ORIENTATION_MASK when set, else the SDK's own answer.

#include "QVGAMESDK/Src/Controller/QVGameSDK.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

int32_t record(const char* event, const std::string& detail = {}) {
    std::printf("SDK: %s%s%s\n", event, detail.empty() ? "" : " ", detail.c_str());
    std::fflush(stdout);
    return 1;
}

} // namespace

int32_t QVGameSDK::applicationWillResignActive() { return record("applicationWillResignActive"); }
int32_t QVGameSDK::applicationDidBecomeActive() { return record("applicationDidBecomeActive"); }
int32_t QVGameSDK::applicationDidEnterBackground() { return record("applicationDidEnterBackground"); }
int32_t QVGameSDK::applicationWillEnterForeground() { return record("applicationWillEnterForeground"); }
int32_t QVGameSDK::applicationWillTerminate() { return record("applicationWillTerminate"); }
// Answers 0, as a game SDK that does not take the URL: the application still answers YES.
int32_t QVGameSDK::openURL(const std::string& url) {
    record("openURL", url);
    return 0;
}

uint64_t QVGameSDK::supportedInterfaceOrientationsForWindow() {
    record("supportedInterfaceOrientationsForWindow");
    if (const char* mask = std::getenv("VELAMO_TEST_ORIENTATION_MASK")) {
        return std::strtoull(mask, nullptr, 10);
    }
    // A member function without virtual dispatch takes its object as the first argument.
    using Original = uint64_t (*)(QVGameSDK*);
    auto original = reinterpret_cast<Original>(dlsym(RTLD_NEXT, "_ZN9QVGameSDK39supportedInterfaceOrientationsForWindowEv"));
    return original != nullptr ? original(this) : 0;
}
