#pragma once

#include "network/HttpIdleTimeout.h"
#include "network/HttpRequest.h"

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velamo {
namespace network {

class HttpResponse;

// One transfer over a libcurl easy handle. Made on the main thread from a copy of the request's
// fields (the transfer never reads the request itself); started, driven and finished on one
// transfer thread, where it writes only its own response. Holds no reference: the client does.
class HttpAsynConnection {
public:
    HttpAsynConnection(const HttpRequest& request, HttpResponse* response);
    ~HttpAsynConnection();
    HttpAsynConnection(const HttpAsynConnection&) = delete;
    HttpAsynConnection& operator=(const HttpAsynConnection&) = delete;

    // Transfer thread. Prepares the handle; false when the request cannot go out at all (no method,
    // no usable CA): the response is then already finished as failed.
    bool startRequest();
    CURL* handle() const { return _curl.get(); }
    // Transfer thread: the response's code, header text, body or failure text from the outcome.
    void finish(CURLcode result);
    HttpResponse* response() const { return _response; }

private:
    struct CurlDeleter {
        void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    };
    struct SlistDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };

    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onData(char* data, size_t size, size_t count, void* self);
    void receiveHeaderLine(std::string line);
    bool setMethodAndBody();
    bool setHeaders();
    bool setTrust();
    void fail(const std::string& text);

    HttpRequest::Type _type;
    std::string _url;
    std::vector<std::string> _headerLines;
    std::shared_ptr<const std::vector<char>> _body;
    float _timeout;
    std::string _caFile;
    HttpResponse* _response;

    std::unique_ptr<CURL, CurlDeleter> _curl;
    std::unique_ptr<curl_slist, SlistDeleter> _headerList;
    std::string _caPem;
    char _errorBuffer[CURL_ERROR_SIZE] = {};
    // The head being received: each status line (1xx and redirects included) starts it afresh.
    int64_t _statusCode = -1;
    std::vector<std::pair<std::string, std::string>> _fields;
    bool _outOfMemory = false;
    HttpIdleTimeout _idle;
};

} // namespace network
} // namespace velamo
