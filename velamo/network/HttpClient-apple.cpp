#include "network/HttpClient.h"

#include "base/VLLog.h"
#include "base/EngineScheduler.h"
#include "base/RefPtr.h"
#include "network/HttpAsynConnection-apple.h"
#include "shim/transfer/TransferLoop.h"

#include <cstdint>
#include <utility>

namespace velamo {
namespace network {

namespace {

// A request's jobs are found again by its address.
uint64_t tagOf(const HttpRequest* request) { return reinterpret_cast<uintptr_t>(request); }

// Connections of the parallel road, as a browser bounds them: a script that sends thousands of
// requests at once queues them instead of using up the process's file descriptors.
constexpr long kMaxConnectionsPerHost = 6;
constexpr long kMaxConnections = 64;

} // namespace

HttpClient* HttpClient::getInstance() {
    static std::unique_ptr<HttpClient> instance(
        new HttpClient(EngineScheduler::mainQueue(Scheduler::PostedWork::BoundToVM)));
    return instance.get();
}

HttpClient::HttpClient(shim::MainQueueFunction mainQueue) : _mainQueue(std::move(mainQueue)) {
    log("In the constructor of HttpClient!");
    // What the threads use while the client is destroyed at exit (the library, the scheduler
    // registry) must be made before the client.
    shim::TransferLoop::initLibrary();
    EngineScheduler::get();
}

HttpClient::~HttpClient() {
    // The threads finish what they carry before the rest of the client goes.
    _immediate.reset();
    _worker.reset();
}

bool HttpClient::lazyInitThreadSemaphore() {
    std::lock_guard<std::mutex> lock(_threadsMutex);
    // A loop refused its thread ends its requests as failed; the next request asks again.
    if (!_worker || !_worker->started()) {
        shim::TransferLoop::Options oneAtATime;
        oneAtATime.maxActive = 1;
        _worker = std::make_unique<shim::TransferLoop>(oneAtATime);
    }
    return true;
}

shim::TransferLoop* HttpClient::immediateThread() {
    std::lock_guard<std::mutex> lock(_threadsMutex);
    if (!_immediate || !_immediate->started()) {
        shim::TransferLoop::Options parallel;
        parallel.maxHostConnections = kMaxConnectionsPerHost;
        parallel.maxConnections = kMaxConnections;
        _immediate = std::make_unique<shim::TransferLoop>(parallel);
    }
    return _immediate.get();
}

std::unique_ptr<HttpAsynConnection> HttpClient::connectionFor(HttpRequest* request) {
    // The client's reference on the accepted request rides with the job until the hand-off.
    RefPtr<HttpRequest> accepted(request);
    return std::make_unique<HttpAsynConnection>(*request, makeRef<HttpResponse>(request),
                                                [this, accepted](RefPtr<HttpResponse> response) {
                                                    handOver(accepted, std::move(response));
                                                });
}

void HttpClient::send(HttpRequest* request) {
    lazyInitThreadSemaphore();
    if (request == nullptr) {
        return;
    }
    _worker->add(tagOf(request), connectionFor(request));
}

void HttpClient::sendImmediate(HttpRequest* request) {
    if (request == nullptr) {
        return;
    }
    immediateThread()->add(tagOf(request), connectionFor(request));
}

void HttpClient::cancel(const HttpRequest* request) {
    std::lock_guard<std::mutex> lock(_threadsMutex);
    for (shim::TransferLoop* loop : {_worker.get(), _immediate.get()}) {
        if (loop != nullptr && request != nullptr) {
            loop->cancel(tagOf(request));
        }
    }
}

// Transfer thread, or the thread that cancelled a request still waiting.
void HttpClient::handOver(RefPtr<HttpRequest> request, RefPtr<HttpResponse> response) {
    // The client's two references of the accepted request (on the request and on its response)
    // go wherever the hand-off ends: after the callback, or when the posted call is dropped.
    _mainQueue([this, request, response]() { dispatchResponseCallback(response.get()); });
}

void HttpClient::dispatchResponseCallback(HttpResponse* response) {
    HttpRequest* request = response->getHttpRequest();
    const ccHttpRequestCallback* callback = request != nullptr ? request->getResponseCallback() : nullptr;
    if (callback != nullptr && *callback) {
        // A copy: the callback may replace the request's own while it runs.
        const ccHttpRequestCallback call = *callback;
        call(this, response);
    }
}

void HttpClient::setSSLVerification(const std::string& caFile) {
    std::lock_guard<std::mutex> lock(_sslCaFileMutex);
    _sslCaFilename = caFile;
}

std::string HttpClient::getSSLVerification() {
    std::lock_guard<std::mutex> lock(_sslCaFileMutex);
    return _sslCaFilename;
}

std::string HttpClient::getCookieFilename() {
    std::lock_guard<std::mutex> lock(_cookieFileMutex);
    return _cookieFilename;
}

} // namespace network
} // namespace velamo
