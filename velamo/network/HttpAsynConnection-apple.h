#pragma once

#include "base/RefPtr.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "shim/transfer/TransferHandle.h"
#include "shim/transfer/TransferJob.h"

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velamo {
namespace network {

// One transfer over a libcurl easy handle. Made on the main thread from a copy of the request's
// fields (the transfer never reads the request itself); started, driven and finished on one
// transfer loop's thread, where it writes only its own response, which it holds until the hand-off.
class HttpAsynConnection : public shim::TransferJob {
public:
    // Called with the finished response, and the connection's reference on it, on the loop's thread
    // (or a canceller's), after the easy handle is gone.
    using Finished = std::function<void(RefPtr<HttpResponse> response)>;

    // What one response may bring before the transfer fails. Every request gets the defaults;
    // tests lower them to reach a bound with a small reply.
    struct Limits {
        // Field lines in one head: far above what sites send, and the size browsers allow for a
        // head (256 KiB) holds only a few thousand realistic fields.
        static constexpr size_t kMaxFields = 2000;
        // Bytes a content-encoded body may decode to.
        static constexpr uint64_t kMaxDecodedBody = uint64_t(512) << 20;
        // Past this many decoded bytes, a body decoding to over kMaxRatio times the bytes received
        // is a bomb, not a document.
        static constexpr uint64_t kRatioFloor = uint64_t(64) << 20;
        static constexpr uint64_t kMaxRatio = 1000;

        size_t maxFields = kMaxFields;
        uint64_t maxDecodedBody = kMaxDecodedBody;
        uint64_t ratioFloor = kRatioFloor;
        uint64_t maxRatio = kMaxRatio;
    };

    HttpAsynConnection(const HttpRequest& request, RefPtr<HttpResponse> response, Finished finished);
    HttpAsynConnection(const HttpRequest& request, RefPtr<HttpResponse> response, Finished finished,
                       const Limits& limits);
    ~HttpAsynConnection() override;
    HttpAsynConnection(const HttpAsynConnection&) = delete;
    HttpAsynConnection& operator=(const HttpAsynConnection&) = delete;

    // Loop thread. The prepared handle; null when the request cannot go out at all (no method, no
    // usable CA, a header with a line break): the response is then already finished as failed.
    CURL* start() override;
    // The response's code, header text, body or failure text from the outcome, then the hand-off.
    void finish(End end, CURLcode result) override;

private:
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onData(char* data, size_t size, size_t count, void* self);
    // False (the transfer then fails) past the field bound.
    bool receiveHeaderLine(std::string line);
    bool receiveData(const char* data, size_t size);
    void prepareBody();
    void moveBodyToBlock();
    // Forgets what came of a body so far (a new head, a failure).
    void dropBody();
    bool isContentEncoded() const;
    bool decodedFits(uint64_t decoded);
    bool startRequest();
    void setMethodAndBody();
    bool setHeaders();
    bool setTrust();
    void readOutcome(CURLcode result);
    void fail(const std::string& text);

    HttpRequest::Type _type;
    std::string _url;
    std::vector<std::string> _headerLines;
    std::shared_ptr<const std::vector<char>> _body;
    float _timeout;
    std::string _caFile;
    bool _largeBodyInBlock;
    RefPtr<HttpResponse> _response;
    Finished _finished;
    Limits _limits;

    shim::TransferHandle _handle;
    std::string _caPem;
    // The head being received: each status line (1xx and redirects included) starts it afresh.
    int64_t _statusCode = -1;
    std::vector<std::pair<std::string, std::string>> _fields;
    // Each field's place in _fields by its lower-cased name, so a repeated name joins its first.
    std::unordered_map<std::string, size_t> _fieldIndex;
    size_t _fieldLines = 0;
    // Why this side failed the transfer (a bound passed); empty when it did not.
    std::string _refusal;
};

} // namespace network
} // namespace velamo
