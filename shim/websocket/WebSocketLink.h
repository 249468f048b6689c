#pragma once

#include "shim/websocket/WebSocketClient.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct lws;

namespace shim {

class WebSocketService;

// What the main thread and the service thread share about one connection.
struct WebSocketLink : std::enable_shared_from_this<WebSocketLink> {
    // Fixed at creation.
    std::string scheme;
    std::string address;
    int port = 0;
    std::string path;
    std::string hostHeader;
    std::string protocols;
    bool customTrust = false;
    std::string caCertificate;
    WebSocketClient::MainQueue mainQueue;
    std::weak_ptr<WebSocketClient::Delegate> delegate;
    std::weak_ptr<WebSocketService> service;

    std::atomic<WebSocketClient::ReadyState> state{WebSocketClient::ReadyState::Connecting};

    // One outgoing message: LWS_PRE bytes of room, then the payload.
    struct Message {
        std::string buffer;
        bool binary = false;
    };
    // Guarded by `mutex`: handed from the main thread to the service thread.
    std::mutex mutex;
    std::deque<Message> outbox;
    bool openRequested = false;
    bool closeRequested = false;
    // A wake for this link is on its way: the service thread looks at every request made before
    // it clears this (under `mutex`), so further messages need no wake of their own.
    bool wakeQueued = false;
    // The main thread has drained what made the service thread stop reading.
    bool resumeRequested = false;

    // Received messages handed to the main thread and not yet delivered or dropped there. Past a
    // bound the service thread stops reading the socket (`readingPaused`) until they fall to half.
    std::atomic<size_t> undeliveredBytes{0};
    std::atomic<size_t> undeliveredMessages{0};
    std::atomic<bool> readingPaused{false};

    // Service thread only.
    lws* wsi = nullptr;
    bool connecting = false;
    bool finished = false;
    size_t sentOffset = 0;
    std::string received;
    bool receivedBinary = false;
    int closeCode = 1005;
    std::string closeReason;
    std::string selectedProtocol;
    // The close code once the peer broke the protocol: nothing more is read, the close follows.
    int failCode = 0;
    // A close frame came from the peer, or this side sent its own: the end is a clean close.
    bool closeAgreed = false;

    // What the main thread is told, in order: a delegate call, holding what it delivers.
    using Notification = std::function<void(WebSocketClient::Delegate&)>;
    // Any thread (the service thread but for a failure to start): runs `call` on the delegate on
    // the main thread, if it still exists then, after every notification before it. A burst of
    // messages costs one hand-over to the main thread, not one per message.
    void notify(Notification call);
    // Main thread: runs the notifications waiting, also those that come meanwhile, as far as one
    // turn's PostedWorkBudget goes; the rest wait for a delivery posted anew.
    void deliver();
    // Any thread: drops what waits, unrun (the delivery was dropped with the VM's posted work).
    void dropUndelivered();

private:
    void postDelivery();

    // Guarded by `inboxMutex`: notifications not yet run, and whether a delivery is posted.
    std::mutex inboxMutex;
    std::deque<Notification> inbox;
    bool deliveryPosted = false;
};

} // namespace shim
