#include "HotUpdateFixture.h"

#include "support/SmallTmpfs.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace velamo_test {
namespace {

// Whole updates on a small file system: the folder that holds the bundle, the storage and its
// temporary folder and the writable folder is a tmpfs of its own, mounted in a child process.
class HotUpdateDiskFull : public HotUpdateTest {
protected:
    std::string workFolder() const { return storage().substr(0, storage().size() - std::string("storage/").size()); }

    // Runs `body` with the tmpfs mounted and the folders the fixture made before made again on it.
    void onSmallDisk(int kilobytes, int inodes, const std::function<bool()>& body) {
        const int status = runOnSmallTmpfs(
            workFolder(), inodes,
            [this, &body]() {
                std::filesystem::create_directories(writable());
                return body();
            },
            kilobytes);
        if (status == kSmallTmpfsRefused) {
            GTEST_SKIP() << "a tmpfs in a user namespace is not allowed here (unshare -rm)";
        }
        EXPECT_EQ(status, 0);
    }

    // A new manager on the storage runs an update, which ends with `code`.
    bool updateEndsWith(int code) {
        if (manager != nullptr) {
            manager->release();
        }
        events.clear();
        manager = makeManager();
        manager->update();
        if (!waitForEnd()) {
            fprintf(stderr, "the update did not end\n");
            return false;
        }
        // A failure found as the update starts comes before the new version's event.
        if (count(code) != 1) {
            fprintf(stderr, "the update ended with %d, not %d: %s\n", events.back().code, code,
                    events.back().message.c_str());
            return false;
        }
        return true;
    }
};

// The manifest announces more bytes than the disk has free: nothing is downloaded.
TEST_F(HotUpdateDiskFull, AnUpdateLargerThanTheFreeSpaceFailsBeforeItsFirstDownload) {
    publish("2.0", {{"a.txt", "a version 2"}, {"big.bin", std::string(3000000, 'b')}});
    onSmallDisk(1024, 256, [this]() {
        install("1.0", kV1);
        if (!updateEndsWith(Code::UPDATE_INCOMPLETE)) {
            return false;
        }
        const std::string uri = std::string("/") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                "/big.bin ";
        if (accessLog().find(uri) != std::string::npos) {
            fprintf(stderr, "big.bin was asked for\n");
            return false;
        }
        return !fileExists(temp() + "big.bin.tmp");
    });
}

// An update that ran out of inodes keeps the files it downloaded; the next check finds no inode for
// the version file, frees the earlier update's files and goes on to a newer version that fits.
TEST_F(HotUpdateDiskFull, AnUpdateThatRanOutOfInodesDoesNotStopTheNextOne) {
    std::vector<Asset> many;
    for (int i = 0; i < 60; ++i) {
        many.push_back({"many/" + std::to_string(i) + ".txt", "file " + std::to_string(i)});
    }
    publish("2.0", many);
    onSmallDisk(4096, 40, [this]() {
        install("1.0", kV1);
        if (!updateEndsWith(Code::UPDATE_INCOMPLETE)) {
            return false;
        }
        publish("3.0", {{"a.txt", "a version 3"}, {"same.txt", "unchanged"}});
        if (!updateEndsWith(Code::UPDATE_DONE)) {
            return false;
        }
        return readFile(storage("a.txt")) == "a version 3" && manager->getLocalManifest()->getVersion() == "3.0";
    });
}

} // namespace
} // namespace velamo_test
