/*
 * Runs curl transfers on one network thread and carries work between it and the main thread
 * through two locked queues. start() and cancel() queue commands and wake the thread, whose loop
 * takes them, lets curl work, turns ended transfers into events and posts a drain to the main
 * queue. drain() then hands the events to the handler. Commands queued before open() wait for the
 * thread; close() ends the loop and joins it.
 */
#include "network/VLDownloadSession.h"

#include <utility>

namespace velamo {
namespace network {

namespace {

// Longest wait of one loop round; curl_multi_wakeup() ends it early.
constexpr int kPollMilliseconds = 250;

void initCurlOnce() {
    // A function-local static is initialised once even when threads race, and the constructor
    // calls this before it makes the multi handle.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)result;
}

} // namespace

DownloadSession::DownloadSession(shim::MainQueueFunction mainQueue) : _mainQueue(std::move(mainQueue)) {
    initCurlOnce();
    _multi.reset(curl_multi_init());
}

DownloadSession::~DownloadSession() { close(); }

// Call it once per session: assigning over a running std::thread ends the process, and _stopping
// stays set after close().
void DownloadSession::open(Handler handler) {
    _handler = std::move(handler);
    _thread = std::thread([this]() { run(); });
}

void DownloadSession::start(TransferRequest request, std::shared_ptr<DataBody> body) {
    {
        std::lock_guard<std::mutex> lock(_commandMutex);
        _commands.push_back(Command{Command::Kind::Start, std::move(request), std::move(body)});
    }
    // Called with the lock released, so the woken thread need not wait for it.
    curl_multi_wakeup(_multi.get());
}

// Shares the queue with start(), so a cancel is handled after the start that came before it.
void DownloadSession::cancel(uint64_t id) {
    {
        std::lock_guard<std::mutex> lock(_commandMutex);
        Command command;
        command.kind = Command::Kind::Cancel;
        command.request.id = id;
        _commands.push_back(std::move(command));
    }
    curl_multi_wakeup(_multi.get());
}

void DownloadSession::close() {
    // Cleared first, so a drain still waiting in the main queue delivers nothing.
    _handler = nullptr;
    if (!_thread.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_commandMutex);
        _stopping = true;
    }
    curl_multi_wakeup(_multi.get());
    // After the join the network thread no longer touches the multi handle or the transfers, so
    // members may be destroyed.
    _thread.join();
}

// Network thread from here to drain().

void DownloadSession::run() {
    while (takeCommands()) {
        int running = 0;
        curl_multi_perform(_multi.get(), &running);
        collectFinished();
        postDrain();
        curl_multi_poll(_multi.get(), nullptr, 0, kPollMilliseconds, nullptr);
    }
    suspendAll();
}

bool DownloadSession::takeCommands() {
    std::vector<Command> commands;
    {
        std::lock_guard<std::mutex> lock(_commandMutex);
        // Commands still queued at this point are dropped without a Finish event.
        if (_stopping) {
            return false;
        }
        // Swapped out so that transfers are prepared without holding the lock.
        commands.swap(_commands);
    }
    for (Command& command : commands) {
        if (command.kind == Command::Kind::Start) {
            startTransfer(command);
        } else {
            cancelTransfer(command.request.id);
        }
    }
    return true;
}

void DownloadSession::startTransfer(Command& command) {
    const uint64_t id = command.request.id;
    auto transfer = std::make_unique<DownloadTransfer>(std::move(command.request), std::move(command.body), this);
    Event event;
    event.kind = Event::Kind::Finish;
    event.id = id;
    // A transfer that cannot be prepared still ends with one Finish event, its outcome filled by
    // prepare(), and never joins the multi handle.
    if (!transfer->prepare(&event.outcome)) {
        push(std::move(event));
        return;
    }
    curl_multi_add_handle(_multi.get(), transfer->handle());
    _transfers[id] = std::move(transfer);
}

void DownloadSession::cancelTransfer(uint64_t id) {
    Event event;
    event.kind = Event::Kind::Finish;
    event.id = id;
    const auto found = _transfers.find(id);
    if (found == _transfers.end()) {
        // A task still waiting for admission ends here too (the main thread ignores a second end).
        event.outcome = {-3, -4, "downloadFile:fail abort", false, {}};
    } else {
        // The handle must leave the multi handle before erase() destroys the transfer that owns
        // it.
        curl_multi_remove_handle(_multi.get(), found->second->handle());
        event.outcome = found->second->cancel();
        _transfers.erase(found);
    }
    push(std::move(event));
}

void DownloadSession::collectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(_multi.get(), &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        DownloadTransfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        // Read before the handle is removed, because curl's message does not outlive that call.
        const CURLcode result = message->data.result;
        curl_multi_remove_handle(_multi.get(), message->easy_handle);
        Event event;
        event.kind = Event::Kind::Finish;
        event.id = transfer->id();
        event.outcome = transfer->finish(result);
        _transfers.erase(transfer->id());
        push(std::move(event));
    }
}

void DownloadSession::onTransferProgress(uint64_t id, int64_t bytes, int64_t total, int64_t expected) {
    std::lock_guard<std::mutex> lock(_eventMutex);
    // Reports the main thread has not taken yet merge into one.
    if (!_events.empty() && _events.back().kind == Event::Kind::Progress && _events.back().id == id) {
        // Only the newest event is merged, which keeps the order across transfers. Reports of 100
        // bytes (total 100) and 50 (total 150) become one of 150 bytes, total 150.
        _events.back().bytes += bytes;
        _events.back().total = total;
        _events.back().expected = expected;
        return;
    }
    Event event;
    event.id = id;
    event.bytes = bytes;
    event.total = total;
    event.expected = expected;
    _events.push_back(std::move(event));
}

void DownloadSession::push(Event event) {
    std::lock_guard<std::mutex> lock(_eventMutex);
    _events.push_back(std::move(event));
}

// Network thread.
void DownloadSession::postDrain() {
    {
        std::lock_guard<std::mutex> lock(_eventMutex);
        // At most one drain is under way; it will also take events pushed before it runs.
        if (_events.empty() || _drainPosted) {
            return;
        }
        _drainPosted = true;
    }
    // A queued drain does not keep the session alive. This needs the session to be owned by a
    // shared_ptr.
    std::weak_ptr<DownloadSession> weak = weak_from_this();
    _mainQueue([weak]() {
        if (std::shared_ptr<DownloadSession> session = weak.lock()) {
            session->drain();
        }
    });
}

// Runs as the loop's last step and pushes no events itself, so transfers cut off by close() go
// unreported.
void DownloadSession::suspendAll() {
    for (auto& entry : _transfers) {
        curl_multi_remove_handle(_multi.get(), entry.second->handle());
        entry.second->suspend();
    }
    _transfers.clear();
}

// Main thread.
void DownloadSession::drain() {
    std::vector<Event> events;
    {
        std::lock_guard<std::mutex> lock(_eventMutex);
        events.swap(_events);
        // Reset under the same lock as the swap, so an event pushed afterwards gets a new drain.
        // Handlers run unlocked and may call start() or cancel().
        _drainPosted = false;
    }
    for (Event& event : events) {
        // A callback may close the session (by destroying its downloader): stop there.
        Handler handler = _handler;
        if (!handler) {
            return;
        }
        // The local copy keeps the function alive while it runs, even if close() clears _handler
        // meanwhile.
        handler(event);
    }
}

} // namespace network
} // namespace velamo
