/*
 * Aborts a libcurl transfer when its byte counters stand still for the whole limit. install()
 * registers a progress callback with this object's address, so the object must stay in place while
 * the handle runs.
 */
#include "shim/transfer/IdleTimeout.h"

namespace shim {

IdleTimeout::IdleTimeout(std::chrono::milliseconds limit) : _limit(limit) {}

void IdleTimeout::install(CURL* curl) {
    _lastActivity = Clock::now();
    if (_limit.count() <= 0) {
        return;
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(_limit.count()));
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &IdleTimeout::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    // libcurl calls the progress function only with NOPROGRESS off.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

void IdleTimeout::noteActivity() { _lastActivity = Clock::now(); }

// A non-zero return makes libcurl abort the transfer.
int IdleTimeout::onProgress(void* self, curl_off_t, curl_off_t downNow, curl_off_t, curl_off_t upNow) {
    return static_cast<IdleTimeout*>(self)->check(downNow, upNow) ? 0 : 1;
}

bool IdleTimeout::check(curl_off_t downNow, curl_off_t upNow) {
    const Clock::time_point now = Clock::now();
    if (downNow != _down || upNow != _up) {
        _down = downNow;
        _up = upNow;
        _lastActivity = now;
        return true;
    }
    // With a limit of 1000 ms, 999 ms of silence pass and 1000 ms expire.
    if (now - _lastActivity < _limit) {
        return true;
    }
    _expired = true;
    return false;
}

} // namespace shim
