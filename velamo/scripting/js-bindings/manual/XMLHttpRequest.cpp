/*
 * Carries a script's HTTP request from open through send to its end by answer, time-out or abort,
 * reporting each step through the event callbacks. open stores method and URL, a send hands the
 * shared request object to HttpClient, and onResponse, onTimeout or abort finishes the transfer.
 * Any callback may call back into this object, so flags are set before callbacks run, and the code
 * afterwards compares its saved transfer number with _transfer to see whether a newer transfer has
 * taken over.
 */
#include "XMLHttpRequest.h"

#include "base/EngineScheduler.h"
#include "base/VLLog.h"
#include "base/VLScheduler.h"
#include "network/HttpClient.h"
#include "network/HttpResponse.h"
#include "network/HttpStatusPhrase.h"
#include "shim/transfer/HeaderText.h"

#include <v8.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <new>

using velamo::network::HttpClient;
using velamo::network::HttpRequest;
using velamo::network::HttpResponse;

namespace {

const char kTimerKey[] = "XMLHttpRequest";

// Leaves `type` untouched when it returns false. "get" and "GET" match, "Get" does not.
bool methodType(const std::string& method, HttpRequest::Type* type) {
    static const std::pair<const char*, HttpRequest::Type> kMethods[] = {
        {"get", HttpRequest::Type::GET},   {"post", HttpRequest::Type::POST},     {"put", HttpRequest::Type::PUT},
        {"head", HttpRequest::Type::HEAD}, {"delete", HttpRequest::Type::DELETE},
    };
    for (const auto& entry : kMethods) {
        std::string upper = entry.first;
        // std::toupper is undefined for negative values other than EOF, hence the unsigned char
        // parameter.
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        if (method == entry.first || method == upper) {
            *type = entry.second;
            return true;
        }
    }
    return false;
}

} // namespace

XMLHttpRequest::XMLHttpRequest() : _httpRequest(velamo::makeRef<HttpRequest>()) {}

XMLHttpRequest::~XMLHttpRequest() {
    // The timer's function holds a bare `this`, so it must not outlive the object.
    if (auto scheduler = velamo::EngineScheduler::get()) {
        scheduler->unscheduleAllForTarget(this);
    }
    // Nobody is left to hear the answer (the script side is gone, e.g. at a restart).
    if (_isSending) {
        HttpClient::getInstance()->cancel(_httpRequest.get());
    }
    // The request is reference-counted and may live on elsewhere; its callback also holds a bare
    // `this`.
    _httpRequest->setResponseCallback(nullptr);
}

void XMLHttpRequest::call(const std::function<void()>& callback) {
    if (callback) {
        callback();
    }
}

void XMLHttpRequest::setReadyState(ReadyState state) {
    if (_readyState == state) {
        return;
    }
    // Stored before the event, so that the handler reads the new state.
    _readyState = state;
    call(onreadystatechange);
}

// Only the time-out is carried over, because setTimeout writes it straight into the request. open
// sets type and URL again, and sendRequest the headers and the callback.
void XMLHttpRequest::renewRequest() {
    _httpRequest->setResponseCallback(nullptr);
    auto fresh = velamo::makeRef<HttpRequest>();
    fresh->setTimeout(_httpRequest->getTimeout());
    _httpRequest = std::move(fresh);
}

bool XMLHttpRequest::open(const std::string& method, const std::string& url) {
    HttpRequest::Type type = HttpRequest::Type::UNKNOWN;
    if (_readyState != ReadyState::UNSENT || !methodType(method, &type)) {
        return false;
    }
    // True once any transfer has been started: the old request object is then replaced, not
    // reused.
    if (_isLoadStart) {
        endTransfer(_transfer);
        renewRequest();
    }
    _method = method;
    _url = url;
    // Nothing of the previous request carries over: not its headers (credentials), not its answer's.
    _requestHeader.clear();
    _httpHeader.clear();
    _httpRequest->setRequestType(type);
    _httpRequest->setUrl(url);
    _status = 0;
    _isAborted = false;
    setReadyState(ReadyState::OPENED);
    return true;
}

