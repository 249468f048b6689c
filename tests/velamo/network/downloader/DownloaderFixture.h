#pragma once

// A downloader against loopback servers, with every callback recorded and the main loop stood in
// for by a scheduler that the test updates.

#include "LoopbackServers.h"
#include "base/VLScheduler.h"
#include "network/VLDownloader.h"
#include "network/ResumeFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velamo_test {

struct Outcome {
    enum class Kind { Error, FileSuccess, DataSuccess } kind = Kind::Error;
    std::string identifier;
    std::string storagePath;
    int errorCode = 0;
    int errorCodeInternal = 0;
    std::string errorStr;
    std::string data;
    // A file success's DownloadTask::writtenMd5 and writtenStamp.
    std::string writtenMd5;
    velamo::network::FileStamp writtenStamp;
};

// nginx's ETag of a file we wrote: "mtime-size" in hex.
std::string nginxEtag(const std::string& file);
// A resume file as an interrupted transfer leaves it: `body`, then the record of `info`.
void writeResumeFile(const std::string& path, const std::string& body, const velamo::network::ResumeInfo& info);

class DownloaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A downloader whose callbacks record into this fixture and check they run on this thread.
    std::unique_ptr<velamo::network::Downloader> makeDownloader(uint32_t cap = 6, uint32_t timeout = 45,
                                                                const std::string& suffix = ".tmp",
                                                                bool digestFiles = false);
    // Updates the scheduler until `done` holds (a 60 s hang guard bounds the wait).
    bool pumpUntil(const std::function<bool()>& done);
    // Updates the scheduler for `ms` milliseconds.
    void pumpFor(int ms);
    // Runs one file task to its end.
    Outcome downloadFile(velamo::network::Downloader& downloader, const std::string& url, const std::string& path,
                         const std::map<std::string, std::string>& headers = {});
    std::string path(const std::string& name) const { return _dir->path() + "/" + name; }

    static std::unique_ptr<TempDir> s_root;
    static std::unique_ptr<NginxServer> s_nginx;
    static std::unique_ptr<FaultServer> s_faults;
    static std::string s_small;  // /small.bin
    static std::string s_medium; // /medium.bin
    static std::string s_large;  // /large.bin, longer than a body hashed inline

    std::shared_ptr<velamo::Scheduler> scheduler;
    std::vector<Outcome> outcomes;
    int64_t progressReports = 0;
    int64_t lastProgressTotal = 0;
    int offThreadCallbacks = 0;

private:
    std::unique_ptr<TempDir> _dir;
};

} // namespace velamo_test
