#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The channel SDK's shared HTTP session: POSTs run in parallel on one worker thread over the
// libcurl multi interface, with peer and host verification on for https. Both SDKs use it.
class SorvikURLSession {
public:
    struct Request {
        std::string url;
        std::vector<std::string> headers;
        std::optional<std::string> body;
        long timeoutSeconds = 15;
    };
    // The largest reply body read; a longer one fails the transfer.
    static constexpr size_t kMaxReplyBytes = 1024 * 1024;

    struct Response {
        // False when the transfer failed (no connection, time-out, a body over kMaxReplyBytes, ...).
        bool completed = false;
        long status = 0;
        std::string contentType;
        std::string body;
    };
    // Runs on the session's worker thread.
    using Completion = std::function<void(Response response)>;

    static SorvikURLSession& shared();

    SorvikURLSession();
    ~SorvikURLSession();
    SorvikURLSession(const SorvikURLSession&) = delete;
    SorvikURLSession& operator=(const SorvikURLSession&) = delete;

    // Any thread. Returns at once.
    void post(Request request, Completion completion);

private:
    struct Transfer;
    void run();
    void startQueued();
    void finishDone();

    std::mutex _mutex;
    std::deque<std::unique_ptr<Transfer>> _queued;
    bool _stopping = false;
    void* _multi = nullptr;
    std::map<void*, std::unique_ptr<Transfer>> _running;
    std::thread _worker;
};
