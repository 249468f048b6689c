#pragma once

#include <optional>
#include <string>

// The init configuration the game SDK fills: the channel's game id for this game.
struct SorvikSDKInitConfig {
    std::optional<std::string> gameid;
};
