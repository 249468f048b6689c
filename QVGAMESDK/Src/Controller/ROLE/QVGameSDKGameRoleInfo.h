/*
 * Carries a snapshot of a player's role into the update and payment calls, with unset fields kept
 * distinct from empty strings.
 */
#pragma once

#include <optional>
#include <string>

// The player's role as the game reports it.
struct QVGameSDKGameRoleInfo {
    using Text = std::optional<std::string>;
    Text serverId;
    Text serverName;
    Text gameRoleName;
    Text gameRoleID;
    Text gameUserBalance;
    Text vipLevel;
    Text gameUserLevel;
    Text partyName;
    Text creatTime;
    Text gameAreaId;
    Text fightPower;
    Text profession;
    Text attach;
    Text type;
};
