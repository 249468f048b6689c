#include "network/HttpAsynConnection-apple.h"

#include "network/HttpResponse.h"
#include "network/HttpStatusPhrase.h"
#include "network/HugePages.h"
#include "shim/transfer/BundledCertificate.h"
#include "shim/transfer/HeaderText.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace velamo {
namespace network {

namespace {

// A peer's Content-Length only guides the first allocation; bodies beyond it still grow.
constexpr curl_off_t kMaxPreallocation = curl_off_t(1) << 30;
// From this size on, a body the request wants in a block goes there.
constexpr size_t kBlockThreshold = size_t(1) << 20;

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

HttpAsynConnection::HttpAsynConnection(const HttpRequest& request, RefPtr<HttpResponse> response, Finished finished)
    : HttpAsynConnection(request, std::move(response), std::move(finished), Limits()) {}

HttpAsynConnection::HttpAsynConnection(const HttpRequest& request, RefPtr<HttpResponse> response, Finished finished,
                                       const Limits& limits)
    : _type(request.getRequestType()),
      _url(request.getUrl()),
      _headerLines(request.getHeaders()),
      _body(request.getRequestBody()),
      _timeout(request.getTimeout()),
      _caFile(request.getSSLVerification()),
      _largeBodyInBlock(request.getLargeBodyInBlock()),
      _response(std::move(response)),
      _finished(std::move(finished)),
      _limits(limits),
      // The time-out bounds connecting and every idle stretch, not the whole exchange.
      _handle(shim::TransferDefaults().withIdleLimit(idleLimit(_timeout))) {}

HttpAsynConnection::~HttpAsynConnection() = default;

void HttpAsynConnection::fail(const std::string& text) {
    _response->setResponseCode(-1);
    _response->setSucceed(false);
    _response->setErrorBuffer(text.substr(0, CURL_ERROR_SIZE - 1).c_str());
    dropBody();
}

void HttpAsynConnection::dropBody() {
    std::vector<char>().swap(*_response->getResponseData());
    _response->setResponseBlock(nullptr);
}

CURL* HttpAsynConnection::start() { return startRequest() ? _handle.get() : nullptr; }

bool HttpAsynConnection::startRequest() {
    _response->setResponseCode(-1);
    if (methodText(_type) == nullptr) {
        // Nobody gave the request a method: nothing goes on the wire.
        fail("");
        return false;
    }
    if (!_handle.open()) {
        fail("client object is invalid");
        return false;
    }
    CURL* curl = _handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, _url.c_str());
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpAsynConnection::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpAsynConnection::onData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    setMethodAndBody();
    return setHeaders() && setTrust();
}

void HttpAsynConnection::setMethodAndBody() {
    CURL* curl = _handle.get();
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
}

bool HttpAsynConnection::setHeaders() {
    std::vector<std::string> entries;
    for (const std::string& line : _headerLines) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) {
            continue;
        }
        const std::string name = line.substr(0, colon);
        const std::string value = line.substr(colon + 1);
        // libcurl drops "Name:" with nothing after it; "Name;" sends the field empty.
        entries.push_back(shim::header::trimmed(value).empty() && shim::header::isSafeLine(value) ? name + ";"
                                                                                                : name + ":" + value);
    }
    shim::TransferOutcome refused;
    if (!_handle.setHeaderLines(entries, &refused)) {
        fail(refused.errorText);
        return false;
    }
    return true;
}

bool HttpAsynConnection::setTrust() {
    if (_caFile.empty()) {
        return true;
    }
    CURL* curl = _handle.get();
    _caPem = derToPem(shim::bundledCertificate(_caFile));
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
    return connection->_handle.accept(size * count, [&] {
        return connection->receiveHeaderLine(std::string(data, size * count));
    });
}

// Loop thread.
bool HttpAsynConnection::receiveHeaderLine(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    if (line.compare(0, 5, "HTTP/") == 0) {
        // A new head (100 Continue, a redirect, the final answer): what came before is discarded.
        const size_t blank = line.find(' ');
        _statusCode = blank == std::string::npos ? 0 : std::strtoll(line.c_str() + blank + 1, nullptr, 10);
        _fields.clear();
        _fieldIndex.clear();
        _fieldLines = 0;
        dropBody();
        return true;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) {
        return true;
    }
    if (++_fieldLines > _limits.maxFields) {
        _refusal = "reply head over " + std::to_string(_limits.maxFields) + " fields";
        return false;
    }
    std::string name = line.substr(0, colon);
    std::string value = shim::header::trimmed(line.substr(colon + 1));
    // A repeated name joins its first field, which keeps its place and spelling.
    const auto placed = _fieldIndex.emplace(shim::header::lowerCase(name), _fields.size());
    if (!placed.second) {
        _fields[placed.first->second].second += ", " + value;
        return true;
    }
    _fields.emplace_back(std::move(name), std::move(value));
    return true;
}

