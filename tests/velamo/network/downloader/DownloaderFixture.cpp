/*
 * Runs loopback servers over a temporary folder of known files and builds downloaders whose
 * callbacks are logged into the fixture. A test makes a downloader, starts a task and pumps the
 * scheduler; the callbacks append an Outcome, which the test reads back. The folder, servers and
 * file contents are static and shared by the tests of a suite, while the scheduler, the outcome
 * list and the destination folder are new for each test. The callbacks hold a pointer to the
 * fixture, so a downloader must be gone before the fixture is.
 */
#include "DownloaderFixture.h"

#include "support/SchedulerPump.h"

#include <sys/stat.h>

#include <cstdio>
#include <random>

namespace velamo_test {

std::unique_ptr<TempDir> DownloaderTest::s_root;
std::unique_ptr<NginxServer> DownloaderTest::s_nginx;
std::unique_ptr<FaultServer> DownloaderTest::s_faults;
std::string DownloaderTest::s_small;
std::string DownloaderTest::s_medium;
std::string DownloaderTest::s_large;

namespace {

// The fixed seed gives the same bytes on each run; the cast keeps the low byte of each 32-bit
// draw.
std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = char(generator());
    }
    return bytes;
}

} // namespace

// GoogleTest calls this once per suite, so each parameterised class derived from this one gets its
// own folder and servers. The folder comes first because nginx is handed its path.
void DownloaderTest::SetUpTestSuite() {
    s_root = std::make_unique<TempDir>();
    s_small = randomBytes(64 * 1024, 1);
    s_medium = randomBytes(512 * 1024, 2);
    s_large = randomBytes(3 * 1024 * 1024 + 123, 3);
    writeFile(s_root->path() + "/small.bin", s_small);
    writeFile(s_root->path() + "/medium.bin", s_medium);
    writeFile(s_root->path() + "/large.bin", s_large);
    writeFile(s_root->path() + "/empty.bin", "");
    // /slow/ moves 128 KiB a second: the medium file takes about 4 s.
    s_nginx = std::make_unique<NginxServer>(s_root->path(), 128 * 1024);
    s_faults = std::make_unique<FaultServer>();
}

void DownloaderTest::TearDownTestSuite() {
    // The servers stop before the folder goes, since nginx serves out of it.
    s_faults.reset();
    s_nginx.reset();
    s_root.reset();
}

void DownloaderTest::SetUp() {
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(s_nginx->running());
    ASSERT_TRUE(s_faults->running());
    scheduler = std::make_shared<velamo::Scheduler>();
    _dir = std::make_unique<TempDir>();
}

void DownloaderTest::TearDown() {
    EXPECT_EQ(offThreadCallbacks, 0);
    _dir.reset();
}

std::string nginxEtag(const std::string& file) {
    // A failed stat leaves this zeroed struct, giving "0-0". For small.bin, 65,536 bytes, the part
    // after the dash is 10000.
    struct stat st {};
    ::stat(file.c_str(), &st);
    char text[64];
    std::snprintf(text, sizeof text, "\"%lx-%lx\"", static_cast<unsigned long>(st.st_mtime),
                  static_cast<unsigned long>(st.st_size));
    return text;
}

void writeResumeFile(const std::string& path, const std::string& body, const velamo::network::ResumeInfo& info) {
    writeFile(path, body + velamo::network::ResumeFile::trailer(info));
}

std::unique_ptr<velamo::network::Downloader> DownloaderTest::makeDownloader(uint32_t cap, uint32_t timeout,
                                                                            const std::string& suffix,
                                                                            bool digestFiles) {
    auto downloader = std::make_unique<velamo::network::Downloader>(
        velamo::network::DownloaderHints{cap, timeout, suffix, true, digestFiles},
            velamo::Scheduler::mainQueueOf(scheduler, velamo::Scheduler::PostedWork::Native));
    // The thread that calls makeDownloader counts as the main one. The comparison adds 0 or 1 per
    // callback, and TearDown expects the sum to be 0.
    const std::thread::id mainThread = std::this_thread::get_id();
    auto onMain = [this, mainThread]() { offThreadCallbacks += std::this_thread::get_id() != mainThread; };
    downloader->onTaskProgress = [this, onMain](const velamo::network::DownloadTask&, int64_t, int64_t total, int64_t) {
        onMain();
        ++progressReports;
        lastProgressTotal = total;
    };
    downloader->onFileTaskSuccess = [this, onMain](const velamo::network::DownloadTask& task) {
        onMain();
        outcomes.push_back({Outcome::Kind::FileSuccess, task.identifier, task.storagePath, 0, 0, "", "", "", {}});
        outcomes.back().writtenMd5 = task.writtenMd5;
        outcomes.back().writtenStamp = task.writtenStamp;
    };
    downloader->onDataTaskSuccess = [this, onMain](const velamo::network::DownloadTask& task,
                                                   std::vector<unsigned char>& data) {
        onMain();
        outcomes.push_back({Outcome::Kind::DataSuccess, task.identifier, task.storagePath, 0, 0, "",
                            std::string(data.begin(), data.end()), "", {}});
    };
    downloader->onTaskError = [this, onMain](const velamo::network::DownloadTask& task, int code, int internal,
                                             const std::string& text) {
        onMain();
        outcomes.push_back({Outcome::Kind::Error, task.identifier, task.storagePath, code, internal, text, "", "", {}});
    };
    return downloader;
}

bool DownloaderTest::pumpUntil(const std::function<bool()>& done) {
    return velamo_test::pumpUntil(*scheduler, done, std::chrono::seconds(60), 1.0f / 60);
}

void DownloaderTest::pumpFor(int ms) {
    // Each pass advances the scheduler by 1/60 s but sleeps about 1 ms, so scheduler time can
    // outrun the clock: 300 ms is at most about 300 passes, or 5 s of scheduler time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        scheduler->update(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

Outcome DownloaderTest::downloadFile(velamo::network::Downloader& downloader, const std::string& url,
                                     const std::string& path, const std::map<std::string, std::string>& headers) {
    // Counted before the task is created, because a rejected task reports inside the create call.
    const size_t before = outcomes.size();
    EXPECT_NE(downloader.createDownloadFileTask(url, path, headers, "file"), nullptr);
    EXPECT_TRUE(pumpUntil([&]() { return outcomes.size() > before; })) << url;
    // If the wait runs out, the default Outcome comes back: kind Error with both codes 0.
    return outcomes.size() > before ? outcomes.back() : Outcome{};
}

} // namespace velamo_test
