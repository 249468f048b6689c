// Preloaded into the velamo-mobile program by the child-process tests: the game SDK answers the
// link the application was opened through (--open-url) by showing its activity page, from the
// bundle's activity root, so a real page loads with no player's taps.

#include "QVGAMESDK/Src/Controller/QVGameSDK.h"

#include <cstdlib>

namespace {

// Before main, while one thread runs: the program's own children (its X server, the web engine's
// processes) start as they would without the test, with neither this library nor, under a
// sanitizer, its runtime.
__attribute__((constructor)) void forgetPreload() { unsetenv("LD_PRELOAD"); }

} // namespace

int32_t QVGameSDK::openURL(const std::string&) {
    openActPageWithController(nullptr, "e1", "t1", "1", nullptr);
    return 1;
}
