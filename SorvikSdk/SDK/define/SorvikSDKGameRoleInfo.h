#pragma once

#include <optional>
#include <string>

// The player's game role, as the game reports it; an unset property is left out of requests.
struct SorvikSDKGameRoleInfo {
    using Text = std::optional<std::string>;
    Text serverId;
    Text serverName;
    Text gameRoleName;
    Text gameRoleID;
    Text gameRoleGender;
    Text gameUserBalance;
    Text vipLevel;
    Text gameUserLevel;
    Text partyName;
    Text partyId;
    Text creatTime;
    Text fightPower;
    Text professionId;
    Text profession;
    Text friendlist;
    Text partyRoleId;
    Text partyRoleName;
};
