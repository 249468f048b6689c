#include "network/HttpAsynConnection-apple.h"

#include "network/HttpResponse.h"
#include "network/HttpStatusPhrase.h"
#include "network/HugePages.h"
#include "shim/foundation/Bundle.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <strings.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>

namespace velamo {
namespace network {

namespace {

constexpr long kMaxRedirects = 20;
// A peer's Content-Length only guides the first allocation; bodies beyond it still grow.
constexpr curl_off_t kMaxPreallocation = curl_off_t(1) << 30;

const char* methodText(HttpRequest::Type type) {
    switch (type) {
    case HttpRequest::Type::GET: return "GET";
    case HttpRequest::Type::POST: return "POST";
    case HttpRequest::Type::PUT: return "PUT";
    case HttpRequest::Type::HEAD: return "HEAD";
    case HttpRequest::Type::DELETE: return "DELETE";
    default: return nullptr;
    }
}

// The bundle resource a CA name stands for: its extension gives way to "der" ("ca.pem" -> "ca.der").
std::string caResourcePath(const std::string& caFile) {
    const size_t dot = caFile.rfind('.');
    const std::string stem = dot == std::string::npos ? caFile : caFile.substr(0, dot);
    return shim::Bundle::mainBundle().pathForResource(stem + ".der", "");
}

// One DER certificate as PEM text; empty when the bytes are no certificate.
std::string derToPem(const std::string& der) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())),
                                                     X509_free);
    if (!cert || bytes != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
        return "";
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || PEM_write_bio_X509(bio.get(), cert.get()) != 1) {
        return "";
    }
    char* text = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &text);
    return length > 0 ? std::string(text, static_cast<size_t>(length)) : "";
}

std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return "";
    }
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

void append(std::vector<char>* to, const std::string& text) { to->insert(to->end(), text.begin(), text.end()); }

// A request's time-out in seconds as an idle limit; none for 0 or a value that is no duration.
std::chrono::milliseconds idleLimit(float seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        return std::chrono::milliseconds(0);
    }
    const double bounded = std::min<double>(seconds, 24.0 * 3600);
    return std::chrono::milliseconds(static_cast<int64_t>(std::ceil(bounded * 1000)));
}

} // namespace

HttpAsynConnection::HttpAsynConnection(const HttpRequest& request, HttpResponse* response)
    : _type(request.getRequestType()),
      _url(request.getUrl()),
      _headerLines(request.getHeaders()),
      _body(request.getRequestBody()),
      _timeout(request.getTimeout()),
      _caFile(request.getSSLVerification()),
      _response(response),
      _idle(idleLimit(_timeout)) {}

HttpAsynConnection::~HttpAsynConnection() = default;

void HttpAsynConnection::fail(const std::string& text) {
    _response->setResponseCode(-1);
    _response->setSucceed(false);
    _response->setErrorBuffer(text.substr(0, CURL_ERROR_SIZE - 1).c_str());
    std::vector<char>().swap(*_response->getResponseData());
}

bool HttpAsynConnection::startRequest() {
    _response->setResponseCode(-1);
    if (methodText(_type) == nullptr) {
        // Nobody gave the request a method: nothing goes on the wire.
        fail("");
        return false;
    }
    _curl.reset(curl_easy_init());
    if (!_curl) {
        fail("client object is invalid");
        return false;
    }
    CURL* curl = _curl.get();
    curl_easy_setopt(curl, CURLOPT_URL, _url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, _errorBuffer);
    // Scripts name the URL: only the web's two schemes, never file:// or the like, also on redirects.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpAsynConnection::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpAsynConnection::onData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    // The time-out bounds connecting and every idle stretch, not the whole exchange.
    _idle.install(curl);
    if (!setMethodAndBody() || !setHeaders() || !setTrust()) {
        return false;
    }
    return true;
}

bool HttpAsynConnection::setMethodAndBody() {
    CURL* curl = _curl.get();
    const bool withBody = (_type == HttpRequest::Type::POST || _type == HttpRequest::Type::PUT);
    if (withBody) {
        const char* data = _body ? _body->data() : "";
        const curl_off_t size = _body ? static_cast<curl_off_t>(_body->size()) : 0;
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, size);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data);
    }
    if (_type == HttpRequest::Type::PUT || _type == HttpRequest::Type::DELETE) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, methodText(_type));
    } else if (_type == HttpRequest::Type::HEAD) {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    }
    return true;
}

