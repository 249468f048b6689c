/*
 * Drives libcurl transfers on one thread. Callers queue connections and cancellations under _mutex
 * and wake the poll; each pass of run then applies cancellations, starts what the limit allows,
 * lets libcurl move data and collects results. _waiting, _cancelled and _stopping are shared and
 * need the lock, while _active belongs to the thread alone. A connection moves from _waiting to
 * _active, and its response goes to _finished however it ends.
 */
#include "network/HttpTransferThread.h"

#include "network/HttpAsynConnection-apple.h"
#include "network/HttpIdleTimeout.h"
#include "network/HttpResponse.h"

#include <algorithm>
#include <utility>

namespace velamo {
namespace network {

namespace {

// Longest sleep with nothing active; a wakeup from add, cancel or the destructor cuts it short.
constexpr int kPollMilliseconds = 1000;

} // namespace

HttpTransferThread::HttpTransferThread(size_t maxActive, Finished finished)
    : _maxActive(maxActive), _finished(std::move(finished)) {
    initLibrary();
    _multi.reset(curl_multi_init());
    // Started last, because run reads _multi as soon as it begins.
    _thread = std::thread([this] { run(); });
}

void HttpTransferThread::initLibrary() {
    // The function-local static makes concurrent first callers wait for a single set-up.
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)init;
}

HttpTransferThread::~HttpTransferThread() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    if (_multi) {
        curl_multi_wakeup(_multi.get());
    }
    // Joined before any member is destroyed: run still uses the queues, _finished and _multi while
    // it fails what is left.
    _thread.join();
}

void HttpTransferThread::add(std::unique_ptr<HttpAsynConnection> connection) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _waiting.push_back(std::move(connection));
    }
    if (_multi) {
        // A wakeup sent while the thread is not polling makes its next poll return at once, so a
        // connection added just before the sleep is not left waiting.
        curl_multi_wakeup(_multi.get());
    }
}

void HttpTransferThread::cancel(const HttpRequest* request) {
    std::deque<std::unique_ptr<HttpAsynConnection>> dropped;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Waiting ones are taken now: a later request at the same address must not match.
        auto kept = std::stable_partition(_waiting.begin(), _waiting.end(), [request](const auto& connection) {
            return connection->response()->getHttpRequest() != request;
        });
        std::move(kept, _waiting.end(), std::back_inserter(dropped));
        _waiting.erase(kept, _waiting.end());
        _cancelled.push_back(request);
    }
    // Finished on the calling thread and outside the lock, since a _finished that called add or
    // cancel would otherwise block on _mutex.
    for (auto& connection : dropped) {
        finish(std::move(connection), CURLE_ABORTED_BY_CALLBACK);
    }
    if (_multi) {
        curl_multi_wakeup(_multi.get());
    }
}

// Transfer thread.
void HttpTransferThread::run() {
    while (_multi) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_stopping) {
                break;
            }
        }
        // Cancelling before starting lets the places it frees be filled in the same pass.
        cancelActive();
        startWaiting();
        int running = 0;
        curl_multi_perform(_multi.get(), &running);
        // A finished transfer may free a place for a waiting one: start it before sleeping.
        if (!collectFinished()) {
            // Running transfers are driven often enough for their idle limits to end them on time.
            const int wait = _active.empty() ? kPollMilliseconds : int(HttpIdleTimeout::kCheckInterval.count());
            curl_multi_poll(_multi.get(), nullptr, 0, wait, nullptr);
        }
    }
    // Handles leave the multi handle before finish destroys their connections.
    for (auto& entry : _active) {
        curl_multi_remove_handle(_multi.get(), entry.first);
        finish(std::move(entry.second), CURLE_ABORTED_BY_CALLBACK);
    }
    _active.clear();
    std::deque<std::unique_ptr<HttpAsynConnection>> waiting;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        waiting.swap(_waiting);
    }
    for (auto& connection : waiting) {
        finish(std::move(connection), CURLE_ABORTED_BY_CALLBACK);
    }
}

// Transfer thread.
void HttpTransferThread::startWaiting() {
    // A limit of 1 carries requests strictly one after another; 0 empties the whole queue into
    // libcurl.
    while (_maxActive == 0 || _active.size() < _maxActive) {
        std::unique_ptr<HttpAsynConnection> connection;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_waiting.empty()) {
                return;
            }
            connection = std::move(_waiting.front());
            _waiting.pop_front();
        }
        // A connection that cannot start takes no place, so the loop goes on to the next one.
        if (!connection->startRequest()) {
            _finished(connection->response());
            continue;
        }
        CURL* handle = connection->handle();
        if (curl_multi_add_handle(_multi.get(), handle) != CURLM_OK) {
            finish(std::move(connection), CURLE_FAILED_INIT);
            continue;
        }
        _active.emplace(handle, std::move(connection));
    }
}

// Transfer thread.
void HttpTransferThread::cancelActive() {
    std::vector<const HttpRequest*> cancelled;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        cancelled.swap(_cancelled);
    }
    for (const HttpRequest* request : cancelled) {
        // The scan continues after a match because the same request may be in flight more than
        // once.
        for (auto it = _active.begin(); it != _active.end();) {
            if (it->second->response()->getHttpRequest() != request) {
                ++it;
                continue;
            }
            curl_multi_remove_handle(_multi.get(), it->first);
            std::unique_ptr<HttpAsynConnection> connection = std::move(it->second);
            it = _active.erase(it);
            finish(std::move(connection), CURLE_ABORTED_BY_CALLBACK);
        }
    }
}

// Transfer thread.
bool HttpTransferThread::collectFinished() {
    bool any = false;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(_multi.get(), &queued)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        // Both values are copied first: libcurl's message does not survive the removal of its
        // handle.
        CURL* handle = message->easy_handle;
        const CURLcode result = message->data.result;
        curl_multi_remove_handle(_multi.get(), handle);
        auto it = _active.find(handle);
        if (it == _active.end()) {
            continue;
        }
        std::unique_ptr<HttpAsynConnection> connection = std::move(it->second);
        _active.erase(it);
        finish(std::move(connection), result);
        any = true;
    }
    return any;
}

// Transfer thread.
void HttpTransferThread::finish(std::unique_ptr<HttpAsynConnection> connection, CURLcode result) {
    connection->finish(result);
    HttpResponse* response = connection->response();
    // The easy handle goes before the hand-off: nothing of this transfer outlives it.
    connection.reset();
    _finished(response);
}

} // namespace network
} // namespace velamo
