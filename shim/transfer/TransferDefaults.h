#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>

namespace shim {

// What every transfer starts from: http and https only (redirects too), at most kMaxRedirects
// redirects, no signals, TLS peer and host verification. A path may tighten it (no redirects, an
// idle limit, a body bound) but never loosen it: each setter keeps the stricter of two values.
class TransferDefaults {
public:
    static constexpr long kMaxRedirects = 20;

    // A 3xx answer is the reply: nothing is followed.
    TransferDefaults& withoutRedirects();
    // An idle limit counted from the last byte; 0 adds none.
    TransferDefaults& withIdleLimit(std::chrono::milliseconds limit);
    // The largest body a transfer may receive; 0 adds no bound.
    TransferDefaults& withBodyLimit(size_t bytes);

    long maxRedirects() const { return _maxRedirects; }
    // 0: none.
    std::chrono::milliseconds idleLimit() const { return _idleLimit; }
    size_t bodyLimit() const { return _bodyLimit; }

    // Sets the defaults on a fresh easy handle; libcurl writes its reasons to `errorBuffer`
    // (CURL_ERROR_SIZE bytes). False when libcurl refuses one of them.
    bool applyTo(CURL* easy, char* errorBuffer) const;

private:
    long _maxRedirects = kMaxRedirects;
    std::chrono::milliseconds _idleLimit{0};
    size_t _bodyLimit = 0;
};

} // namespace shim
