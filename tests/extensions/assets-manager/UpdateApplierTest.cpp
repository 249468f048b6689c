#include "UpdateApplier.h"

#include "shim/foundation/FileSync.h"
#include "support/SmallTmpfs.h"
#include "velamo/network/downloader/LoopbackServers.h"

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using velamo::extension::UpdateApplier;
using velamo_test::fileExists;
using velamo_test::readFile;
using velamo_test::runOnSmallTmpfs;
using velamo_test::TempDir;
using velamo_test::writeFile;

namespace {

using Files = std::map<std::string, std::string>;

void writeTree(const std::string& root, const Files& files) {
    std::filesystem::create_directories(root);
    for (const auto& [name, content] : files) {
        std::filesystem::create_directories(std::filesystem::path(root + name).parent_path());
        ASSERT_TRUE(writeFile(root + name, content));
    }
}

// Every regular file below `root`, by relative path.
Files filesIn(const std::string& root) {
    Files files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[entry.path().string().substr(root.size())] = readFile(entry.path().string());
        }
    }
    return files;
}

// The old version in storage, the new one downloaded into the temporary folder: "gone.png" is
// removed by the update, "keep.png" is untouched, "res/a.png" and the manifest change, "res/new.png"
// is added. ".hidden" and "res/stray.tmp" lie in the temporary folder without being listed: neither
// moves.
class UpdateApplierTest : public ::testing::Test {
protected:
    void SetUp() override {
        storage = dir.path() + "/store/";
        temp = dir.path() + "/store_temp/";
        writeTree(storage, oldFiles);
        writeTree(temp, {{"project.manifest", "v2"}, {"project.manifest.temp", "progress"}, {"res/a.png", "a2"},
                         {"res/new.png", "n2"}, {".hidden", "h2"}, {"res/stray.tmp", "partial"}});
    }

    Files storageFiles() const { return filesIn(storage); }

    TempDir dir;
    std::string storage;
    std::string temp;
    const Files oldFiles{{"project.manifest", "v1"}, {"res/a.png", "a1"}, {"gone.png", "g1"}, {"keep.png", "k"}};
    const Files newFiles{{"project.manifest", "v2"}, {"res/a.png", "a2"}, {"res/new.png", "n2"}, {"keep.png", "k"}};
    // What the new manifest lists ("keep.png" was not downloaded, ".hidden" is listed but never moves).
    const std::vector<std::string> listed{"res/a.png", "res/new.png", "keep.png", ".hidden"};
};

TEST_F(UpdateApplierTest, MovesEveryFileRemovesDroppedOnesAndKeepsAReplacedPath) {
    // "res/a.png" is both removed under an old key and written by the new version.
    EXPECT_TRUE(UpdateApplier(temp, storage).apply(listed, {"gone.png", "res/a.png", "../outside"}));
    EXPECT_EQ(storageFiles(), newFiles);
    EXPECT_FALSE(UpdateApplier(temp, storage).hasJournal());
}

TEST_F(UpdateApplierTest, AKillAtAnyStepLeavesTheOldOrTheNewVersionComplete) {
    // Steps: the journal, a removal, two moves, the flush and the manifest's move; a kill at each.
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
            UpdateApplier(temp, storage).apply(listed, {"gone.png"});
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
    EXPECT_FALSE(applier.apply(listed, {}));
    EXPECT_TRUE(applier.hasJournal());
    std::filesystem::remove(storage + "res/new.png");
    EXPECT_TRUE(applier.recover());
    EXPECT_EQ(storageFiles().at("res/new.png"), "n2");
}

TEST_F(UpdateApplierTest, AFolderThatCannotBeFlushedFailsTheApplyAndKeepsTheJournal) {
    // Once the files have moved (step 4), the device fails every flush.
    UpdateApplier::setStepHook([](size_t step) {
        if (step == 4) {
            shim::injectSyncError(EIO);
        }
    });
    UpdateApplier applier(temp, storage);
    const bool applied = applier.apply(listed, {"gone.png"});
    UpdateApplier::setStepHook(nullptr);
    shim::injectSyncError(0);
    EXPECT_FALSE(applied);
    EXPECT_TRUE(applier.hasJournal());
    EXPECT_EQ(readFile(storage + "project.manifest"), "v1");
}

