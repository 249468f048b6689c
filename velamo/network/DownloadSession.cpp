#include "network/DownloadSession.h"

#include "shim/foundation/PostedWorkBudget.h"

#include <cstring>
#include <utility>

namespace velamo {
namespace network {

namespace {

// The loop's pass comes at least this often.
constexpr auto kPollInterval = std::chrono::milliseconds(250);

} // namespace

DownloadSession::DownloadSession(shim::MainQueueFunction mainQueue) : _mainQueue(std::move(mainQueue)) {}

DownloadSession::~DownloadSession() { close(); }

void DownloadSession::open(Handler handler) {
    _handler = std::move(handler);
    openLoop();
}

void DownloadSession::openLoop() {
    shim::TransferLoop::Options options;
    options.idlePoll = kPollInterval;
    // Network thread: events are handed over after every pass.
    options.afterPass = [this] { postDrain(); };
    _loop = std::make_unique<shim::TransferLoop>(std::move(options));
}

void DownloadSession::start(TransferRequest request, std::shared_ptr<DataBody> body) {
    if (!_loop) {
        return;
    }
    // A network thread the system refused is asked for again by the next transfer.
    if (!_loop->started()) {
        openLoop();
    }
    const uint64_t id = request.id;
    if (!_loop->started()) {
        onTransferEnd(id, DownloadOutcome::transferFailed(
                              CURLE_FAILED_INIT, std::string("Downloader: cannot start the network thread: ") +
                                                     std::strerror(_loop->threadError())));
        postDrain();
        return;
    }
    _loop->add(id, std::make_unique<DownloadTransfer>(std::move(request), std::move(body), this));
}

void DownloadSession::cancel(uint64_t id) {
    if (_loop && !_loop->cancel(id)) {
        // A task still waiting for admission ends here too (the main thread ignores a second end).
        onTransferEnd(id, DownloadOutcome::aborted());
    }
}

void DownloadSession::close() {
    _handler = nullptr;
    // Transfers still running stop without reports; file transfers keep their resume data.
    _loop.reset();
}

void DownloadSession::onTransferEnd(uint64_t id, DownloadOutcome outcome) {
    Event event;
    event.kind = Event::Kind::Finish;
    event.id = id;
    event.outcome = std::move(outcome);
    push(std::move(event));
}

void DownloadSession::onTransferProgress(uint64_t id, int64_t bytes, int64_t total, int64_t expected) {
    std::lock_guard<std::mutex> lock(_eventMutex);
    // Reports the main thread has not taken yet merge into one.
    if (!_events.empty() && _events.back().kind == Event::Kind::Progress && _events.back().id == id) {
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

// Network thread, or the main thread for a transfer that could not start.
void DownloadSession::postDrain() {
    {
        std::lock_guard<std::mutex> lock(_eventMutex);
        if (_events.empty() || _drainPosted) {
            return;
        }
        _drainPosted = true;
    }
    postDrainFunction();
}

// Any thread, with a drain marked as posted.
void DownloadSession::postDrainFunction() {
    std::weak_ptr<DownloadSession> weak = weak_from_this();
    _mainQueue([weak]() {
        if (std::shared_ptr<DownloadSession> session = weak.lock()) {
            session->drain();
        }
    });
}

// Main thread: as many events as one turn's budget allows; a further drain takes the rest.
void DownloadSession::drain() {
    shim::PostedWorkBudget budget;
    while (budget.allowsAnother()) {
        Event event;
        {
            std::lock_guard<std::mutex> lock(_eventMutex);
            if (_events.empty()) {
                _drainPosted = false;
                return;
            }
            event = std::move(_events.front());
            _events.pop_front();
        }
        // A callback may close the session (by destroying its downloader): stop there.
        Handler handler = _handler;
        if (!handler) {
            return;
        }
        handler(event);
    }
    postDrainFunction();
}

} // namespace network
} // namespace velamo
