#pragma once

#include "base/RefPtr.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "shim/foundation/MainQueueFunction.h"

#include <memory>
#include <mutex>
#include <string>

namespace shim {
class TransferLoop;
}

namespace velamo {
namespace network {

class HttpAsynConnection;
class HttpCookie;

// The process-wide HTTP client. Two roads: `send` queues requests for one worker that carries them
// one at a time in order; `sendImmediate` carries each request at once, in parallel with the others.
// Both run the transfer over libcurl on the client's own threads (never one thread per request) and
// call the request's response callback on the main thread, inside Scheduler::update.
class HttpClient {
public:
    // Responses reach the engine scheduler attached at the time (none attached: dropped
    // without a call), as script work a VM restart drops.
    static HttpClient* getInstance();

    virtual ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Main thread. Null requests are ignored (send still starts its worker).
    void send(HttpRequest* request);
    void sendImmediate(HttpRequest* request);
    // Main thread: ends every transfer of `request` now (its socket closed); its response still
    // comes, as failed, to whatever callback the request then holds.
    void cancel(const HttpRequest* request);

    // Kept for callers of the process-wide setting; it is stored and reported but reaches no
    // transfer: a CA applies only to the request that carries it (HttpRequest::setSSLVerification).
    void setSSLVerification(const std::string& caFile);
    std::string getSSLVerification();

    std::string getCookieFilename();
    // No jar is installed in this system: cookies from responses are not kept.
    HttpCookie* getCookie() const { return _cookie; }

    // Starts the worker of `send` when it is not running; true.
    bool lazyInitThreadSemaphore();

private:
    explicit HttpClient(shim::MainQueueFunction mainQueue);

    // Transfer thread (or the canceller's): hands a finished response to the main thread.
    void handOver(RefPtr<HttpRequest> request, RefPtr<HttpResponse> response);
    // Main thread: the request's callback (read now, not when sent), then the references go.
    void dispatchResponseCallback(HttpResponse* response);
    shim::TransferLoop* immediateThread();
    // The job that carries `request` and hands its response over.
    std::unique_ptr<HttpAsynConnection> connectionFor(HttpRequest* request);

    const shim::MainQueueFunction _mainQueue;
    std::mutex _threadsMutex;
    std::unique_ptr<shim::TransferLoop> _worker;
    std::unique_ptr<shim::TransferLoop> _immediate;
    std::string _cookieFilename;
    std::mutex _cookieFileMutex;
    std::string _sslCaFilename;
    std::mutex _sslCaFileMutex;
    HttpCookie* _cookie = nullptr;
};

} // namespace network
} // namespace velamo
