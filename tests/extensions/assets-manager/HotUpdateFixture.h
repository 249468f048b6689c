#pragma once

// A whole hot update against nginx on loopback: the application's manifest in a bundle folder, the
// server's release under a folder named after the test, a manager on a fresh storage folder, and
// every event recorded with the manager's state at that moment. nginx answers 500 for a file while
// a marker "<file>.500" lies beside it (see failWith500), sends it at 64 KB/s while "<file>.slow"
// does, and logs "$uri $status $http_range" for every request (accessLog).

#include "AssetsManagerEx.h"
#include "support/LoopbackNginx.h"
#include "velamo/network/downloader/LoopbackServers.h"

#include "base/VLScheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velamo_test {

struct Asset {
    Asset(std::string k, std::string c, bool z = false, std::string p = "", std::string m = "")
        : key(std::move(k)), content(std::move(c)), compressed(z), path(std::move(p)), md5(std::move(m)) {}
    std::string key;
    std::string content;
    bool compressed = false;
    // The path on disk and on the server; the key when empty.
    std::string path;
    // The MD5 the manifest announces; the content's when empty.
    std::string md5;
};

struct RecordedEvent {
    int code;
    std::string assetId;
    std::string message;
    int state;
};

std::string md5Hex(const std::string& bytes);

// An archive of tests/fixtures/assets-manager.
std::string zipFixture(const std::string& name);

// Two releases: 2.0 changes a.txt, removes gone.txt and adds b/c.txt.
extern const std::vector<Asset> kV1;
extern const std::vector<Asset> kV2;

class HotUpdateTest : public ::testing::Test {
protected:
    using Manager = velamo::extension::AssetsManagerEx;
    using Code = velamo::extension::EventAssetsManagerEx::EventCode;

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The release the server offers; `upload` false leaves the files out (they fail with 404).
    void publish(const std::string& version, const std::vector<Asset>& assets, bool upload = true);
    void upload(const Asset& asset);
    // While on, the server answers the asset's path with 500 instead of the file.
    void failWith500(const Asset& asset, bool on);
    // The manifest shipped with the application.
    void install(const std::string& version, const std::vector<Asset>& assets);
    std::string manifestJson(const std::string& version, const std::vector<Asset>& assets) const;
    Manager* makeManager();
    // Pumps the scheduler until an event that ends an update or a check arrives.
    bool waitForEnd();
    bool pumpUntil(const std::function<bool()>& done);
    // Runs makeManager(), `arm` and update() in a forked child until something in it raises SIGKILL;
    // true when the child died of that kill (it gives up after a minute).
    bool updateInAChildThatIsKilled(const std::function<void(Manager*)>& arm);
    std::vector<int> codes(bool withProgress = false) const;
    int count(int code) const;
    std::string storage(const std::string& name = "") const { return _work->path() + "/storage/" + name; }
    std::string temp() const { return _work->path() + "/storage_temp/"; }
    // The application's writable folder, where pending applies are noted.
    std::string writable() const { return _work->path() + "/documents/"; }
    std::string serverUrl(const std::string& path) const;
    std::string serverDir() const;
    static std::string accessLog();

    static std::unique_ptr<TempDir> s_root;
    static std::unique_ptr<LoopbackNginx> s_nginx;
    static int s_port;

    std::shared_ptr<velamo::Scheduler> scheduler;
    std::vector<RecordedEvent> events;
    // Called with each event after it is recorded.
    std::function<void(const RecordedEvent&)> onEvent;
    Manager* manager = nullptr;

private:
    std::unique_ptr<TempDir> _work;
};

} // namespace velamo_test
