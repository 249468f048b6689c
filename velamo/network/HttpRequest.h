#pragma once

#include "base/VLRef.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velamo {
namespace network {

class HttpClient;
class HttpResponse;

// Runs on the main thread when the response is ready; the response is valid during the call only.
using ccHttpRequestCallback = std::function<void(HttpClient* client, HttpResponse* response)>;

// One HTTP request for HttpClient. Filled by its caller on the main thread; the client takes a copy
// of what the transfer needs when it is sent, so a request may be refilled while an earlier transfer
// of it still runs.
class HttpRequest : public Ref {
public:
    enum class Type : int32_t { GET = 0, POST = 1, PUT = 2, HEAD = 3, DELETE = 4, UNKNOWN = 5 };

    HttpRequest();
    ~HttpRequest() override;

    void setRequestType(Type type) { _requestType = type; }
    Type getRequestType() const { return _requestType; }

    void setUrl(const std::string& url) { _url = url; }
    const char* getUrl() const { return _url.c_str(); }

    // Copies exactly `length` bytes as the body; 0 empties it. Sent only with POST and PUT.
    void setRequestData(const char* buffer, size_t length);
    // Null when the body is empty.
    const char* getRequestData() const;
    size_t getRequestDataSize() const;
    // The body shared without copying; null when empty.
    std::shared_ptr<const std::vector<char>> getRequestBody() const { return _requestData; }

    void setTag(const std::string& tag) { _tag = tag; }
    const char* getTag() const { return _tag.c_str(); }

    void setResponseCallback(const ccHttpRequestCallback& callback) { _callback = callback; }
    // Never null; test the callable for emptiness before calling it.
    const ccHttpRequestCallback* getResponseCallback() const { return &_callback; }

    // One "Name: value" line per header; the transfer splits each at its first colon.
    void setHeaders(const std::vector<std::string>& headers) { _headers = headers; }
    std::vector<std::string> getHeaders() const { return _headers; }

    // Seconds the connection may stay idle (and may take to connect); 0 means no limit.
    void setTimeout(float seconds) { _timeout = seconds; }
    float getTimeout() const { return _timeout; }

    // A CA certificate for this request alone, named as in the application bundle: "ca.pem" is the
    // DER resource "ca.der". When set, it is the only trust anchor of this request's TLS check; an
    // empty name uses the system's trusted roots. Peer and host verification are always on.
    void setSSLVerification(const std::string& caFile) { _caFile = caFile; }
    const std::string& getSSLVerification() const { return _caFile; }

    // A body of a megabyte or more then goes to the response's block instead of its byte vector,
    // for a caller that hands it on without copying it (HttpResponse::getResponseBlock).
    void setLargeBodyInBlock(bool value) { _largeBodyInBlock = value; }
    bool getLargeBodyInBlock() const { return _largeBodyInBlock; }

private:
    Type _requestType = Type::UNKNOWN;
    std::string _url;
    std::shared_ptr<const std::vector<char>> _requestData;
    std::string _tag;
    ccHttpRequestCallback _callback;
    std::vector<std::string> _headers;
    float _timeout = 10.0f;
    std::string _caFile;
    bool _largeBodyInBlock = false;
};

} // namespace network
} // namespace velamo
