/*
 * Drives complete updates against a real nginx on loopback, with the test thread pumping the
 * scheduler itself. The server folder, process and port are static and last for a suite; the work
 * folder, scheduler and recorded events belong to one test. A test first writes the application's
 * manifest and the server's release, then makes a manager, starts it and pumps until an ending
 * event is recorded. The manager's callback fills the event list that the waiting and counting
 * helpers read.
 */
#include "HotUpdateFixture.h"

#include "FileMd5.h"
#include "VLAsyncTaskPool.h"
#include "network/VLDownloader.h"
#include "base/EngineScheduler.h"
#include "platform/FileUtils.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace velamo_test {

std::unique_ptr<TempDir> HotUpdateTest::s_root;
std::unique_ptr<LoopbackNginx> HotUpdateTest::s_nginx;
int HotUpdateTest::s_port = 0;

const std::vector<Asset> kV1{{"a.txt", "a version 1"}, {"gone.txt", "removed in 2"}, {"same.txt", "unchanged"}};
// Tests index this list, so the order matters: the first two entries are what an update from kV1
// downloads, 11 + 8 = 19 bytes.
const std::vector<Asset> kV2{{"a.txt", "a version 2"}, {"b/c.txt", "new in 2"}, {"same.txt", "unchanged"}};

std::string zipFixture(const std::string& name) {
    return readFile(std::string(VELAMO_SOURCE_DIR) + "/tests/fixtures/assets-manager/" + name);
}

std::string md5Hex(const std::string& bytes) { return velamo::extension::FileMd5::hexOfBytes(bytes); }

// Derived fixtures are suites of their own, so this runs again for each and replaces the inherited
// statics.
void HotUpdateTest::SetUpTestSuite() {
    s_root = std::make_unique<TempDir>();
    s_port = freeLoopbackPort();
    s_nginx = std::make_unique<LoopbackNginx>();
    // nginx tests for the marker files on each request, so a test can add or remove them while the
    // server runs.
    const std::string http = "  log_format ranges '$uri $status $http_range';\n  access_log " + s_nginx->directory() +
                             "/access.log ranges;\n  server {\n    listen 127.0.0.1:" + std::to_string(s_port) +
                             ";\n    root " + s_root->path() +
                             ";\n    if (-f $request_filename.500) { return 500; }\n"
                             "    if (-f $request_filename.slow) { set $limit_rate 64k; }\n  }\n";
    if (!s_nginx->start(http, {s_port})) {
        // Port 0 makes the assertion in SetUp fail, which skips the test bodies; TearDown still
        // runs.
        s_port = 0;
    }
}

std::string HotUpdateTest::accessLog() { return readFile(s_nginx->directory() + "/access.log"); }

void HotUpdateTest::TearDownTestSuite() {
    s_nginx.reset();
    s_root.reset();
}

void HotUpdateTest::SetUp() {
    ASSERT_TRUE(s_nginx->running() && s_port > 0);
    scheduler = std::make_shared<velamo::Scheduler>();
    velamo::EngineScheduler::attach(scheduler);
    _work = std::make_unique<TempDir>();
    std::filesystem::create_directories(_work->path() + "/bundle");
    velamo::FileUtils::getInstance()->setWritablePath(writable());
    std::filesystem::create_directories(serverDir());
}

void HotUpdateTest::TearDown() {
    // The manager goes while its scheduler is attached and its folders exist. A test that releases
    // one itself must replace or clear the pointer.
    if (manager != nullptr) {
        manager->release();
    }
    velamo::EngineScheduler::detach();
    velamo::FileUtils::getInstance()->setWritablePath("");
    _work.reset();
}

std::string HotUpdateTest::serverDir() const {
    // A parameterized name contains a slash, as in StopsExtractionAndFailsTheAsset/Bomb, and so
    // becomes two nested folders; serverUrl builds the matching URL.
    return s_root->path() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
}

std::string HotUpdateTest::serverUrl(const std::string& path) const {
    return loopbackUrl(s_port, "/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/" + path);
}

std::string HotUpdateTest::manifestJson(const std::string& version, const std::vector<Asset>& assets) const {
    std::string json = "{\"packageUrl\":\"" + serverUrl("") + "\",\"remoteManifestUrl\":\"" +
                       serverUrl("project.manifest") + "\",\"remoteVersionUrl\":\"" + serverUrl("version.manifest") +
                       "\",\"version\":\"" + version + "\",\"assets\":{";
    for (size_t i = 0; i < assets.size(); ++i) {
        const Asset& a = assets[i];
        // Strings are inserted unescaped, so they must hold no quotes or backslashes. The size is
        // the content's even when the MD5 is overridden: "a version 1" gives 11.
        json += (i ? "," : "") + std::string("\"") + a.key + "\":{\"md5\":\"" + (a.md5.empty() ? md5Hex(a.content) : a.md5) +
                "\",\"size\":" + std::to_string(a.content.size()) + (a.compressed ? ",\"compressed\":true" : "") +
                (a.path.empty() ? "" : ",\"path\":\"" + a.path + "\"") + "}";
    }
    return json + "},\"searchPaths\":[]}";
}

