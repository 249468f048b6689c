#include "network/HttpRequest.h"

namespace velamo {
namespace network {

HttpRequest::HttpRequest() = default;

HttpRequest::~HttpRequest() = default;

void HttpRequest::setRequestData(const char* buffer, size_t length) {
    // A new vector each time: a transfer still running keeps the body it was given.
    if (length == 0 || buffer == nullptr) {
        _requestData.reset();
        return;
    }
    _requestData = std::make_shared<const std::vector<char>>(buffer, buffer + length);
}

const char* HttpRequest::getRequestData() const { return _requestData ? _requestData->data() : nullptr; }

size_t HttpRequest::getRequestDataSize() const { return _requestData ? _requestData->size() : 0; }

} // namespace network
} // namespace velamo
