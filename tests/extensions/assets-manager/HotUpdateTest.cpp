#include "HotUpdateFixture.h"

#include "platform/VLFileUtils.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace velamo_test {
namespace {

using State = velamo::extension::AssetsManagerEx::UpdateState;
using Code = velamo::extension::EventAssetsManagerEx::EventCode;

const std::vector<Asset> kV1{{"a.txt", "a version 1"}, {"gone.txt", "removed in 2"}, {"same.txt", "unchanged"}};
const std::vector<Asset> kV2{{"a.txt", "a version 2"}, {"b/c.txt", "new in 2"}, {"same.txt", "unchanged"}};

std::string fixture(const std::string& name) {
    return readFile(std::string(VELAMO_SOURCE_DIR) + "/tests/fixtures/assets-manager/" + name);
}

TEST_F(HotUpdateTest, AFreshUpdateDownloadsTheDifferenceAndAppliesIt) {
    install("1.0", kV1);
    publish("2.0", kV2);
    ASSERT_TRUE(writeFile(storage("gone.txt"), "left by an earlier update"));
    manager = makeManager();
    ASSERT_EQ(manager->getState(), int(State::IDLE));
    manager->update();
    ASSERT_TRUE(waitForEnd());

    ASSERT_GE(events.size(), 2u);
    const auto start = std::find_if(events.begin(), events.end(), [](const RecordedEvent& e) {
        return e.code == Code::PROGRESS_CHANGED && !e.message.empty();
    });
    ASSERT_NE(start, events.end());
    EXPECT_EQ(start->message, "Start to update 2 files from remote package.");
    EXPECT_EQ((start + 1)->code, Code::NEW_VERSION_AVAILABLE);
    EXPECT_EQ((start + 1)->state, int(State::ASSETS_DOWNLOADING));
    EXPECT_EQ(codes(), (std::vector<int>{Code::NEW_VERSION_AVAILABLE, Code::ASSET_DOWNLOADED, Code::ASSET_DOWNLOADED,
                                         Code::UPDATE_DONE}));
    EXPECT_EQ(events.back().state, int(State::CURRENT));

    EXPECT_EQ(readFile(storage("a.txt")), "a version 2");
    EXPECT_EQ(readFile(storage("b/c.txt")), "new in 2");
    EXPECT_FALSE(fileExists(storage("gone.txt")));
    EXPECT_FALSE(fileExists(storage("same.txt")));
    EXPECT_FALSE(fileExists(temp()));
    EXPECT_EQ(manager->getLocalManifest()->getVersion(), "2.0");
    EXPECT_EQ(manager->getLocalManifest()->getManifestRoot(), storage());
    EXPECT_EQ(manager->getRemoteManifest(), nullptr);
    EXPECT_EQ(velamo::FileUtils::getInstance()->getSearchPaths().front(), storage());

    // The next start takes the stored manifest and finds nothing newer.
    manager->release();
    events.clear();
    manager = makeManager();
    EXPECT_EQ(manager->getLocalManifest()->getVersion(), "2.0");
    manager->checkUpdate();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(codes(), (std::vector<int>{Code::NO_NEWER_VERSION}));
    EXPECT_EQ(manager->getState(), int(State::CURRENT));
}

TEST_F(HotUpdateTest, ANewerVersionWithIdenticalAssetsIsAppliedWithoutDownloads) {
    install("1.0", kV1);
    publish("1.1", kV1);
    manager = makeManager();
    manager->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(codes(), (std::vector<int>{Code::UPDATE_DONE, Code::NEW_VERSION_AVAILABLE}));
    EXPECT_EQ(manager->getState(), int(State::CURRENT));
    EXPECT_EQ(manager->getLocalManifest()->getVersion(), "1.1");
    EXPECT_TRUE(fileExists(storage("project.manifest")));
}

TEST_F(HotUpdateTest, ACheckPreparesTheBatchAndUpdateStartsIt) {
    install("1.0", kV1);
    publish("2.0", kV2);
    manager = makeManager();
    manager->checkUpdate();
    ASSERT_TRUE(pumpUntil([this]() { return count(Code::NEW_VERSION_AVAILABLE) > 0; }));
    ASSERT_EQ(codes(), (std::vector<int>{Code::NEW_VERSION_AVAILABLE}));
    EXPECT_EQ(events.back().state, int(State::UPDATE_PREPARED));
    EXPECT_EQ(manager->getTotalFiles(), 2);
    manager->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(count(Code::UPDATE_DONE), 1);
}

TEST_F(HotUpdateTest, AFailedAssetEndsIncompleteAndARetryFinishesTheUpdate) {
    install("1.0", kV1);
    publish("2.0", kV2, false);
    upload(kV2[0]);
    manager = makeManager();
    manager->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(count(Code::ASSET_FAILED), 1);
    EXPECT_EQ(events.back().code, Code::UPDATE_INCOMPLETE);
    EXPECT_EQ(manager->getState(), int(State::FAILED));
    EXPECT_EQ(readFile(storage("a.txt")), "");

    upload(kV2[1]);
    events.clear();
    manager->downloadFailedAssets();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(codes(), (std::vector<int>{Code::ASSET_DOWNLOADED, Code::UPDATE_DONE}));
    EXPECT_EQ(readFile(storage("a.txt")), "a version 2");
    EXPECT_EQ(readFile(storage("b/c.txt")), "new in 2");

    // Nothing failed: a retry has nothing to apply.
    events.clear();
    manager->downloadFailedAssets();
    EXPECT_TRUE(events.empty());
}

TEST_F(HotUpdateTest, AnMd5MismatchSeenByTheVerifyCallbackFailsTheAsset) {
    install("1.0", kV1);
    std::vector<Asset> tampered = kV2;
    tampered[1].md5 = md5Hex("what the server should have sent");
    publish("2.0", tampered);
    manager = makeManager();
    manager->setVerifyCallback([](const std::string& path, velamo::extension::ManifestAsset asset) {
        return md5Hex(readFile(path)) == asset.md5;
    });
    manager->update();
    ASSERT_TRUE(waitForEnd());
    const auto failed = std::find_if(events.begin(), events.end(),
                                     [](const RecordedEvent& e) { return e.code == Code::ASSET_FAILED; });
    ASSERT_NE(failed, events.end());
    EXPECT_EQ(failed->assetId, "b/c.txt");
    EXPECT_EQ(failed->message, "Asset file verification failed after downloaded");
    EXPECT_EQ(events.back().code, Code::UPDATE_INCOMPLETE);
    EXPECT_FALSE(fileExists(storage("b/c.txt")));
    EXPECT_FALSE(fileExists(storage("a.txt")));
}

TEST_F(HotUpdateTest, ACompressedAssetIsExtractedBeforeItCountsAsDownloaded) {
    install("1.0", kV1);
    publish("2.0", {{"pack", fixture("nested.zip"), true, "res/pack.zip"}});
    manager = makeManager();
    manager->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(codes(), (std::vector<int>{Code::NEW_VERSION_AVAILABLE, Code::ASSET_DOWNLOADED, Code::UPDATE_DONE}));
    EXPECT_EQ(readFile(storage("res/d/e/f.txt")), "nested file\n");
    EXPECT_TRUE(fileExists(storage("res/empty.txt")));
    EXPECT_FALSE(fileExists(storage("res/pack.zip")));
}

struct ZipCase {
    const char* name;
    const char* fixture;
};

void PrintTo(const ZipCase& c, std::ostream* os) { *os << c.name; }

class UnsafeArchive : public HotUpdateTest, public ::testing::WithParamInterface<ZipCase> {};

TEST_P(UnsafeArchive, StopsExtractionAndFailsTheAsset) {
    install("1.0", kV1);
    publish("2.0", {{"pack", fixture(GetParam().fixture), true, "res/pack.zip"}});
    manager = makeManager();
    manager->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(codes(), (std::vector<int>{Code::NEW_VERSION_AVAILABLE, Code::EXTRACT_FAILED, Code::ASSET_FAILED,
                                         Code::UPDATE_INCOMPLETE}));
    EXPECT_EQ(events.back().state, int(State::FAILED));
    // Nothing lands outside the temporary folder, and no link is made.
    EXPECT_FALSE(fileExists(temp() + "evil.txt"));
    EXPECT_FALSE(fileExists("/tmp/velamo-evil.txt"));
    EXPECT_FALSE(std::filesystem::is_symlink(temp() + "res/link"));
    EXPECT_FALSE(fileExists(temp() + "res/pack.zip"));
}

const ZipCase kZipCases[] = {
    {"ParentFolder", "dotdot.zip"}, {"AbsolutePath", "absolute.zip"}, {"NameOf600Bytes", "longname.zip"},
    {"SymbolicLink", "symlink.zip"}, {"Corrupt", "corrupt.zip"},
};

INSTANTIATE_TEST_SUITE_P(HotUpdate, UnsafeArchive, ::testing::ValuesIn(kZipCases),
                         [](const ::testing::TestParamInfo<ZipCase>& info) { return std::string(info.param.name); });

TEST_F(HotUpdateTest, AManifestPathLeavingTheStorageFolderIsRefused) {
    install("1.0", kV1);
    publish("2.0", {{"evil", "x", false, "../escaped.txt"}});
    manager = makeManager();
    manager->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(codes(), (std::vector<int>{Code::MANIFEST_PARSE_FAILED}));
    EXPECT_EQ(manager->getState(), int(State::IDLE));
    EXPECT_FALSE(fileExists(storage("../escaped.txt")));
}

TEST_F(HotUpdateTest, AnUpdateKilledDuringItsBatchResumesWithTheAssetsNotSavedAsDownloaded) {
    install("1.0", kV1);
    publish("2.0", {{"r1", std::string(4000, '1')}, {"r2", std::string(4000, '2')}, {"r3", std::string(4000, '3')}});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // One download at a time; the kill comes after the first success was saved.
        manager = makeManager();
        manager->setMaxConcurrentTask(1);
        manager->setEventCallback([](velamo::extension::EventAssetsManagerEx* event) {
            static int downloaded = 0;
            if (event->getEventCode() == Code::ASSET_DOWNLOADED && ++downloaded == 2) {
                raise(SIGKILL);
            }
        });
        manager->update();
        pumpUntil([]() { return false; });
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    manager = makeManager();
    manager->update();
    ASSERT_TRUE(waitForEnd());
    const auto start = std::find_if(events.begin(), events.end(),
                                    [](const RecordedEvent& e) { return !e.message.empty(); });
    ASSERT_NE(start, events.end());
    EXPECT_EQ(start->message, "Resuming from previous unfinished update, 2 files remains to be finished.");
    EXPECT_TRUE(manager->isResuming());
    EXPECT_EQ(count(Code::ASSET_DOWNLOADED), 2);
    EXPECT_EQ(events.back().code, Code::UPDATE_DONE);
    for (const char* name : {"r1", "r2", "r3"}) {
        EXPECT_EQ(readFile(storage(name)).size(), 4000u) << name;
    }
}

} // namespace
} // namespace velamo_test