void XMLHttpRequest::send() {
    if (_isSending) {
        return;
    }
    sendRequest();
}

void XMLHttpRequest::sendString(const std::string& body) {
    // Checked here as well as in sendRequest, so that the body of a request under way is not
    // altered.
    if (_isSending) {
        return;
    }
    setHttpRequestData(body.data(), body.size());
    sendRequest();
}

void XMLHttpRequest::sendBinary(const velamo::Data& body) {
    if (_isSending) {
        return;
    }
    setHttpRequestData(reinterpret_cast<const char*>(body.getBytes()), static_cast<size_t>(body.getSize()));
    sendRequest();
}

void XMLHttpRequest::setHttpRequestData(const char* data, size_t length) {
    if (length == 0) {
        return;
    }
    // For the other methods the body is dropped silently. open admits only all-lower or all-upper
    // spellings, so these four comparisons are enough.
    if (_method == "post" || _method == "POST" || _method == "put" || _method == "PUT") {
        _httpRequest->setRequestData(data, length);
    }
}

void XMLHttpRequest::sendRequest() {
    // Only an opened request goes out: a send before open, or after abort or a time-out without a new
    // open, would start nothing that ever ends.
    if (_isSending || _readyState == ReadyState::UNSENT) {
        return;
    }
    // A send from inside the previous transfer's onload: that transfer's end comes first.
    endTransfer(_transfer);
    // The end callbacks just run may themselves have sent or aborted, so the state is tested
    // again.
    if (_isSending || _readyState == ReadyState::UNSENT) {
        return;
    }
    // Set before the first callback: a send from inside onTransferStart or onloadstart then
    // returns at once.
    _isSending = true;
    _owesEnd = true;
    ++_transfer;
    call(onTransferStart);
    if (_timeoutInMilliseconds > 0) {
        // The limit is read here, so a later setTimeout does not move the deadline of a transfer
        // already started. 1500 ms become 1.5 s.
        _timeoutDue = velamo::PatienceTimer(static_cast<double>(_timeoutInMilliseconds) / 1000.0);
        if (auto scheduler = velamo::EngineScheduler::get()) {
            scheduler->schedule([this](float dt) { checkTimeout(dt); }, this, 0.0f, false, kTimerKey);
        }
    }
    setHttpRequestHeader();
    // A large body reaches the script without a copy of its own (see takeBody).
    _httpRequest->setLargeBodyInBlock(true);
    _httpRequest->setResponseCallback(
        [this](HttpClient* client, HttpResponse* response) { onResponse(client, response); });
    HttpClient::getInstance()->sendImmediate(_httpRequest.get());
    // Before the event: onloadstart may abort the transfer it announces.
    _isLoadStart = true;
    call(onloadstart);
}

void XMLHttpRequest::cancelTransfer() {
    if (auto scheduler = velamo::EngineScheduler::get()) {
        scheduler->unscheduleAllForTarget(this);
    }
    if (_isSending) {
        // Cleared before the cancel, so that onResponse would ignore an answer delivered during
        // that call.
        _isSending = false;
        HttpClient::getInstance()->cancel(_httpRequest.get());
    }
    _httpRequest->setResponseCallback(nullptr);
}

void XMLHttpRequest::endTransfer(uint64_t transfer) {
    if (!_owesEnd || transfer != _transfer) {
        return;
    }
    // Cleared before the callbacks, so that an abort or send made in onloadend cannot report the
    // same end twice.
    _owesEnd = false;
    call(onloadend);
    call(onTransferEnd);
}

void XMLHttpRequest::checkTimeout(float dt) {
    if (_timeoutDue.advance(dt)) {
        onTimeout();
    }
}

