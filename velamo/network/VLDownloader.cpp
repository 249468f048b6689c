/*
 * Turns download requests into tasks, refuses bad ones at once and passes the rest to the platform
 * implementation. Both create functions fill a DownloadTask and end in submit(), which either
 * reports an error and returns null or starts the task and returns it. Progress and results come
 * back through two hooks set in the constructor, which pick the user callback to call.
 */
#include "network/VLDownloader.h"

#include "base/VLLog.h"
#include "base/EngineScheduler.h"
#include "network/VLDownloaderImpl-apple.h"
#include "network/StoragePath.h"
#include "shim/foundation/DocumentsDirectory.h"

#include <utility>

namespace velamo {
namespace network {

Downloader::Downloader() : Downloader(DownloaderHints{6, 45, ".tmp"}) {}

Downloader::Downloader(const DownloaderHints& hints)
    : Downloader(hints, EngineScheduler::mainQueue(Scheduler::PostedWork::Native)) {
    if (!EngineScheduler::get()) {
        velamo::log("Downloader: no scheduler, so no report can reach the main thread");
    }
}

Downloader::Downloader(const DownloaderHints& hints, shim::MainQueueFunction mainQueue)
    // A cap of 0 would queue every task for ever: such a downloader refuses tasks instead.
    : _acceptsTasks(hints.countOfMaxProcessingTasks > 0) {
    // The hooks capture this and look up the callbacks at each call, so callbacks may be set or
    // replaced after construction, even while tasks run.
    _impl = std::make_unique<DownloaderApple>(hints, std::move(mainQueue));
    _impl->progressHook = [this](const DownloadTask& task, int64_t bytesReceived, int64_t totalBytesReceived,
                                 int64_t totalBytesExpected, IDownloaderImpl::TransferDataToBuffer&) {
        if (onTaskProgress) {
            onTaskProgress(task, bytesReceived, totalBytesReceived, totalBytesExpected);
        }
    };
    _impl->finishHook = [this](const DownloadTask& task, int errorCode, int errorCodeInternal,
                               const std::string& errorStr, std::vector<unsigned char>& data) {
        // An error goes to onTaskError whatever the task's kind. Otherwise a non-empty storage
        // path marks a file task, and an empty one a data task, whose bytes are passed on.
        if (errorCode != DOWNLOAD_OK) {
            if (onTaskError) {
                onTaskError(task, errorCode, errorCodeInternal, errorStr);
            }
        } else if (!task.storagePath.empty()) {
            if (onFileTaskSuccess) {
                onFileTaskSuccess(task);
            }
        } else if (onDataTaskSuccess) {
            onDataTaskSuccess(task, data);
        }
    };
}

// The implementation goes first, while the callbacks its hooks reach through this still exist.
Downloader::~Downloader() { _impl.reset(); }

void Downloader::setOnTaskProgress(const std::function<void(const DownloadTask&, int64_t, int64_t, int64_t)>& callback) {
    onTaskProgress = callback;
}

void Downloader::setOnFileTaskSuccess(const std::function<void(const DownloadTask&)>& callback) {
    onFileTaskSuccess = callback;
}

void Downloader::setOnTaskError(const std::function<void(const DownloadTask&, int, int, const std::string&)>& callback) {
    onTaskError = callback;
}

// Applies to file tasks created after the call; tasks already submitted are not checked again.
void Downloader::confineFileTasksToDocuments() { _confinedToDocuments = true; }

// Leaves storagePath empty, which is how the finish hook knows a data task.
std::shared_ptr<const DownloadTask> Downloader::createDownloadDataTask(const std::string& srcUrl,
                                                                       const std::string& identifier) {
    auto task = std::make_shared<DownloadTask>();
    task->requestURL = srcUrl;
    task->identifier = identifier;
    return submit(std::move(task), srcUrl.empty(), "URL is empty.");
}

std::shared_ptr<const DownloadTask> Downloader::createDownloadFileTask(
    const std::string& srcUrl, const std::string& storagePath,
    const std::map<std::string, std::string>& requestHeaders, const std::string& identifier) {
    auto task = std::make_shared<DownloadTask>();
    task->requestURL = srcUrl;
    task->storagePath = storagePath;
    task->identifier = identifier;
    task->requestHeaders = requestHeaders;
    // An empty storage path must not get through: the finish hook would report the file task as a
    // data task.
    if (srcUrl.empty() || storagePath.empty()) {
        return submit(std::move(task), true, "URL or storage path is empty.");
    }
    // The path is resolved only when confinement is on. With Documents at "/D", "a/../b" becomes
    // "/D/b" and passes, while "../x" becomes "/x" and is refused. The task itself keeps the path
    // as given.
    const bool escapes = _confinedToDocuments &&
                         !StoragePath::isInside(StoragePath::resolve(storagePath), shim::documentsDirectory());
    return submit(std::move(task), escapes, "Storage path is outside the writable folder.");
}

std::shared_ptr<const DownloadTask> Downloader::createDownloadFileTask(const std::string& srcUrl,
                                                                       const std::string& storagePath,
                                                                       const std::string& identifier) {
    return createDownloadFileTask(srcUrl, storagePath, {}, identifier);
}

std::shared_ptr<const DownloadTask> Downloader::submit(std::shared_ptr<DownloadTask> task, bool rejected,
                                                       const char* rejection) {
    // An argument error found earlier keeps its own message; the cap is looked at only for tasks
    // that are otherwise fine.
    if (!rejected && !_acceptsTasks) {
        rejected = true;
        rejection = "countOfMaxProcessingTasks is 0: no task could ever start.";
    }
    if (rejected) {
        if (onTaskError) {
            // Runs inside the create call, before the caller sees the null result, and with no
            // report through the main queue.
            onTaskError(*task, DOWNLOAD_BAD_ARGUMENTS, 0, rejection);
        }
        return nullptr;
    }
    // Both pointers share one task. The implementation and the caller get the const view, while
    // the non-const one is kept to attach the platform handle once createCoTask() has returned it.
    std::shared_ptr<const DownloadTask> shared = task;
    IDownloadTask* handle = _impl->createCoTask(shared);
    task->platformTask.reset(handle);
    return shared;
}

} // namespace network
} // namespace velamo
