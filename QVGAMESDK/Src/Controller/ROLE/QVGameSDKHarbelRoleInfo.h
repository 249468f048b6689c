#pragma once

#include <optional>
#include <string>

// Another store's role data, in the order that store lists it. Nothing fills or reads it yet.
struct QVGameSDKHarbelRoleInfo {
    using Text = std::optional<std::string>;
    Text game_area;
    Text game_area_id;
    Text game_guid;
    Text game_role_id;
    Text game_role_name;
    Text roleLevel;
    Text roleCE;
    Text roleStage;
    Text roleRechargeAmount;
};
