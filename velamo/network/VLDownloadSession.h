#pragma once

#include "network/VLDownloadTransfer.h"
#include "shim/foundation/MainQueueFunction.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velamo {
namespace network {

// One libcurl multi handle driven by one network thread. The main thread starts and cancels
// transfers; their progress and ends come back as events, delivered on the main thread through
// the main-queue function in the order they happened.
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
        TransferOutcome outcome;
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

private:
    struct Command {
        enum class Kind { Start, Cancel } kind = Kind::Start;
        TransferRequest request;
        std::shared_ptr<DataBody> body;
    };
    struct MultiDeleter {
        void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
    };

    void run();
    bool takeCommands();
    void startTransfer(Command& command);
    void cancelTransfer(uint64_t id);
    void collectFinished();
    void push(Event event);
    void postDrain();
    void suspendAll();
    void drain();

    const shim::MainQueueFunction _mainQueue;
    std::unique_ptr<CURLM, MultiDeleter> _multi;
    std::thread _thread;

    std::mutex _commandMutex;
    std::vector<Command> _commands;
    bool _stopping = false;

    std::mutex _eventMutex;
    std::vector<Event> _events;
    bool _drainPosted = false;

    // Network thread only.
    std::map<uint64_t, std::unique_ptr<DownloadTransfer>> _transfers;

    // Main thread only.
    Handler _handler;
};

} // namespace network
} // namespace velamo
