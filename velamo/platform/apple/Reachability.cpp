/*
 * Turns the flag bits of a network probe into one of three states. A factory builds the probe and
 * refuses to make an object without one, so the status query can use it unchecked. Each query asks
 * for fresh flags and passes them to statusFromFlags.
 */
#include "velamo/platform/apple/Reachability.h"

#include "shim/systemconfiguration/NetworkReachability.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <new>

namespace velamo {

using shim::NetworkReachability;

Reachability::Reachability(std::unique_ptr<NetworkReachability> probe) : _probe(std::move(probe)) {}

Reachability::~Reachability() { stopNotifier(); }

Reachability* Reachability::createWithAddress(const sockaddr* address) {
    auto probe = NetworkReachability::createWithAddress(address);
    if (probe == nullptr) {
        return nullptr;
    }
    // The unique_ptr frees the probe if this allocation fails, and the caller gets null.
    return new (std::nothrow) Reachability(std::move(probe));
}

Reachability* Reachability::createForInternetConnection() {
    sockaddr_in zero{};
    zero.sin_family = AF_INET;
    return createWithAddress(reinterpret_cast<const sockaddr*>(&zero));
}

Reachability::NetworkStatus Reachability::statusFromFlags(uint32_t flags) {
    if ((flags & NetworkReachability::Reachable) == 0) {
        return NetworkStatus::NOT_REACHABLE;
    }
    NetworkStatus status = NetworkStatus::NOT_REACHABLE;
    if ((flags & NetworkReachability::ConnectionRequired) == 0) {
        status = NetworkStatus::REACHABLE_VIA_WIFI;
    }
    // Reachable with ConnectionRequired alone stays NOT_REACHABLE; adding ConnectionOnDemand gives
    // WiFi, unless InterventionRequired is set too.
    const bool onDemand =
        (flags & (NetworkReachability::ConnectionOnDemand | NetworkReachability::ConnectionOnTraffic)) != 0;
    if (onDemand && (flags & NetworkReachability::InterventionRequired) == 0) {
        status = NetworkStatus::REACHABLE_VIA_WIFI;
    }
    // Tested last because it overrides both rules above, even when a connection is still required.
    if ((flags & NetworkReachability::IsWWAN) != 0) {
        status = NetworkStatus::REACHABLE_VIA_WWAN;
    }
    return status;
}

Reachability::NetworkStatus Reachability::getCurrentReachabilityStatus() const {
    uint32_t flags = 0;
    // A failed query looks the same to the caller as no network.
    if (!_probe->getFlags(&flags)) {
        return NetworkStatus::NOT_REACHABLE;
    }
    return statusFromFlags(flags);
}

} // namespace velamo