// A device that reports a write error when the downloaded files are flushed: nothing is journaled
// or moved.
TEST_F(UpdateApplierTest, AFlushThatFailsBeforeTheJournalLeavesStorageAsItWas) {
    UpdateApplier applier(temp, storage);
    shim::injectSyncError(EIO);
    const bool applied = applier.apply(listed, {"gone.png"});
    shim::injectSyncError(0);
    EXPECT_FALSE(applied);
    EXPECT_FALSE(applier.hasJournal());
    EXPECT_EQ(storageFiles(), oldFiles);
}

// Layouts whose paths change between file and folder or are reused: the old version in storage, the
// new one in the temporary folder, and what the manifests' difference removes.
struct Layout {
    const char* name;
    Files oldFiles;
    Files newFiles;
    std::vector<std::string> removals;
};

void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

class ApplyLayout : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override {
        storage = dir.path() + "/store/";
        temp = dir.path() + "/store_temp/";
    }

    void reset() {
        std::filesystem::remove_all(storage);
        std::filesystem::remove_all(temp);
        Files oldFiles = GetParam().oldFiles;
        oldFiles["project.manifest"] = "v1";
        Files newFiles = GetParam().newFiles;
        newFiles["project.manifest"] = "v2";
        writeTree(storage, oldFiles);
        writeTree(temp, newFiles);
    }

    Files storageFiles() const { return filesIn(storage); }

    std::vector<std::string> listed() const {
        std::vector<std::string> names;
        for (const auto& entry : GetParam().newFiles) {
            names.push_back(entry.first);
        }
        return names;
    }

    Files withManifest(Files files, const char* version) const {
        files["project.manifest"] = version;
        return files;
    }

    TempDir dir;
    std::string storage;
    std::string temp;
};

TEST_P(ApplyLayout, AFailureAtAnyStepKeepsTheOldManifestAndTheNextStartFindsOneVersionWhole) {
    const Files oldVersion = withManifest(GetParam().oldFiles, "v1");
    const Files newVersion = withManifest(GetParam().newFiles, "v2");
    // Each round fails one more step; the round past the last step applies the whole update.
    for (size_t failAt = 1;; ++failAt) {
        SCOPED_TRACE("failure at step " + std::to_string(failAt));
        reset();
        bool failed = false;
        UpdateApplier::setFailureHook([failAt, &failed](size_t step) { return failed = failed || step == failAt; });
        const bool applied = UpdateApplier(temp, storage).apply(listed(), GetParam().removals);
        UpdateApplier::setFailureHook(nullptr);
        EXPECT_EQ(applied, !failed);
        if (applied) {
            EXPECT_EQ(storageFiles(), newVersion);
            break;
        }
        EXPECT_EQ(readFile(storage + "project.manifest"), "v1");
        // The next start completes what the journal holds: a failure after it was written leaves the new version.
        ASSERT_TRUE(UpdateApplier(temp, storage).recover());
        EXPECT_EQ(storageFiles(), failAt == 1 ? oldVersion : newVersion);
        ASSERT_LT(failAt, 20u);
    }
}

const Layout kLayouts[] = {
    {"FolderBecomesFile", {{"a/b.txt", "1"}, {"c.txt", "1"}}, {{"a", "2"}, {"c.txt", "2"}}, {"a/b.txt"}},
    {"FileBecomesFolder", {{"a", "1"}, {"c.txt", "1"}}, {{"a/b.txt", "2"}, {"c.txt", "2"}}, {"a"}},
    {"DeepFolderBecomesFile", {{"d/e/f.txt", "1"}}, {{"d", "2"}, {"g/h.txt", "2"}}, {"d/e/f.txt"}},
    // "p.txt" is removed under its old key and written under a new one; "q.txt" just goes.
    {"RemovedPathReused", {{"p.txt", "1"}, {"q.txt", "1"}}, {{"p.txt", "2"}}, {"p.txt", "q.txt"}},
    // The first removal leaves "d" (not yet empty) to be flushed, the second removes it.
    {"FolderEmptiedByItsRemovals", {{"keep.txt", "1"}, {"d/x.txt", "1"}, {"d/y.txt", "1"}}, {{"keep.txt", "2"}},
     {"d/x.txt", "d/y.txt"}},
    {"DeepFoldersEmptiedByItsRemovals", {{"d/e/x.txt", "1"}, {"d/y.txt", "1"}, {"z.txt", "1"}}, {{"z.txt", "2"}},
     {"d/e/x.txt", "d/y.txt"}},
};