size_t HttpAsynConnection::onData(char* data, size_t size, size_t count, void* self) {
    auto* connection = static_cast<HttpAsynConnection*>(self);
    return connection->_handle.accept(size * count, [&] { return connection->receiveData(data, size * count); });
}

// Loop thread.
bool HttpAsynConnection::receiveData(const char* data, size_t size) {
    std::vector<char>* body = _response->getResponseData();
    const size_t held = _response->getResponseBlock() ? _response->getResponseBlock()->size() : body->size();
    if (isContentEncoded() && !decodedFits(uint64_t(held) + size)) {
        return false;
    }
    if (held == 0) {
        prepareBody();
    }
    if (_largeBodyInBlock && !_response->getResponseBlock() && body->size() + size >= kBlockThreshold) {
        moveBodyToBlock();
    }
    if (BodyBlock* block = _response->getResponseBlock()) {
        if (!block->append(data, size)) {
            _refusal = "no memory for a reply body of over " + std::to_string(block->size()) + " bytes";
            return false;
        }
        return true;
    }
    body->insert(body->end(), data, data + size);
    return true;
}

// Loop thread: the block for a large announced length when the request wants one, else room in the vector.
void HttpAsynConnection::prepareBody() {
    curl_off_t length = -1;
    curl_easy_getinfo(_handle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length <= 0) {
        return;
    }
    const size_t room = static_cast<size_t>(std::min(length, kMaxPreallocation));
    if (_largeBodyInBlock && room >= kBlockThreshold) {
        _response->setResponseBlock(BodyBlock::create());
        if (_response->getResponseBlock()) {
            return;
        }
    }
    std::vector<char>* body = _response->getResponseData();
    body->reserve(room);
    adviseHugePages(body->data(), body->capacity());
}

// Loop thread: a body of unannounced length that has grown large; without a block it stays put.
void HttpAsynConnection::moveBodyToBlock() {
    std::vector<char>* body = _response->getResponseData();
    std::unique_ptr<BodyBlock> block = BodyBlock::create();
    if (block && block->append(body->data(), body->size())) {
        std::vector<char>().swap(*body);
        _response->setResponseBlock(std::move(block));
    }
}

bool HttpAsynConnection::isContentEncoded() const {
    const auto found = _fieldIndex.find("content-encoding");
    if (found == _fieldIndex.end()) {
        return false;
    }
    const std::string coding = shim::header::lowerCase(_fields[found->second].second);
    return !coding.empty() && coding != "identity";
}

bool HttpAsynConnection::decodedFits(uint64_t decoded) {
    // libcurl counts body bytes as they come off the wire, before decoding: decoded over that count
    // is the ratio so far, judged only past the floor so small documents that compress well pass.
    curl_off_t received = 0;
    curl_easy_getinfo(_handle.get(), CURLINFO_SIZE_DOWNLOAD_T, &received);
    const uint64_t encoded = received > 0 ? uint64_t(received) : 1;
    if (decoded > _limits.maxDecodedBody) {
        _refusal = "decoded reply body over " + std::to_string(_limits.maxDecodedBody) + " bytes";
        return false;
    }
    if (decoded > _limits.ratioFloor && decoded / encoded > _limits.maxRatio) {
        _refusal = "reply body decodes to over " + std::to_string(_limits.maxRatio) + " times its size";
        return false;
    }
    return true;
}

void HttpAsynConnection::finish(End end, CURLcode result) {
    // A refused request's response was failed when it was refused.
    if (end != End::Refused) {
        readOutcome(result);
    }
    if (BodyBlock* block = _response->getResponseBlock()) {
        block->seal();
    }
    // The easy handle goes before the hand-off: nothing of this transfer outlives it.
    _handle.close();
    _finished(std::move(_response));
}

void HttpAsynConnection::readOutcome(CURLcode result) {
    const shim::TransferOutcome outcome = _handle.outcome(result);
    if (!outcome.transferred()) {
        fail(_refusal.empty() ? outcome.errorText : _refusal);
        return;
    }
    const long code = outcome.httpStatus;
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
