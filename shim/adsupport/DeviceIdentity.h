#pragma once

#include <functional>
#include <string>

namespace shim {

// The device's identifiers for the channel SDK: the advertising identifier with its tracking
// switches and the vendor identifier. One process-wide state that tests set; the tracking
// prompt records each request and answers at once, on the calling thread, with the answer the
// test chose.
struct DeviceIdentity {
    // The platform's tracking-authorisation states.
    enum TrackingStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

    std::string advertisingIdentifier = "6D92078A-8246-4BA4-AE5B-76104861E7DC";
    std::string vendorIdentifier = "0C7E2F3A-5B1D-4C8E-9F60-1A2B3C4D5E6F";
    // Before system version 14: whether the advertising identifier may be used.
    bool advertisingTrackingEnabled = false;
    TrackingStatus trackingAnswer = Denied;
    int trackingRequests = 0;

    static DeviceIdentity& current();
    static void reset();
    static void requestTrackingAuthorization(const std::function<void(TrackingStatus)>& handler);
};

} // namespace shim