INSTANTIATE_TEST_SUITE_P(UpdateApplier, ApplyLayout, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

// Fills a file system's inodes with empty files, then frees `spare` of them.
bool fillInodes(const std::string& folder, int spare) {
    std::vector<std::string> fillers;
    for (;;) {
        const std::string path = folder + "/" + std::to_string(fillers.size());
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) {
            break;
        }
        close(fd);
        fillers.push_back(path);
    }
    if (errno != ENOSPC || int(fillers.size()) < spare) {
        return false;
    }
    for (int i = 0; i < spare; ++i) {
        std::remove(fillers[fillers.size() - 1 - i].c_str());
    }
    return true;
}

TEST(UpdateApplierInodes, AnInodeLimitFailsTheApplyWithTheOldManifestAndTheNextStartFindsOneVersionWhole) {
    // The new version needs a folder "b" in storage, made before "z.txt" replaces its old file (which
    // frees an inode). With no inode to spare the journal cannot be written; with one it can, but "b"
    // cannot be made; with two the update applies.
    for (int spare = 0; spare <= 2; ++spare) {
        SCOPED_TRACE(std::to_string(spare) + " spare inodes");
        TempDir dir;
        const std::string root = dir.path() + "/fs";
        std::filesystem::create_directories(root);
        const int status = runOnSmallTmpfs(root, 64, [&root, spare]() {
            const std::string storage = root + "/store/";
            const std::string temp = root + "/store_temp/";
            const std::string fill = root + "/fill";
            std::filesystem::create_directories(storage);
            std::filesystem::create_directories(temp);
            std::filesystem::create_directories(fill);
            if (!writeFile(storage + "project.manifest", "v1") || !writeFile(storage + "z.txt", "1") ||
                !writeFile(temp + "project.manifest", "v2") || !writeFile(temp + "z.txt", "2") ||
                !std::filesystem::create_directories(temp + "b") || !writeFile(temp + "b/c.txt", "2") ||
                !fillInodes(fill, spare)) {
                fprintf(stderr, "could not lay out the file system\n");
                return false;
            }
            const bool applied = UpdateApplier(temp, storage).apply({"z.txt", "b/c.txt"}, {});
            const std::string manifest = readFile(storage + "project.manifest");
            if (applied != (spare == 2) || manifest != (applied ? "v2" : "v1")) {
                fprintf(stderr, "apply %d with manifest %s\n", int(applied), manifest.c_str());
                return false;
            }
            // The next start, with room again.
            std::filesystem::remove_all(fill);
            if (!UpdateApplier(temp, storage).recover()) {
                fprintf(stderr, "recovery failed\n");
                return false;
            }
            const bool whole = spare == 0 ? readFile(storage + "project.manifest") == "v1" && readFile(storage + "z.txt") == "1" &&
                                                !fileExists(storage + "b/c.txt")
                                          : readFile(storage + "project.manifest") == "v2" && readFile(storage + "z.txt") == "2" &&
                                                readFile(storage + "b/c.txt") == "2";
            if (!whole) {
                fprintf(stderr, "storage holds neither version whole\n");
            }
            return whole;
        });
        if (status == velamo_test::kSmallTmpfsRefused) {
            GTEST_SKIP() << "a tmpfs in a user namespace is not allowed here (unshare -rm); the inode limit is not tested";
        }
        EXPECT_EQ(status, 0);
    }
}

} // namespace
