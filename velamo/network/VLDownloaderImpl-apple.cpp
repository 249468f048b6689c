#include "network/VLDownloaderImpl-apple.h"

#include "network/StoragePath.h"

#include <utility>

namespace velamo {
namespace network {

DownloaderApple::DownloaderApple(const DownloaderHints& hints, shim::MainQueueFunction mainQueue)
    : _hints(hints), _session(std::make_shared<DownloadSession>(std::move(mainQueue))) {
    _session->open([this](DownloadSession::Event& event) { onEvent(event); });
}

DownloaderApple::~DownloaderApple() {
    _session->close();
    _taskQueue.clear();
}

TransferRequest DownloaderApple::makeRequest(uint64_t id, const DownloadTask& task) const {
    TransferRequest request;
    request.id = id;
    request.url = task.requestURL;
    request.timeoutInSeconds = _hints.timeoutInSeconds;
    request.flushFinishedFile = _hints.flushFinishedFiles;
    request.digestBody = _hints.digestFiles;
    if (!task.storagePath.empty()) {
        request.headers = task.requestHeaders;
        request.destination = StoragePath::resolve(task.storagePath);
        request.resumePath = request.destination + _hints.tempFileNameSuffix;
    }
    return request;
}

IDownloadTask* DownloaderApple::createCoTask(std::shared_ptr<const DownloadTask>& task) {
    const uint64_t id = _nextId++;
    Entry entry{task, task->storagePath.empty() ? std::make_shared<DataBody>() : nullptr};
    _taskDict.emplace(id, std::move(entry));
    // The cap counts the queue's entries, placeholders of started tasks included.
    if (_taskQueue.size() < _hints.countOfMaxProcessingTasks) {
        start(id);
        _taskQueue.push_back(0);
    } else {
        _taskQueue.push_back(id);
    }
    return new DownloadTaskApple(id);
}

void DownloaderApple::abort(const std::unique_ptr<IDownloadTask>& platformTask) {
    const auto* handle = dynamic_cast<const DownloadTaskApple*>(platformTask.get());
    const auto found = handle != nullptr ? _taskDict.find(handle->id) : _taskDict.end();
    if (found != _taskDict.end()) {
        found->second.cancelled = true;
        _session->cancel(handle->id);
    }
}

void DownloaderApple::start(uint64_t id) {
    const Entry& entry = _taskDict.at(id);
    _session->start(makeRequest(id, *entry.task), entry.body);
}

void DownloaderApple::onEvent(DownloadSession::Event& event) {
    const auto found = _taskDict.find(event.id);
    if (found == _taskDict.end()) {
        return;
    }
    // Copies: a hook may destroy this back end.
    const std::shared_ptr<const DownloadTask> task = found->second.task;
    const std::shared_ptr<DataBody> body = found->second.body;
    if (event.kind == DownloadSession::Event::Kind::Progress) {
        if (!progressHook) {
            return;
        }
        TransferDataToBuffer transfer;
        int64_t bytes = event.bytes;
        if (body != nullptr) {
            transfer = [body](void* buffer, int64_t length) { return body->transferTo(buffer, length); };
            bytes = body->bytesHeld();
        }
        auto hook = progressHook;
        hook(*task, bytes, event.total, event.expected, transfer);
        return;
    }
    DownloadOutcome& outcome = event.outcome;
    if (outcome.restartable && !found->second.restarted && !found->second.cancelled) {
        // The resume file is gone: the same task asks for the whole body.
        found->second.restarted = true;
        start(event.id);
        return;
    }
    if (outcome.clearStoragePath) {
        // The one field the back end changes: the task is shared as const with every caller.
        const_cast<DownloadTask&>(*task).storagePath.clear();
    }
    if (!outcome.writtenMd5.empty()) {
        // Set once, before the success report: no caller has read these fields yet.
        auto& written = const_cast<DownloadTask&>(*task);
        written.writtenMd5 = std::move(outcome.writtenMd5);
        written.writtenStamp = outcome.writtenStamp;
    }
    // The hook may destroy the downloader, and this back end with it.
    const WeakPtr<DownloaderApple> self = _weakFactory.getWeakPtr();
    auto hook = finishHook;
    if (hook) {
        hook(*task, outcome.errorCode, outcome.errorCodeInternal, outcome.errorStr, outcome.data);
    }
    if (self) {
        complete(event.id);
    }
}

// The task's end: it leaves the dictionary and the queue advances.
void DownloaderApple::complete(uint64_t id) {
    _taskDict.erase(id);
    while (!_taskQueue.empty() && _taskQueue.front() == 0) {
        _taskQueue.pop_front();
    }
    if (!_taskQueue.empty()) {
        const uint64_t next = _taskQueue.front();
        _taskQueue.pop_front();
        if (_taskDict.count(next) != 0) {
            start(next);
        }
    }
}

} // namespace network
} // namespace velamo
