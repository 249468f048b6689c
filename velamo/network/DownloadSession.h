#pragma once

#include "network/DownloadTransfer.h"
#include "shim/foundation/MainQueueFunction.h"
#include "shim/transfer/TransferLoop.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velamo {
namespace network {

// One transfer loop (the network thread) carrying the downloader's transfers. The main thread
// starts and cancels transfers; their progress and ends come back as events, delivered on the
// main thread through the main-queue function in the order they happened.
class DownloadSession : public TransferProgressSink, public std::enable_shared_from_this<DownloadSession> {
public:
    struct Event {
        enum class Kind { Progress, Finish };
        Kind kind = Kind::Progress;
        uint64_t id = 0;
        // Progress: bytes since the last report, bytes so far, bytes expected (-1 unknown).
        int64_t bytes = 0;
        int64_t total = 0;
        int64_t expected = -1;
        DownloadOutcome outcome;
    };
    using Handler = std::function<void(Event& event)>;

    // `mainQueue` must not drop work while the session is open: events wait for the one drain
    // it carries.
    explicit DownloadSession(shim::MainQueueFunction mainQueue);
    ~DownloadSession() override;

    DownloadSession(const DownloadSession&) = delete;
    DownloadSession& operator=(const DownloadSession&) = delete;

    // Main thread: starts the network thread; events go to `handler` until close().
    void open(Handler handler);
    void start(TransferRequest request, std::shared_ptr<DataBody> body);
    void cancel(uint64_t id);
    // Main thread: stops every transfer (file transfers keep their resume data) without reports.
    void close();

    // Network thread.
    void onTransferProgress(uint64_t id, int64_t bytes, int64_t total, int64_t expected) override;
    // Network thread, or the main thread for a transfer cancelled before it started.
    void onTransferEnd(uint64_t id, DownloadOutcome outcome) override;

private:
    void openLoop();
    void push(Event event);
    void postDrain();
    void postDrainFunction();
    void drain();

    const shim::MainQueueFunction _mainQueue;
    // Main thread: made by open(), stopped by close().
    std::unique_ptr<shim::TransferLoop> _loop;

    std::mutex _eventMutex;
    std::deque<Event> _events;
    bool _drainPosted = false;

    // Main thread only.
    Handler _handler;
};

} // namespace network
} // namespace velamo
