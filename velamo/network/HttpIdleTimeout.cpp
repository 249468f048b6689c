/*
 * Ends a libcurl transfer that has gone silent. Once install has set it up, libcurl's progress
 * callback passes the byte counters to check, and a nonzero return makes libcurl abort the
 * transfer.
 */
#include "network/HttpIdleTimeout.h"

namespace velamo {
namespace network {

HttpIdleTimeout::HttpIdleTimeout(std::chrono::milliseconds limit) : _limit(limit) {}

void HttpIdleTimeout::install(CURL* curl) {
    _lastActivity = Clock::now();
    if (_limit.count() <= 0) {
        return;
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(_limit.count()));
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &HttpIdleTimeout::onProgress);
    // libcurl keeps this raw pointer, so the object must stay in place until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

void HttpIdleTimeout::noteActivity() { _lastActivity = Clock::now(); }

int HttpIdleTimeout::onProgress(void* self, curl_off_t, curl_off_t downNow, curl_off_t, curl_off_t upNow) {
    return static_cast<HttpIdleTimeout*>(self)->check(downNow, upNow) ? 0 : 1;
}

bool HttpIdleTimeout::check(curl_off_t downNow, curl_off_t upNow) {
    const Clock::time_point now = Clock::now();
    if (downNow != _down || upNow != _up) {
        _down = downNow;
        _up = upNow;
        _lastActivity = now;
        return true;
    }
    // With a limit of 10000 ms, 9999 ms without a change passes and 10000 ms ends the transfer.
    if (now - _lastActivity < _limit) {
        return true;
    }
    _expired = true;
    return false;
}

} // namespace network
} // namespace velamo