void HotUpdateTest::upload(const Asset& asset) {
    const std::string file = serverDir() + (asset.path.empty() ? asset.key : asset.path);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    ASSERT_TRUE(writeFile(file, asset.content));
}

void HotUpdateTest::failWith500(const Asset& asset, bool on) {
    const std::string marker = serverDir() + (asset.path.empty() ? asset.key : asset.path) + ".500";
    if (on) {
        ASSERT_TRUE(writeFile(marker, ""));
    } else {
        // Switching off requires the marker to exist, so an "off" without an earlier "on" fails
        // the test.
        ASSERT_EQ(std::remove(marker.c_str()), 0);
    }
}

void HotUpdateTest::publish(const std::string& version, const std::vector<Asset>& assets, bool uploadFiles) {
    if (uploadFiles) {
        for (const Asset& asset : assets) {
            upload(asset);
        }
    }
    ASSERT_TRUE(writeFile(serverDir() + "project.manifest", manifestJson(version, assets)));
    ASSERT_TRUE(writeFile(serverDir() + "version.manifest",
                          "{\"version\":\"" + version + "\",\"remoteManifestUrl\":\"" + serverUrl("project.manifest") + "\"}"));
}

void HotUpdateTest::install(const std::string& version, const std::vector<Asset>& assets) {
    ASSERT_TRUE(writeFile(_work->path() + "/bundle/project.manifest", manifestJson(version, assets)));
}

HotUpdateTest::Manager* HotUpdateTest::makeManager() {
    auto* made = new Manager(_work->path() + "/bundle/project.manifest", storage());
    made->setEventCallback([this, made](velamo::extension::EventAssetsManagerEx* event) {
        EXPECT_EQ(event->getAssetsManagerEx(), made);
        // The state is read inside the callback because the manager moves on afterwards. Recording
        // comes before onEvent, so count() there includes the current event: 1 at the first
        // download.
        events.push_back(RecordedEvent{event->getEventCode(), event->getAssetId(), event->getMessage(), made->getState()});
        if (onEvent) {
            onEvent(events.back());
        }
    });
    return made;
}

bool HotUpdateTest::pumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The condition is checked before the first pump, so one that already holds returns true
    // without running the scheduler.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        scheduler->update(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool HotUpdateTest::updateInAChildThatIsKilled(const std::function<void(Manager*)>& arm) {
    // fork copies only the calling thread, so tests call this before making a manager in the
    // parent. The child's manager and events are its own copies.
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        manager = makeManager();
        arm(manager);
        manager->update();
        pumpUntil([]() { return false; });
        // Reached only when no kill came. _exit skips static destructors and the rest of the test
        // run, which would act on folders and a server the parent still uses; code 3 is no signal,
        // so the parent returns false.
        _exit(3);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool HotUpdateTest::waitForEnd() {
    // Only events recorded after this call count, so an ending left from an earlier step cannot
    // satisfy the wait.
    const size_t from = events.size();
    return pumpUntil([this, from]() {
        for (size_t i = from; i < events.size(); ++i) {
            switch (events[i].code) {
                case Code::UPDATE_DONE:
                case Code::UPDATE_INCOMPLETE:
                case Code::NO_NEWER_VERSION:
                case Code::MANIFEST_PARSE_FAILED:
                case Code::MANIFEST_DOWNLOAD_FAILED:
                case Code::LOCAL_MANIFEST_MISSING:
                    return true;
                // A failed asset does not end the batch, and NEW_VERSION_AVAILABLE also occurs
                // mid-update, so tests of a check that finds one use pumpUntil.
                default:
                    break;
            }
        }
        return false;
    });
}

std::vector<int> HotUpdateTest::codes(bool withProgress) const {
    std::vector<int> result;
    for (const RecordedEvent& event : events) {
        // The number of progress events depends on timing, so they are left out by default to
        // allow exact comparisons.
        if (withProgress || event.code != Code::PROGRESS_CHANGED) {
            result.push_back(event.code);
        }
    }
    return result;
}

int HotUpdateTest::count(int code) const {
    int n = 0;
    for (const RecordedEvent& event : events) {
        n += event.code == code;
    }
    return n;
}

} // namespace velamo_test
