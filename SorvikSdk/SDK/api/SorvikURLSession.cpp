#include "SorvikSdk/SDK/api/SorvikURLSession.h"

#include "shim/foundation/MainQueue.h"
#include "shim/transfer/TransferHandle.h"
#include "shim/transfer/TransferJob.h"
#include "shim/transfer/TransferLoop.h"

#include <curl/curl.h>

#include <utility>

// One POST of the session. Made on the caller's thread; the worker thread's from start() on.
class SorvikURLSession::Transfer : public shim::TransferJob {
public:
    Transfer(Request request, Completion completion, shim::MainQueueFunction mainQueue)
        : _request(std::move(request)),
          _completion(std::move(completion)),
          _mainQueue(std::move(mainQueue)),
          // The servers' answer is read as it comes: a redirect is a reply, not followed.
          _handle(shim::TransferDefaults().withoutRedirects().withBodyLimit(kMaxReplyBytes)) {}

    CURL* start() override {
        if (!_handle.open()) {
            _refusal = shim::TransferOutcome::failed(CURLE_FAILED_INIT, "cannot create a transfer");
            return nullptr;
        }
        if (!_handle.setHeaderLines(_request.headers, &_refusal)) {
            return nullptr;
        }
        if (!configure(_handle.get())) {
            _refusal = shim::TransferOutcome::failed(CURLE_FAILED_INIT, "request options refused");
            return nullptr;
        }
        return _handle.get();
    }

    void finish(End end, CURLcode result) override {
        Response response;
        response.outcome = end == End::Refused ? _refusal : _handle.outcome(result);
        char* type = nullptr;
        if (_handle.get() != nullptr && curl_easy_getinfo(_handle.get(), CURLINFO_CONTENT_TYPE, &type) == CURLE_OK &&
            type != nullptr) {
            response.contentType = type;
        }
        response.body = std::move(_received);
        _handle.close();
        _mainQueue([completion = std::move(_completion), response = std::move(response)] { completion(response); });
    }

private:
    bool configure(CURL* easy) {
        const std::string& body = _request.body ? *_request.body : std::string();
        // Each call is one request on a connection of its own: a kept-alive connection that the
        // server closes would make libcurl send the request again, a POST included.
        return curl_easy_setopt(easy, CURLOPT_URL, _request.url.c_str()) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_POST, 1L) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str()) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_TIMEOUT, _request.timeoutSeconds) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onData) == CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_WRITEDATA, this) == CURLE_OK;
    }

    // Worker thread. Returning less than given makes libcurl fail the transfer.
    static size_t onData(char* data, size_t size, size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        const size_t bytes = size * count;
        return transfer->_handle.accept(bytes, [&] {
            if (!transfer->_handle.bodyFits(transfer->_received.size(), bytes)) {
                return false;
            }
            transfer->_received.append(data, bytes);
            return true;
        });
    }

    Request _request;
    Completion _completion;
    const shim::MainQueueFunction _mainQueue;
    shim::TransferHandle _handle;
    shim::TransferOutcome _refusal;
    std::string _received;
};

SorvikURLSession& SorvikURLSession::shared() {
    static SorvikURLSession session([](std::function<void()> work) { shim::MainQueue::post(std::move(work)); });
    return session;
}

SorvikURLSession::SorvikURLSession(shim::MainQueueFunction mainQueue)
    : _mainQueue(std::move(mainQueue)), _loop(std::make_unique<shim::TransferLoop>(shim::TransferLoop::Options{})) {}

SorvikURLSession::~SorvikURLSession() = default;

void SorvikURLSession::post(Request request, Completion completion) {
    // A loop refused its thread fails its requests; the next request asks again.
    if (!_loop->started()) {
        _loop = std::make_unique<shim::TransferLoop>(shim::TransferLoop::Options{});
    }
    // Nothing cancels a POST: every transfer shares one tag.
    _loop->add(0, std::make_unique<Transfer>(std::move(request), std::move(completion), _mainQueue));
}
