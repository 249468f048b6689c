/*
 * Keeps one set of device identifiers for the process and answers tracking requests from it before
 * returning.
 */
#include "shim/adsupport/DeviceIdentity.h"

namespace shim {

DeviceIdentity& DeviceIdentity::current() {
    static DeviceIdentity identity;
    return identity;
}

// Assigns over the same object, so references from `current()` stay valid.
void DeviceIdentity::reset() { current() = DeviceIdentity(); }

void DeviceIdentity::requestTrackingAuthorization(const std::function<void(TrackingStatus)>& handler) {
    DeviceIdentity& identity = current();
    ++identity.trackingRequests;
    if (handler) {
        handler(identity.trackingAnswer);
    }
}

} // namespace shim
