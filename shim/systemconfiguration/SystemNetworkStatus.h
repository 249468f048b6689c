#pragma once

#include <string>
#include <vector>

namespace shim {

// What the system's routing says about the internet: reachable through Wi-Fi (a default route
// through a Wi-Fi or wired link), through the cellular network (a default route through a
// point-to-point or raw-IP modem link), not reachable (no default route through a link that is
// up), or unknown (the routing tables cannot be read). Any thread.
class SystemNetworkStatus {
public:
    enum class Status { Unknown, NotReachable, ReachableViaWWAN, ReachableViaWiFi };

    // Reads the routing tables of this process's network namespace and the state of their links.
    static Status current();

    // The interfaces that carry a usable default route, from the text of /proc/net/route and
    // /proc/net/ipv6_route (either may be empty); rejecting routes are left out.
    static std::vector<std::string> defaultRouteInterfaces(const std::string& ipv4Table,
                                                           const std::string& ipv6Table);
};

} // namespace shim