void XMLHttpRequest::onTimeout() {
    if (!_isSending) {
        return;
    }
    const uint64_t transfer = _transfer;
    // The late answer is of no use: the socket closes now, not when the peer ends it.
    cancelTransfer();
    call(ontimeout);
    // The ontimeout handler aborted and sent again: the ready state now belongs to the new
    // transfer.
    if (transfer != _transfer) {
        return;
    }
    _readyState = ReadyState::UNSENT;
    endTransfer(transfer);
}

void XMLHttpRequest::onResponse(HttpClient* /*client*/, HttpResponse* response) {
    if (auto scheduler = velamo::EngineScheduler::get()) {
        scheduler->unscheduleAllForTarget(this);
    }
    if (!_isSending || _isAborted || _readyState == ReadyState::UNSENT) {
        return;
    }
    _isSending = false;
    // Kept in a local, because a handler that sends again advances _transfer.
    const uint64_t transfer = _transfer;
    const int64_t code = response->getResponseCode();
    _responseText.clear();
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<char>().swap(_responseData);
    _responseBlock.reset();
    if (!response->isSucceed()) {
        std::printf("Response failed, error buffer: %s\n", response->getErrorBuffer());
        std::fflush(stdout);
        // Only a missing HTTP status counts as a network error. An unsuccessful response with code
        // 404 goes on below and ends in onload with status 404.
        if (code == 0 || code == -1) {
            failTransfer(transfer);
            return;
        }
    }
    if (!takeBody(response)) {
        std::printf("Response failed, error buffer: the body cannot be given to the script\n");
        std::fflush(stdout);
        failTransfer(transfer);
        return;
    }
    const std::vector<char>& header = *response->getResponseHeader();
    const std::string headerText(header.begin(), header.end());
    size_t begin = 0;
    // `<=` also lets the empty rest after a final newline through, which getHeader ignores. For
    // "A: 1\n" (5 characters) the lines are "A: 1" and "", then begin is 6 and the loop ends.
    while (begin <= headerText.size()) {
        size_t end = headerText.find('\n', begin);
        if (end == std::string::npos) {
            end = headerText.size();
        }
        getHeader(headerText.substr(begin, end - begin));
        begin = end + 1;
    }
    // Body, headers and status are in place before DONE is announced, since handlers read them
    // from there on.
    _status = static_cast<uint16_t>(code);
    setReadyState(ReadyState::DONE);
    call(onload);
    // A handler that aborted or sent again has ended this transfer already.
    endTransfer(transfer);
}

void XMLHttpRequest::failTransfer(uint64_t transfer) {
    _status = 0;
    _statusText.clear();
    call(onerror);
    endTransfer(transfer);
}

