#include "shim/transfer/TransferLoop.h"

#include "shim/transfer/IdleTimeout.h"

#include <algorithm>
#include <utility>

namespace shim {

TransferLoop::TransferLoop(Options options) : _options(std::move(options)) {
    initLibrary();
    _multi.reset(curl_multi_init());
    if (_multi) {
        curl_multi_setopt(_multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, _options.maxHostConnections);
        curl_multi_setopt(_multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, _options.maxConnections);
    }
    _started = _thread.start("transfer", [this] { run(); });
    if (!_started) {
        _ended = true;
    }
}

void TransferLoop::initLibrary() {
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)init;
}

TransferLoop::~TransferLoop() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    wake();
    _thread.join();
}

void TransferLoop::wake() {
    if (_multi) {
        curl_multi_wakeup(_multi.get());
    }
}

void TransferLoop::add(uint64_t tag, std::unique_ptr<TransferJob> job) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_ended) {
            _queued.push_back(Queued{tag, std::move(job)});
        }
    }
    if (job) {
        job->finish(TransferJob::End::Stopped, CURLE_ABORTED_BY_CALLBACK);
        return;
    }
    wake();
}

bool TransferLoop::cancel(uint64_t tag) {
    std::deque<Queued> dropped;
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Queued ones are taken now: a job added later with the same tag must not match.
        auto kept = std::stable_partition(_queued.begin(), _queued.end(),
                                          [tag](const Queued& queued) { return queued.tag != tag; });
        std::move(kept, _queued.end(), std::back_inserter(dropped));
        _queued.erase(kept, _queued.end());
        running = _runningTags.count(tag) != 0;
        if (running) {
            _cancelled.push_back(tag);
        }
    }
    for (Queued& queued : dropped) {
        queued.job->finish(TransferJob::End::Cancelled, CURLE_ABORTED_BY_CALLBACK);
    }
    wake();
    return running || !dropped.empty();
}

bool TransferLoop::stopping() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _stopping;
}

// Loop thread.
void TransferLoop::run() {
    while (_multi && !stopping()) {
        cancelRunning();
        startQueued();
        int running = 0;
        curl_multi_perform(_multi.get(), &running);
        // A finished transfer may free a place for a queued one: start it before sleeping.
        const bool finished = collectFinished();
        if (_options.afterPass) {
            _options.afterPass();
        }
        if (!finished) {
            // Running transfers are driven often enough for their idle limits to end them on time.
            const int wait = int(_running.empty() ? _options.idlePoll.count()
                                                  : std::min(_options.idlePoll, IdleTimeout::kCheckInterval).count());
            curl_multi_poll(_multi.get(), nullptr, 0, wait, nullptr);
        }
    }
    stopAll();
}

// Loop thread.
void TransferLoop::cancelRunning() {
    std::vector<uint64_t> cancelled;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        cancelled.swap(_cancelled);
    }
    for (uint64_t tag : cancelled) {
        for (auto it = _running.begin(); it != _running.end();) {
            auto next = std::next(it);
            if (it->second.tag == tag) {
                endRunning(it, TransferJob::End::Cancelled, CURLE_ABORTED_BY_CALLBACK);
            }
            it = next;
        }
    }
}

// Loop thread.
void TransferLoop::startQueued() {
    while (_options.maxActive == 0 || _running.size() < _options.maxActive) {
        Queued queued{0, nullptr};
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_queued.empty()) {
                return;
            }
            queued = std::move(_queued.front());
            _queued.pop_front();
            // In the same step as leaving the queue: cancel() always finds the job in one place.
            _runningTags.insert(queued.tag);
        }
        TransferJob* job = queued.job.get();
        CURL* handle = job->start();
        if (handle == nullptr || curl_easy_setopt(handle, CURLOPT_PRIVATE, job) != CURLE_OK ||
            curl_multi_add_handle(_multi.get(), handle) != CURLM_OK) {
            job->finish(handle == nullptr ? TransferJob::End::Refused : TransferJob::End::Done, CURLE_FAILED_INIT);
            queued.job.reset();
            std::lock_guard<std::mutex> lock(_mutex);
            _runningTags.erase(_runningTags.find(queued.tag));
            continue;
        }
        _running.emplace(job, Running{queued.tag, handle, std::move(queued.job)});
    }
}

// Loop thread.
bool TransferLoop::collectFinished() {
    bool any = false;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(_multi.get(), &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        char* owner = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
        const auto it = _running.find(reinterpret_cast<TransferJob*>(owner));
        if (it == _running.end()) {
            curl_multi_remove_handle(_multi.get(), message->easy_handle);
            continue;
        }
        endRunning(it, TransferJob::End::Done, message->data.result);
        any = true;
    }
    return any;
}

// Loop thread.
void TransferLoop::endRunning(std::map<TransferJob*, Running>::iterator it, TransferJob::End end, CURLcode result) {
    Running running = std::move(it->second);
    _running.erase(it);
    curl_multi_remove_handle(_multi.get(), running.handle);
    running.job->finish(end, result);
    running.job.reset();
    // Only once the job has ended: a cancel() that finds nothing comes after its end.
    std::lock_guard<std::mutex> lock(_mutex);
    _runningTags.erase(_runningTags.find(running.tag));
}

// Loop thread, after its last pass.
void TransferLoop::stopAll() {
    while (!_running.empty()) {
        endRunning(_running.begin(), TransferJob::End::Stopped, CURLE_ABORTED_BY_CALLBACK);
    }
    std::deque<Queued> queued;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        queued.swap(_queued);
        // In the same step as the last take: a job added from now on ends in add().
        _ended = true;
    }
    for (Queued& job : queued) {
        job.job->finish(TransferJob::End::Stopped, CURLE_ABORTED_BY_CALLBACK);
    }
}

} // namespace shim
