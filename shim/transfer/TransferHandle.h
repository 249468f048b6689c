#pragma once

#include "shim/transfer/CurlHandles.h"
#include "shim/transfer/IdleTimeout.h"
#include "shim/transfer/TransferDefaults.h"
#include "shim/transfer/TransferOutcome.h"

#include <curl/curl.h>

#include <new>
#include <string>
#include <vector>

namespace shim {

// The libcurl side of one transfer as every path sets it up: an easy handle carrying the
// defaults, its error buffer, idle limit, request header list and body bound, and the outcome read
// back from it. Made on any thread; used on the transfer loop's thread only.
class TransferHandle {
public:
    explicit TransferHandle(const TransferDefaults& defaults);
    TransferHandle(const TransferHandle&) = delete;
    TransferHandle& operator=(const TransferHandle&) = delete;

    // A fresh easy handle with the defaults set and the idle limit counting from now; false when
    // libcurl has none to give.
    bool open();
    CURL* get() const { return _easy.get(); }
    // Ends the easy handle and its header list: nothing of the transfer outlives this.
    void close();

    // The request's header lines as they go on the wire. False when one holds CR, LF or NUL: then
    // none reaches libcurl and `failure` says why.
    bool setHeaderLines(const std::vector<std::string>& lines, TransferOutcome* failure);

    // Inside a libcurl header or data callback: counts as activity for the idle limit and runs
    // `work` (false from it fails the transfer); a failed allocation fails the transfer too.
    // Returns what libcurl expects back.
    template <class Work>
    size_t accept(size_t bytes, Work&& work) {
        _idle.noteActivity();
        try {
            return work() ? bytes : 0;
        } catch (const std::bad_alloc&) {
            _outOfMemory = true;
            return 0;
        }
    }
    // Inside a data callback: false (the transfer then fails for it) when `more` bytes after
    // `have` would pass the body bound.
    bool bodyFits(size_t have, size_t more);

    bool idleExpired() const { return _idle.expired(); }
    std::chrono::milliseconds idleLimit() const { return _idle.limit(); }
    // libcurl's `result` with the HTTP status and the reason: the idle limit, memory, the body
    // bound, or libcurl's own words.
    TransferOutcome outcome(CURLcode result) const;

private:
    const TransferDefaults _defaults;
    CurlEasy _easy;
    CurlList _headers;
    char _errorBuffer[CURL_ERROR_SIZE] = {};
    IdleTimeout _idle;
    bool _outOfMemory = false;
    bool _overBodyLimit = false;
};

} // namespace shim
