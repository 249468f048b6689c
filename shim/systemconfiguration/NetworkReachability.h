#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct sockaddr;

namespace shim {

// A reachability probe for one address. The answer is process-wide: the system's status (see
// SystemNetworkStatus) unless tests set flags of their own.
class NetworkReachability {
public:
    enum Flags : uint32_t {
        TransientConnection = 0x1,
        Reachable = 0x2,
        ConnectionRequired = 0x4,
        ConnectionOnTraffic = 0x8,
        InterventionRequired = 0x10,
        ConnectionOnDemand = 0x20,
        IsWWAN = 0x40000,
    };

    // Null for a null address.
    static std::unique_ptr<NetworkReachability> createWithAddress(const sockaddr* address);
    // A probe for a host name; nothing is resolved. Null for an empty name.
    static std::unique_ptr<NetworkReachability> createWithName(const std::string& host);

    // False when the flags cannot be read (see setFlagsReadable).
    bool getFlags(uint32_t* flags) const;

    // Tests: the answer from now on, whatever the system says.
    static void setCurrentFlags(uint32_t flags);
    static void setFlagsReadable(bool readable);
    // Makes the next creations fail, as when the system refuses the probe.
    static void setCreationFails(bool fails);
    // Back to the system's answer, readable, creations succeeding.
    static void reset();

private:
    NetworkReachability() = default;
};

} // namespace shim
