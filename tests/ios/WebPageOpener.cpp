// Preloaded into the velamo-mobile program by the child-process tests: the game SDK answers the
// link the application was opened through (--open-url) by showing its activity page, from the
// bundle's activity root, so a real page loads with no player's taps.

#include "QVGAMESDK/Src/Controller/QVGameSDK.h"

int32_t QVGameSDK::openURL(const std::string&) {
    openActPageWithController(nullptr, "e1", "t1", "1", nullptr);
    return 1;
}
