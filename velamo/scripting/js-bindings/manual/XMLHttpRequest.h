#pragma once

#include "base/VLData.h"
#include "base/PatienceTimer.h"
#include "base/VLRef.h"
#include "base/RefPtr.h"
#include "network/BodyBlock.h"
#include "network/HttpRequest.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace velamo {
namespace network {
class HttpClient;
class HttpResponse;
} // namespace network
} // namespace velamo

// The native object behind the script class XMLHttpRequest: ready state, flags, headers, body, the
// time-out timer and the response, reported through seven event callbacks. Main thread only.
class XMLHttpRequest : public velamo::Ref {
public:
    enum class ReadyState : uint8_t { UNSENT = 0, OPENED = 1, HEADERS_RECEIVED = 2, LOADING = 3, DONE = 4 };
    enum class ResponseType : uint8_t { STRING = 0, ARRAY_BUFFER = 1, DOCUMENT = 3, JSON = 4 };

    std::function<void()> onloadstart;
    std::function<void()> onload;
    std::function<void()> onloadend;
    std::function<void()> onreadystatechange;
    std::function<void()> onabort;
    std::function<void()> onerror;
    std::function<void()> ontimeout;
    // Once as a transfer starts (before its onloadstart) and once after its one onloadend: the
    // binding keeps the script object alive in between.
    std::function<void()> onTransferStart;
    std::function<void()> onTransferEnd;

    XMLHttpRequest();
    ~XMLHttpRequest() override;

    // Accepted in UNSENT only, for GET, POST, PUT, HEAD and DELETE (all lower or all upper case).
    bool open(const std::string& method, const std::string& url);
    void send();
    void sendString(const std::string& body);
    void sendBinary(const velamo::Data& body);
    void abort();

    void setRequestHeader(const std::string& name, const std::string& value);
    std::string getAllResponseHeaders() const;
    std::string getResonpseHeader(const std::string& name) const;
    void overrideMimeType(const std::string& mimeType) { _overrideMimeType = mimeType; }
    std::string getMimeType() const;

    // Milliseconds; 0 means no time-out at all. It fires when either the program's clock or the
    // wall clock has run that long since the send (a stalled frame loop drops time, the wall clock
    // does not), and cancels the transfer. The transfer's own idle limit is 2 s longer.
    void setTimeout(uint64_t milliseconds);
    uint64_t getTimeout() const;

    ReadyState getReadyState() const { return _readyState; }
    uint16_t getStatus() const { return _status; }
    const std::string& getStatusText() const { return _statusText; }
    const std::string& getResponseText() const { return _responseText; }
    // The body for the response types array buffer and document, taken over from the transfer: a
    // large one in a block (null otherwise), a small one in the byte vector.
    const std::vector<char>& getResponseData() const { return _responseData; }
    const velamo::network::BodyBlock* getResponseBlock() const { return _responseBlock.get(); }
    ResponseType getResponseType() const { return _responseType; }
    void setResponseType(ResponseType type) { _responseType = type; }

private:
    void setReadyState(ReadyState state);
    void sendRequest();
    void setHttpRequestData(const char* data, size_t length);
    void setHttpRequestHeader();
    // Main thread: the transfer ends as a network error (status 0, onerror, onloadend).
    void failTransfer(uint64_t transfer);
    // Takes the response's body as the response type asks; false when it cannot be delivered.
    bool takeBody(velamo::network::HttpResponse* response);
    void getHeader(const std::string& line);
    void onResponse(velamo::network::HttpClient* client, velamo::network::HttpResponse* response);
    // Each frame while a time-out runs: the program's clock advanced by `dt` seconds.
    void checkTimeout(float dt);
    void onTimeout();
    // Stops the transfer on the network (its socket closes); no answer of it reaches this object.
    void cancelTransfer();
    // Reports the end of transfer `transfer` (onloadend, then the end hook) unless it was reported.
    void endTransfer(uint64_t transfer);
    // A request of its own for the next transfer, so an earlier one still running cannot answer it.
    void renewRequest();
    static void call(const std::function<void()>& callback);

    std::unordered_map<std::string, std::string> _httpHeader;
    std::unordered_map<std::string, std::string> _requestHeader;
    std::string _url;
    std::string _method;
    std::string _responseText;
    std::string _statusText;
    std::string _overrideMimeType;
    std::vector<char> _responseData;
    std::unique_ptr<velamo::network::BodyBlock> _responseBlock;
    velamo::RefPtr<velamo::network::HttpRequest> _httpRequest;
    uint64_t _timeoutInMilliseconds = 0;
    // From the send, on the program's clock (what --virtual-clock sets) and on the steady clock.
    velamo::PatienceTimer _timeoutDue;
    // Counts transfers; the current one owes its onloadend while _owesEnd is set.
    uint64_t _transfer = 0;
    uint16_t _status = 0;
    ResponseType _responseType = ResponseType::STRING;
    ReadyState _readyState = ReadyState::UNSENT;
    bool _isAborted = false;
    bool _isLoadStart = false;
    bool _isSending = false;
    bool _owesEnd = false;
};
