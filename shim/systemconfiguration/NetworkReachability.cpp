#include "shim/systemconfiguration/NetworkReachability.h"

namespace shim {

namespace {

struct ReachabilityState {
    uint32_t flags = NetworkReachability::Reachable;
    bool readable = true;
    bool creationFails = false;
};

ReachabilityState& state() {
    static ReachabilityState s;
    return s;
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

bool NetworkReachability::getFlags(uint32_t* flags) const {
    if (!state().readable) {
        return false;
    }
    *flags = state().flags;
    return true;
}

void NetworkReachability::setCurrentFlags(uint32_t flags) { state().flags = flags; }
void NetworkReachability::setFlagsReadable(bool readable) { state().readable = readable; }
void NetworkReachability::setCreationFails(bool fails) { state().creationFails = fails; }
void NetworkReachability::reset() { state() = ReachabilityState(); }

} // namespace shim
