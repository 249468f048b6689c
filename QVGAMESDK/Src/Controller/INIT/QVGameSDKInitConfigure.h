#pragma once

#include <optional>
#include <string>

// What the application gives init: the game's id at the maker's server (also its game name).
struct QVGameSDKInitConfigure {
    std::optional<std::string> appId;
    // Held for the application; the SDK does not read it.
    std::optional<std::string> appKey;
};
