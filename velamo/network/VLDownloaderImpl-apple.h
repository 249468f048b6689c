#pragma once

#include "base/WeakPtr.h"
#include "network/DownloadSession.h"
#include "network/VLDownloader.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

namespace velamo {

namespace network {

// The back end's handle of one task: its number in the back end.
class DownloadTaskApple : public IDownloadTask {
public:
    explicit DownloadTaskApple(uint64_t id) : id(id) {}
    const uint64_t id;
};

// The session back end: admits tasks under the cap, runs them on the download session's network
// thread and reports on the main thread. Main thread only.
class DownloaderApple : public IDownloaderImpl {
public:
    DownloaderApple(const DownloaderHints& hints, shim::MainQueueFunction mainQueue);
    // Stops every transfer without a report; interrupted file transfers keep their resume files.
    ~DownloaderApple() override;

    IDownloadTask* createCoTask(std::shared_ptr<const DownloadTask>& task) override;
    void abort(const std::unique_ptr<IDownloadTask>& platformTask) override;

private:
    struct Entry {
        std::shared_ptr<const DownloadTask> task;
        std::shared_ptr<DataBody> body;
        // A refused resume starts the task again from zero, once, unless it was cancelled meanwhile.
        bool restarted = false;
        bool cancelled = false;
    };

    TransferRequest makeRequest(uint64_t id, const DownloadTask& task) const;
    void start(uint64_t id);
    void onEvent(DownloadSession::Event& event);
    void complete(uint64_t id);

    DownloaderHints _hints;
    // Every task not yet completed, running or waiting.
    std::map<uint64_t, Entry> _taskDict;
    // The admission queue: 0 is the placeholder of a task started at once, any other id waits.
    std::deque<uint64_t> _taskQueue;
    uint64_t _nextId = 1;
    std::shared_ptr<DownloadSession> _session;
    // Last: a finish hook may destroy the downloader, which the hook's caller must see.
    WeakPtrFactory<DownloaderApple> _weakFactory{this};
};

} // namespace network
} // namespace velamo
