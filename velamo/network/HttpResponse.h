#pragma once

#include "base/VLRef.h"
#include "base/RefPtr.h"
#include "network/BodyBlock.h"
#include "network/HttpRequest.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velamo {
namespace network {

// The result of one HttpRequest. Created by the client on the main thread, filled by the transfer
// thread, read by the request's callback on the main thread. Holds one reference on its request.
class HttpResponse : public Ref {
public:
    explicit HttpResponse(HttpRequest* request);
    ~HttpResponse() override;

    HttpRequest* getHttpRequest() const { return _request.get(); }

    // True when the exchange completed, whatever the HTTP status.
    void setSucceed(bool value) { _succeed = value; }
    bool isSucceed() const { return _succeed; }

    // The body of the final response, decoded from its content encoding.
    std::vector<char>* getResponseData() { return &_responseData; }
    // A large body, when the request asked for one in a block; the byte vector is then empty.
    BodyBlock* getResponseBlock() const { return _responseBlock.get(); }
    void setResponseBlock(std::unique_ptr<BodyBlock> block) { _responseBlock = std::move(block); }
    std::unique_ptr<BodyBlock> takeResponseBlock() { return std::move(_responseBlock); }
    // "HTTP/1.1 <code> <phrase>" and one "Name: value" line per field, joined by "\n", no final newline.
    std::vector<char>* getResponseHeader() { return &_responseHeader; }

    // -1 until a status arrives.
    void setResponseCode(int64_t value) { _responseCode = value; }
    int64_t getResponseCode() const { return _responseCode; }

    // Null leaves the text empty.
    void setErrorBuffer(const char* text);
    const char* getErrorBuffer() const { return _errorBuffer.c_str(); }

private:
    RefPtr<HttpRequest> _request;
    bool _succeed = false;
    std::vector<char> _responseData;
    std::unique_ptr<BodyBlock> _responseBlock;
    std::vector<char> _responseHeader;
    int64_t _responseCode = -1;
    std::string _errorBuffer;
};

} // namespace network
} // namespace velamo