bool XMLHttpRequest::takeBody(HttpResponse* response) {
    // The body is held once: bytes are taken over, text is made and the transfer's copy freed.
    std::vector<char>* body = response->getResponseData();
    std::unique_ptr<velamo::network::BodyBlock> block = response->takeResponseBlock();
    // Array buffer and document take the bytes as they are, in the vector or the block;
    // _responseText stays empty.
    if (_responseType != ResponseType::STRING && _responseType != ResponseType::JSON) {
        _responseData = std::move(*body);
        _responseBlock = std::move(block);
        return true;
    }
    const char* bytes = block ? block->data() : body->data();
    const size_t size = block ? block->size() : body->size();
    // Text longer than a script string can hold would read as undefined: an error instead.
    if (size > static_cast<size_t>(v8::String::kMaxLength) || (size > 0 && bytes == nullptr)) {
        return false;
    }
    // Running out of memory for the text is reported as a failed transfer, not thrown through the
    // network callback.
    try {
        _responseText.assign(bytes, size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A block is freed when `block` goes out of scope; the vector belongs to the response and is
    // emptied here.
    std::vector<char>().swap(*body);
    return true;
}

void XMLHttpRequest::getHeader(const std::string& line) {
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        if (!value.empty() && value[0] == ' ') {
            value.erase(0, 1);
        }
        // "Content-Type: text/html" is stored as "content-type" with "text/html". A repeated name
        // keeps its last value.
        _httpHeader[shim::header::lowerCase(line.substr(0, colon))] = value;
        return;
    }
    if (line.compare(0, 4, "HTTP") != 0) {
        return;
    }
    int major = 0;
    int minor = 0;
    int code = 0;
    char reason[64] = {};
    // "HTTP/1.1 404 Not Found" gives code 404 and reason "Not Found". The width 63 leaves room for
    // the terminating null in `reason`.
    std::sscanf(line.c_str(), "HTTP/%d.%d %d %63[^\n]", &major, &minor, &code, reason);
    _statusText = reason;
    // A status line may carry no reason, as in "HTTP/1.1 404"; the phrase is then looked up by
    // code.
    if (_statusText.empty()) {
        const std::string& phrase = velamo::network::httpStatusPhrase(code);
        if (phrase.empty()) {
            velamo::log("XMLHTTPRequest invalid response code %d", code);
        }
        _statusText = phrase;
    }
}

void XMLHttpRequest::abort() {
    // Does nothing before the first transfer. Later it also works on a finished one, and so brings
    // DONE back to UNSENT, which open requires.
    if (!_isLoadStart) {
        return;
    }
    const uint64_t transfer = _transfer;
    // Read before the handlers run, as they may change _owesEnd.
    const bool owesEnd = _owesEnd;
    // An aborted request has no time-out left to report, and its transfer no use.
    cancelTransfer();
    _isAborted = true;
    setReadyState(ReadyState::DONE);
    call(onabort);
    if (owesEnd) {
        endTransfer(transfer);
    } else {
        // The transfer's own end was reported earlier, so this onloadend comes without the
        // onTransferEnd hook.
        call(onloadend);
    }
    // Skipped when a handler has sent again. The return to UNSENT raises no onreadystatechange.
    if (transfer == _transfer) {
        _readyState = ReadyState::UNSENT;
    }
}

void XMLHttpRequest::setRequestHeader(const std::string& name, const std::string& value) {
    auto it = _requestHeader.find(name);
    if (it != _requestHeader.end()) {
        // Setting "Accept" to "a" and then "b" sends "a,b". open clears the map, so headers must
        // be set after it.
        it->second += "," + value;
    } else {
        _requestHeader.emplace(name, value);
    }
}

void XMLHttpRequest::setHttpRequestHeader() {
    std::vector<std::string> lines;
    lines.reserve(_requestHeader.size());
    for (const auto& entry : _requestHeader) {
        lines.push_back(entry.first + ": " + entry.second);
    }
    _httpRequest->setHeaders(lines);
}

std::string XMLHttpRequest::getAllResponseHeaders() const {
    std::string text;
    // Names come out in lower case, and in no particular order, as the map is unordered.
    for (const auto& entry : _httpHeader) {
        text += entry.first + ": " + entry.second + "\n";
    }
    return text;
}

std::string XMLHttpRequest::getResonpseHeader(const std::string& name) const {
    // Lower-cased like the stored keys, so the lookup ignores case. An absent header and an empty
    // one both give "".
    const auto it = _httpHeader.find(shim::header::lowerCase(name));
    return it == _httpHeader.end() ? std::string() : it->second;
}

std::string XMLHttpRequest::getMimeType() const {
    // An override wins over the response's Content-Type; with neither, the answer is "text".
    if (!_overrideMimeType.empty()) {
        return _overrideMimeType;
    }
    const std::string contentType = getResonpseHeader("Content-Type");
    return contentType.empty() ? "text" : contentType;
}

// 5000 ms give the transfer 7 s, so this object's own timer normally fires first and reports
// ontimeout.
void XMLHttpRequest::setTimeout(uint64_t milliseconds) {
    _timeoutInMilliseconds = milliseconds;
    // 0 is no time-out at all, for the transfer too.
    _httpRequest->setTimeout(milliseconds == 0 ? 0.0f : static_cast<float>(milliseconds) / 1000.0f + 2.0f);
}

uint64_t XMLHttpRequest::getTimeout() const {
    return static_cast<uint64_t>(_httpRequest->getTimeout() * 1000.0f);
}
