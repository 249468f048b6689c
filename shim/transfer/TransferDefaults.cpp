#include "shim/transfer/TransferDefaults.h"

namespace shim {

namespace {

// The stricter of two bounds where 0 means none.
template <class T>
T stricter(T current, T proposed) {
    if (proposed <= T(0)) {
        return current;
    }
    return current <= T(0) || proposed < current ? proposed : current;
}

} // namespace

TransferDefaults& TransferDefaults::withoutRedirects() {
    _maxRedirects = 0;
    return *this;
}

TransferDefaults& TransferDefaults::withIdleLimit(std::chrono::milliseconds limit) {
    _idleLimit = stricter(_idleLimit, limit);
    return *this;
}

TransferDefaults& TransferDefaults::withBodyLimit(size_t bytes) {
    _bodyLimit = stricter(_bodyLimit, bytes);
    return *this;
}

bool TransferDefaults::applyTo(CURL* easy, char* errorBuffer) const {
    // Callers name the URL: only the web's two schemes, never file:// or the like, also on redirects.
    return curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, _maxRedirects > 0 ? 1L : 0L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_MAXREDIRS, _maxRedirects) == CURLE_OK &&
           // Time-outs must not raise SIGALRM in a program that has its own signal handling.
           curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
}

} // namespace shim
