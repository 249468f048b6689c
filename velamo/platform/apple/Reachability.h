#pragma once

#include "velamo/base/VLRef.h"

#include <functional>
#include <memory>

struct sockaddr;

namespace shim {
class NetworkReachability;
}

namespace velamo {

// A polled reachability probe for one address.
class Reachability : public Ref {
public:
    enum class NetworkStatus { NOT_REACHABLE = 0, REACHABLE_VIA_WIFI = 1, REACHABLE_VIA_WWAN = 2 };
    using ReachabilityCallback = std::function<void(Reachability*, NetworkStatus, void*)>;

    // The caller owns the one reference of the result; null when the probe cannot be made.
    static Reachability* createWithAddress(const sockaddr* address);
    // The probe of 0.0.0.0, which stands for the internet in general.
    static Reachability* createForInternetConnection();

    NetworkStatus getCurrentReachabilityStatus() const;
    // Nothing schedules change notifications, so there is nothing to stop.
    void stopNotifier() {}

    ~Reachability() override;

    // The flag rule, applied to the probe's flags.
    static NetworkStatus statusFromFlags(uint32_t flags);

private:
    explicit Reachability(std::unique_ptr<shim::NetworkReachability> probe);

    ReachabilityCallback _callback;
    void* _userData = nullptr;
    std::unique_ptr<shim::NetworkReachability> _probe;
};

} // namespace velamo
