#pragma once

#include "shim/foundation/Thread.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct lws;
struct lws_context;
struct lws_vhost;

namespace shim {

struct WebSocketLink;

// The one libwebsockets context and its service thread, shared by every client connection and
// kept while one exists. Other threads hand work over through a queue and lws_cancel_service.
class WebSocketService {
public:
    // The running service, started when none runs.
    static std::shared_ptr<WebSocketService> shared();
    // Stops and joins the service thread; connections still open are dropped.
    ~WebSocketService();
    WebSocketService(const WebSocketService&) = delete;
    WebSocketService& operator=(const WebSocketService&) = delete;

    // Any thread: the service thread looks at the link's requests (open, send, close) soon.
    void wake(const std::shared_ptr<WebSocketLink>& link);

    // Service thread: the libwebsockets callback.
    int onEvent(lws* wsi, int reason, void* in, size_t len);
    // Service thread: fails the connection whose callback threw; what the callback returns.
    int abandon(lws* wsi) noexcept;

    // Bounds on what one connection may have handed to the main thread and not yet delivered
    // there; past either, its socket is not read until the main thread has drained it to half.
    static constexpr size_t kMaxUndeliveredBytes = 8 * 1024 * 1024;
    static constexpr size_t kMaxUndeliveredMessages = 10000;
    // Any thread: a received message was delivered or dropped; asks the service thread to read
    // the socket again once that brings what is left below half of both bounds.
    static void countDelivered(WebSocketLink& link, size_t bytes);

private:
    WebSocketService();
    bool start();
    void run();
    void takeRequests();
    void handleRequests(const std::shared_ptr<WebSocketLink>& link);
    void connect(const std::shared_ptr<WebSocketLink>& link);
    void fail(WebSocketLink& link, const std::string& error);
    void finish(WebSocketLink& link);
    bool closeWasAsked(WebSocketLink& link);
    // Reports the end of a connection: a close, or a failure (see the definition).
    void end(WebSocketLink& link, bool peerEnded);
    // Writes queued messages while the socket takes them; -1 to close the connection.
    int writeMessages(WebSocketLink& link);
    int receive(WebSocketLink& link, const char* bytes, size_t len);
    // Posts a whole received message to the main thread and stops reading past the bounds.
    void handOver(WebSocketLink& link, std::string message, bool binary);
    void resumeReading(WebSocketLink& link);
    int failConnection(WebSocketLink& link, int code, const std::string& error);
    // The vhost trusting only `caCertificate` (DER), or the system's certificates (null).
    lws_vhost* vhostFor(const std::string* caCertificate);

    lws_context* _context = nullptr;
    Thread _thread;
    std::atomic<bool> _stopping{false};
    std::mutex _mutex;
    std::vector<std::shared_ptr<WebSocketLink>> _woken;
    // Service thread only: links with a connection attempt or connection, and the vhost (its own
    // TLS trust) for each CA certificate ("" for the system's).
    std::set<std::shared_ptr<WebSocketLink>> _live;
    std::map<std::string, lws_vhost*> _vhosts;
};

} // namespace shim
