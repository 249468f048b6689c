/*
 * Prepares a libcurl easy handle for one transfer and turns its end into a TransferOutcome. open()
 * comes first, since setHeaderLines() needs the handle; callbacks then record why they failed a
 * transfer, and outcome() reads those records.
 */
#include "shim/transfer/TransferHandle.h"

#include "shim/transfer/HeaderText.h"

namespace shim {

TransferHandle::TransferHandle(const TransferDefaults& defaults)
    : _defaults(defaults), _idle(defaults.idleLimit()) {}

bool TransferHandle::open() {
    _easy.reset(curl_easy_init());
    if (!_easy || !_defaults.applyTo(_easy.get(), _errorBuffer)) {
        _easy.reset();
        return false;
    }
    _idle.install(_easy.get());
    return true;
}

// The easy handle goes first, as it still points at the header list.
void TransferHandle::close() {
    _easy.reset();
    _headers.reset();
}

bool TransferHandle::setHeaderLines(const std::vector<std::string>& lines, TransferOutcome* failure) {
    for (const std::string& line : lines) {
        if (!header::isSafeLine(line)) {
            // Cut at the colon or the offending character, so the message names the header without
            // its value.
            const std::string name = line.substr(0, line.find_first_of(std::string(":\r\n\0", 4)));
            *failure = TransferOutcome::failed(CURLE_BAD_FUNCTION_ARGUMENT,
                                               "request header \"" + name + "\" holds a line break or NUL");
            return false;
        }
    }
    CurlList list;
    for (const std::string& line : lines) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (grown == nullptr) {
            *failure = TransferOutcome::failed(CURLE_OUT_OF_MEMORY, "out of memory");
            return false;
        }
        // Appending to a non-empty list returns the same head, so without the release, reset()
        // would free the list just grown.
        list.release();
        list.reset(grown);
    }
    // libcurl does not copy the list, so the member keeps it alive for the transfer.
    _headers = std::move(list);
    if (_headers && curl_easy_setopt(_easy.get(), CURLOPT_HTTPHEADER, _headers.get()) != CURLE_OK) {
        *failure = TransferOutcome::failed(CURLE_FAILED_INIT, "request headers refused");
        return false;
    }
    return true;
}

bool TransferHandle::bodyFits(size_t have, size_t more) {
    const size_t limit = _defaults.bodyLimit();
    // Subtracting avoids the overflow that have + more could hit. With a limit of 100 and 90 held,
    // 10 more fit and 11 do not.
    if (limit == 0 || (have <= limit && more <= limit - have)) {
        return true;
    }
    _overBodyLimit = true;
    return false;
}

TransferOutcome TransferHandle::outcome(CURLcode result) const {
    TransferOutcome outcome;
    outcome.curlCode = result;
    if (_easy) {
        curl_easy_getinfo(_easy.get(), CURLINFO_RESPONSE_CODE, &outcome.httpStatus);
    }
    if (result == CURLE_OK) {
        return outcome;
    }
    // libcurl reports an abort from a callback only in general terms, so the recorded reasons come
    // before its own text. Only the idle limit replaces the code as well.
    if (_idle.expired()) {
        outcome.curlCode = CURLE_OPERATION_TIMEDOUT;
        outcome.errorText = "Operation timed out: nothing received for " + std::to_string(_idle.limit().count()) + " ms";
    } else if (_outOfMemory) {
        outcome.errorText = "out of memory";
    } else if (_overBodyLimit) {
        outcome.errorText = "reply body over " + std::to_string(_defaults.bodyLimit()) + " bytes";
    } else {
        outcome.errorText = _errorBuffer[0] != '\0' ? _errorBuffer : curl_easy_strerror(result);
    }
    return outcome;
}

} // namespace shim
