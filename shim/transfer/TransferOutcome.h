#pragma once

#include <curl/curl.h>

#include <string>

namespace shim {

// How one transfer ended, as every caller hears it: libcurl's code, the last HTTP status seen
// (0 when no answer came) and the reason in words (empty on success).
struct TransferOutcome {
    CURLcode curlCode = CURLE_OK;
    long httpStatus = 0;
    std::string errorText;

    bool transferred() const { return curlCode == CURLE_OK; }

    static TransferOutcome failed(CURLcode code, std::string text);
};

} // namespace shim
