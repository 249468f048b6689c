/*
 * Answers reachability queries from one process-wide state, which the static setters change and
 * getFlags() reads at the moment of the call. A probe keeps nothing of the address or name it was
 * made for, so existing probes follow a later setter too. Without flags set by hand, the query
 * goes through to SystemNetworkStatus.
 */
#include "shim/systemconfiguration/NetworkReachability.h"
#include "shim/systemconfiguration/SystemNetworkStatus.h"

#include <optional>

namespace shim {

namespace {

struct ReachabilityState {
    // Unset: the system's status answers.
    std::optional<uint32_t> flags;
    bool readable = true;
    bool creationFails = false;
};

ReachabilityState& state() {
    static ReachabilityState s;
    return s;
}

// Wi-Fi gives 0x2, cellular 0x2 | 0x40000 = 0x40002. Not reachable and unknown both give 0, so the
// flags do not tell them apart.
uint32_t systemFlags() {
    switch (SystemNetworkStatus::current()) {
    case SystemNetworkStatus::Status::ReachableViaWiFi: return NetworkReachability::Reachable;
    case SystemNetworkStatus::Status::ReachableViaWWAN:
        return NetworkReachability::Reachable | NetworkReachability::IsWWAN;
    default: return 0;
    }
}

} // namespace

std::unique_ptr<NetworkReachability> NetworkReachability::createWithAddress(const sockaddr* address) {
    if (address == nullptr || state().creationFails) {
        return nullptr;
    }
    return std::unique_ptr<NetworkReachability>(new NetworkReachability());
}

std::unique_ptr<NetworkReachability> NetworkReachability::createWithName(const std::string& host) {
    if (host.empty() || state().creationFails) {
        return nullptr;
    }
    return std::unique_ptr<NetworkReachability>(new NetworkReachability());
}

// On false `flags` is left untouched. Set flags of 0 still override the system, because the
// optional is tested for presence, not for its value.
bool NetworkReachability::getFlags(uint32_t* flags) const {
    if (!state().readable) {
        return false;
    }
    *flags = state().flags ? *state().flags : systemFlags();
    return true;
}

void NetworkReachability::setCurrentFlags(uint32_t flags) { state().flags = flags; }
void NetworkReachability::setFlagsReadable(bool readable) { state().readable = readable; }
void NetworkReachability::setCreationFails(bool fails) { state().creationFails = fails; }
void NetworkReachability::reset() { state() = ReachabilityState(); }

} // namespace shim
