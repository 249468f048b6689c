#pragma once

// The downloader's records, as the script conversions read and fill them.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace velamo {
namespace network {

// Settings of a downloader, copied by value into its back end.
struct DownloaderHints {
    // How many transfers run at once; further tasks wait.
    uint32_t countOfMaxProcessingTasks;
    // Request time-out in seconds; 0 leaves the platform's default.
    uint32_t timeoutInSeconds;
    // Appended to a file task's storagePath to name the file of an interrupted transfer.
    std::string tempFileNameSuffix;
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
    // Null until the back end has accepted the task.
    std::unique_ptr<IDownloadTask> platformTask;
};

} // namespace network
} // namespace velamo
