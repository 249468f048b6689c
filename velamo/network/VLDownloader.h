#pragma once

// The downloader: fetches URLs into memory or into files, with a cap on running transfers, an idle
// time-out, resumable file downloads and callbacks that always arrive on the main thread.

#include "network/FileStamp.h"
#include "shim/foundation/MainQueueFunction.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velamo {

namespace network {

enum {
    DOWNLOAD_OK = 0,
    // The create call got an empty URL, or an empty storage path for a file task.
    DOWNLOAD_BAD_ARGUMENTS = -1,
    // Moving the downloaded file to storagePath failed.
    DOWNLOAD_FILE_FAILED = -2,
    // The transfer failed: a transport error, a cancellation, or an HTTP status of 400 or more.
    DOWNLOAD_TRANSFER_FAILED = -3,
};

// Settings of a downloader, copied by value into its back end.
struct DownloaderHints {
    // How many transfers run at once; further tasks wait.
    uint32_t countOfMaxProcessingTasks;
    // Request time-out in seconds; 0 leaves the platform's default.
    uint32_t timeoutInSeconds;
    // Appended to a file task's storagePath to name the file of an interrupted transfer.
    std::string tempFileNameSuffix;
    // A finished file's data and its new name reach the device before its success is reported.
    // Off only for a caller that flushes (and checks) the files itself before relying on them,
    // as a hot update does at its apply: one flush of many files at once costs far less.
    bool flushFinishedFiles = true;
    // A file task's body is hashed (MD5) while it is written and the sum reported with its success
    // (DownloadTask::writtenMd5), so that a caller checking it need not read the file again.
    bool digestFiles = false;
};

// The back end's handle of one running transfer.
class IDownloadTask {
public:
    virtual ~IDownloadTask() = default;
};

// One request. Made by the downloader and shared as std::shared_ptr<const DownloadTask>.
class DownloadTask {
public:
    virtual ~DownloadTask() = default;

    // The caller's name for the download, returned unchanged in every callback.
    std::string identifier;
    std::string requestURL;
    // The destination file; empty for a download into memory.
    std::string storagePath;
    std::map<std::string, std::string> requestHeaders;
    // With DownloaderHints::digestFiles, once a file task succeeded: the MD5 of the file's bytes as
    // the downloader wrote them and the file's stamp right after, while the stamp still holds, its
    // bytes are those. Empty (and no stamp) when the body was not written whole by this transfer
    // (a resumed one) or the sum could not be made.
    std::string writtenMd5;
    FileStamp writtenStamp;
    // Null until the back end has accepted the task.
    std::unique_ptr<IDownloadTask> platformTask;
};

// The back end: starts transfers and reports their progress and end through the two hooks.
class IDownloaderImpl {
public:
    // Copies the bytes held so far into (buffer, length); returns how many it copied.
    using TransferDataToBuffer = std::function<int64_t(void* buffer, int64_t length)>;

    virtual ~IDownloaderImpl() = default;

    std::function<void(const DownloadTask& task, int64_t bytesReceived, int64_t totalBytesReceived,
                       int64_t totalBytesExpected, TransferDataToBuffer& transferDataToBuffer)>
        progressHook;
    std::function<void(const DownloadTask& task, int errorCode, int errorCodeInternal, const std::string& errorStr,
                       std::vector<unsigned char>& data)>
        finishHook;

    // Starts or queues the transfer and keeps a copy of the pointer until the task's end report.
    virtual IDownloadTask* createCoTask(std::shared_ptr<const DownloadTask>& task) = 0;
    virtual void abort(const std::unique_ptr<IDownloadTask>& platformTask) = 0;
};

// Main thread only. Not copied or moved: the back end's hooks hold its address.
class Downloader {
public:
    // Hints {6, 45, ".tmp"}.
    Downloader();
    explicit Downloader(const DownloaderHints& hints);
    // Reports reach the main thread through `mainQueue`; without one, through the engine
    // scheduler attached when they are posted, as native completions a VM restart keeps.
    Downloader(const DownloaderHints& hints, shim::MainQueueFunction mainQueue);
    // Ends every task without a further callback; interrupted file tasks keep their resume files.
    ~Downloader();

    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    void setOnTaskProgress(const std::function<void(const DownloadTask&, int64_t, int64_t, int64_t)>& callback);
    void setOnFileTaskSuccess(const std::function<void(const DownloadTask&)>& callback);
    void setOnTaskError(const std::function<void(const DownloadTask&, int, int, const std::string&)>& callback);

    // From now on a file task whose storage path, normalised, lies outside Documents is refused
    // (-1 through onTaskError): scripts may arrive by hot update, so they must not reach other files.
    void confineFileTasksToDocuments();

    // Null when the arguments are rejected (reported through onTaskError with -1 first).
    std::shared_ptr<const DownloadTask> createDownloadDataTask(const std::string& srcUrl,
                                                               const std::string& identifier = "");
    std::shared_ptr<const DownloadTask> createDownloadFileTask(const std::string& srcUrl,
                                                               const std::string& storagePath,
                                                               const std::map<std::string, std::string>& requestHeaders,
                                                               const std::string& identifier = "");
    std::shared_ptr<const DownloadTask> createDownloadFileTask(const std::string& srcUrl,
                                                               const std::string& storagePath,
                                                               const std::string& identifier = "");

    std::function<void(const DownloadTask&, std::vector<unsigned char>& data)> onDataTaskSuccess;
    std::function<void(const DownloadTask&)> onFileTaskSuccess;
    std::function<void(const DownloadTask&, int64_t bytesReceived, int64_t totalBytesReceived,
                       int64_t totalBytesExpected)>
        onTaskProgress;
    std::function<void(const DownloadTask&, int errorCode, int errorCodeInternal, const std::string& errorStr)>
        onTaskError;

private:
    std::shared_ptr<const DownloadTask> submit(std::shared_ptr<DownloadTask> task, bool rejected,
                                               const char* rejection);

    bool _acceptsTasks = true;
    bool _confinedToDocuments = false;
    std::unique_ptr<IDownloaderImpl> _impl;
};

} // namespace network
} // namespace velamo