bool HttpAsynConnection::setHeaders() {
    for (const std::string& line : _headerLines) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) {
            continue;
        }
        const std::string name = line.substr(0, colon);
        const std::string value = line.substr(colon + 1);
        // libcurl drops "Name:" with nothing after it; "Name;" sends the field empty.
        const std::string entry = trimmed(value).empty() ? name + ";" : name + ":" + value;
        curl_slist* grown = curl_slist_append(_headerList.get(), entry.c_str());
        if (grown == nullptr) {
            fail("out of memory");
            return false;
        }
        _headerList.release();
        _headerList.reset(grown);
    }
    if (_headerList) {
        curl_easy_setopt(_curl.get(), CURLOPT_HTTPHEADER, _headerList.get());
    }
    return true;
}

bool HttpAsynConnection::setTrust() {
    CURL* curl = _curl.get();
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (_caFile.empty()) {
        return true;
    }
    const std::string path = caResourcePath(_caFile);
    std::ifstream in(path, std::ios::binary);
    const std::string der = path.empty() || !in ? "" : std::string(std::istreambuf_iterator<char>(in), {});
    _caPem = derToPem(der);
    if (_caPem.empty()) {
        fail("The certificate for this server is invalid: no CA certificate " + _caFile);
        return false;
    }
    // The given certificate alone is trusted: no system bundle, no system directory.
    curl_blob blob{_caPem.data(), _caPem.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    return true;
}

size_t HttpAsynConnection::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* connection = static_cast<HttpAsynConnection*>(self);
    connection->_idle.noteActivity();
    try {
        connection->receiveHeaderLine(std::string(data, size * count));
    } catch (const std::bad_alloc&) {
        connection->_outOfMemory = true;
        return 0;
    }
    return size * count;
}

void HttpAsynConnection::receiveHeaderLine(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    if (line.compare(0, 5, "HTTP/") == 0) {
        // A new head (100 Continue, a redirect, the final answer): what came before is discarded.
        const size_t blank = line.find(' ');
        _statusCode = blank == std::string::npos ? 0 : std::strtoll(line.c_str() + blank + 1, nullptr, 10);
        _fields.clear();
        std::vector<char>().swap(*_response->getResponseData());
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) {
        return;
    }
    const std::string name = line.substr(0, colon);
    const std::string value = trimmed(line.substr(colon + 1));
    for (auto& field : _fields) {
        if (strcasecmp(field.first.c_str(), name.c_str()) == 0) {
            field.second += ", " + value;
            return;
        }
    }
    _fields.emplace_back(name, value);
}

size_t HttpAsynConnection::onData(char* data, size_t size, size_t count, void* self) {
    auto* connection = static_cast<HttpAsynConnection*>(self);
    std::vector<char>* body = connection->_response->getResponseData();
    try {
        if (body->empty()) {
            curl_off_t length = -1;
            curl_easy_getinfo(connection->_curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (length > 0) {
                body->reserve(static_cast<size_t>(std::min(length, kMaxPreallocation)));
                adviseHugePages(body->data(), body->capacity());
            }
        }
        body->insert(body->end(), data, data + size * count);
    } catch (const std::bad_alloc&) {
        connection->_outOfMemory = true;
        return 0;
    }
    return size * count;
}

void HttpAsynConnection::finish(CURLcode result) {
    if (result != CURLE_OK && _idle.expired()) {
        fail("Operation timed out: nothing received for " + std::to_string(_idle.limit().count()) + " ms");
        return;
    }
    if (result != CURLE_OK) {
        fail(_outOfMemory ? "out of memory" : (_errorBuffer[0] != '\0' ? _errorBuffer : curl_easy_strerror(result)));
        return;
    }
    long code = 0;
    curl_easy_getinfo(_curl.get(), CURLINFO_RESPONSE_CODE, &code);
    _response->setResponseCode(code);
    const std::string& phrase = code == 200 ? std::string("OK") : httpStatusPhrase(code);
    std::vector<char>* header = _response->getResponseHeader();
    append(header, "HTTP/1.1 " + std::to_string(code) + " " + phrase);
    for (const auto& field : _fields) {
        append(header, "\n" + field.first + ": " + field.second);
    }
    _response->setSucceed(true);
}

} // namespace network
} // namespace velamo
