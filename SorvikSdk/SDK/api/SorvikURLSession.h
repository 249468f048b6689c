#pragma once

#include "shim/foundation/MainQueueFunction.h"
#include "shim/transfer/TransferOutcome.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace shim {
class TransferLoop;
}

// The channel SDK's shared HTTP session: POSTs run in parallel on one transfer loop, with peer and
// host verification on for https, no redirect followed and a fresh connection each, never
// re-sent. Both SDKs use it.
class SorvikURLSession {
public:
    struct Request {
        std::string url;
        // Lines as they go on the wire; one holding CR, LF or NUL fails the transfer unsent.
        std::vector<std::string> headers;
        std::optional<std::string> body;
        long timeoutSeconds = 15;
    };
    // The largest reply body read; a longer one fails the transfer.
    static constexpr size_t kMaxReplyBytes = 1024 * 1024;

    struct Response {
        // libcurl's code and reason with the HTTP status; a failed transfer (no connection,
        // time-out, a body over kMaxReplyBytes, a refused header, ...) has a code other than CURLE_OK.
        shim::TransferOutcome outcome;
        std::string contentType;
        std::string body;

        bool completed() const { return outcome.transferred(); }
    };
    // Runs where the session's main-queue function puts it.
    using Completion = std::function<void(Response response)>;

    // Completions run on the main queue.
    static SorvikURLSession& shared();

    explicit SorvikURLSession(shim::MainQueueFunction mainQueue);
    // Transfers still queued or running complete as failed first.
    ~SorvikURLSession();
    SorvikURLSession(const SorvikURLSession&) = delete;
    SorvikURLSession& operator=(const SorvikURLSession&) = delete;

    // Any thread. Returns at once.
    void post(Request request, Completion completion);

private:
    class Transfer;

    const shim::MainQueueFunction _mainQueue;
    std::unique_ptr<shim::TransferLoop> _loop;
};
