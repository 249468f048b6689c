#pragma once

#include <curl/curl.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velamo {
namespace network {

class HttpAsynConnection;
class HttpRequest;
class HttpResponse;

// One thread carrying transfers over a libcurl multi handle (which also keeps connections alive
// between them). At most `maxActive` transfers run at once (0: no limit); the others wait in order.
class HttpTransferThread {
public:
    // Called on this thread with each finished response.
    using Finished = std::function<void(HttpResponse* response)>;

    HttpTransferThread(size_t maxActive, Finished finished);
    // Stops the thread; transfers still queued or running are finished as failed.
    ~HttpTransferThread();
    HttpTransferThread(const HttpTransferThread&) = delete;
    HttpTransferThread& operator=(const HttpTransferThread&) = delete;

    // libcurl's (and so OpenSSL's) process-wide set-up, once. Whoever owns transfer threads calls it
    // first, so the library's own exit clean-up runs only after those threads are gone.
    static void initLibrary();

    // Any thread.
    void add(std::unique_ptr<HttpAsynConnection> connection);
    // Any thread: the transfers of `request` end as failed (their sockets closed) without waiting
    // for the peer; those not started yet never start.
    void cancel(const HttpRequest* request);

private:
    struct MultiDeleter {
        void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
    };

    void run();
    void startWaiting();
    void cancelActive();
    // True when a transfer finished.
    bool collectFinished();
    void finish(std::unique_ptr<HttpAsynConnection> connection, CURLcode result);

    const size_t _maxActive;
    const Finished _finished;
    std::unique_ptr<CURLM, MultiDeleter> _multi;
    std::mutex _mutex;
    std::deque<std::unique_ptr<HttpAsynConnection>> _waiting;
    std::vector<const HttpRequest*> _cancelled;
    bool _stopping = false;
    // Touched by the thread only.
    std::map<CURL*, std::unique_ptr<HttpAsynConnection>> _active;
    std::thread _thread;
};

} // namespace network
} // namespace velamo
