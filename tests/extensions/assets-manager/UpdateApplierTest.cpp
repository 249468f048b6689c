#include "UpdateApplier.h"

#include "velamo/network/downloader/LoopbackServers.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

using velamo::extension::UpdateApplier;
using velamo_test::readFile;
using velamo_test::TempDir;
using velamo_test::writeFile;

namespace {

using Files = std::map<std::string, std::string>;

// The old version in storage, the new one downloaded into the temporary folder: "gone.png" is
// removed by the update, "keep.png" is untouched, "res/a.png" and the manifest change, "res/new.png"
// and ".hidden" are added.
class UpdateApplierTest : public ::testing::Test {
protected:
    void SetUp() override {
        storage = dir.path() + "/store/";
        temp = dir.path() + "/store_temp/";
        write(storage, oldFiles);
        write(temp, {{"project.manifest", "v2"}, {"project.manifest.temp", "progress"}, {"res/a.png", "a2"},
                     {"res/new.png", "n2"}, {".hidden", "h2"}});
    }

    static void write(const std::string& root, const Files& files) {
        for (const auto& [name, content] : files) {
            std::filesystem::create_directories(std::filesystem::path(root + name).parent_path());
            ASSERT_TRUE(writeFile(root + name, content));
        }
    }

    Files storageFiles() const {
        Files files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(storage)) {
            if (entry.is_regular_file()) {
                files[entry.path().string().substr(storage.size())] = readFile(entry.path().string());
            }
        }
        return files;
    }

    TempDir dir;
    std::string storage;
    std::string temp;
    const Files oldFiles{{"project.manifest", "v1"}, {"res/a.png", "a1"}, {"gone.png", "g1"}, {"keep.png", "k"}};
    const Files newFiles{{"project.manifest", "v2"}, {"res/a.png", "a2"}, {"res/new.png", "n2"},
                         {".hidden", "h2"}, {"keep.png", "k"}};
};

TEST_F(UpdateApplierTest, MovesEveryFileRemovesDroppedOnesAndKeepsAReplacedPath) {
    // "res/a.png" is both removed under an old key and written by the new version.
    EXPECT_TRUE(UpdateApplier(temp, storage).apply({"gone.png", "res/a.png", "../outside"}));
    EXPECT_EQ(storageFiles(), newFiles);
    EXPECT_FALSE(UpdateApplier(temp, storage).hasJournal());
}

TEST_F(UpdateApplierTest, AKillAtAnyStepLeavesTheOldOrTheNewVersionComplete) {
    // Steps: the journal, three moves, a removal and the manifest's move; a kill at each.
    for (size_t killAt = 0; killAt <= 7; ++killAt) {
        SCOPED_TRACE("kill after step " + std::to_string(killAt));
        TearDown();
        std::filesystem::remove_all(storage);
        std::filesystem::remove_all(temp);
        SetUp();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            UpdateApplier::setStepHook([killAt](size_t step) {
                if (step == killAt) {
                    raise(SIGKILL);
                }
            });
            UpdateApplier(temp, storage).apply({"gone.png"});
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The next start completes what the journal holds.
        UpdateApplier next(temp, storage);
        ASSERT_TRUE(next.recover());
        Files now = storageFiles();
        EXPECT_TRUE(now == oldFiles || now == newFiles) << "mixed state, manifest " << now["project.manifest"];
        EXPECT_EQ(now == newFiles, killAt > 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    }
}

TEST_F(UpdateApplierTest, ARefusedMoveKeepsTheJournalAndReportsFailure) {
    std::filesystem::create_directories(storage + "res/new.png");
    UpdateApplier applier(temp, storage);
    EXPECT_FALSE(applier.apply({}));
    EXPECT_TRUE(applier.hasJournal());
    std::filesystem::remove(storage + "res/new.png");
    EXPECT_TRUE(applier.recover());
    EXPECT_EQ(storageFiles().at("res/new.png"), "n2");
}

} // namespace
