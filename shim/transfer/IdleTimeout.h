#pragma once

#include <curl/curl.h>

#include <chrono>

namespace shim {

// The idle limit of one libcurl transfer, counted from the last byte that moved either way (not
// libcurl's low-speed check, which averages over seconds and so fires late after a burst). Also
// bounds connecting. Transfer thread only.
class IdleTimeout {
public:
    // How often a transfer loop must drive its transfers for the limit to hold to this precision.
    static constexpr std::chrono::milliseconds kCheckInterval{100};

    // 0: no limit.
    explicit IdleTimeout(std::chrono::milliseconds limit);

    // Installs the progress check on `curl` and starts counting now.
    void install(CURL* curl);
    // Bytes the progress check does not see (response headers) count as activity too.
    void noteActivity();
    // True once the limit was exceeded and the transfer aborted for it.
    bool expired() const { return _expired; }
    std::chrono::milliseconds limit() const { return _limit; }

private:
    using Clock = std::chrono::steady_clock;

    static int onProgress(void* self, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow);
    bool check(curl_off_t downNow, curl_off_t upNow);

    std::chrono::milliseconds _limit;
    Clock::time_point _lastActivity;
    curl_off_t _down = 0;
    curl_off_t _up = 0;
    bool _expired = false;
};

} // namespace shim
