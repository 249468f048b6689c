/*
 * Ties a response to its request and replaces its error text, clearing the old text even for null.
 */
#include "network/HttpResponse.h"

namespace velamo {
namespace network {

HttpResponse::HttpResponse(HttpRequest* request) : _request(request) {}

HttpResponse::~HttpResponse() = default;

void HttpResponse::setErrorBuffer(const char* text) {
    _errorBuffer.clear();
    if (text != nullptr) {
        _errorBuffer = text;
    }
}

} // namespace network
} // namespace velamo
