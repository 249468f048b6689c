#include "HotUpdateFixture.h"

#include "base/RefPtr.h"
#include "network/ResumeFile.h"
#include "platform/FileUtils.h"

#include "PendingApply.h"
#include "StorageLock.h"
#include "UpdateApplier.h"

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace velamo_test {
namespace {

using State = velamo::extension::AssetsManagerEx::UpdateState;
using Code = velamo::extension::EventAssetsManagerEx::EventCode;


const RecordedEvent* firstOf(const std::vector<RecordedEvent>& events, int code) {
    const auto found =
        std::find_if(events.begin(), events.end(), [code](const RecordedEvent& e) { return e.code == code; });
    return found == events.end() ? nullptr : &*found;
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

// A check announces the size of the batch it prepared; the batch's start counts the sizes again
// from nothing, so the event that announces the start reads none yet.
TEST_F(HotUpdateTest, TheBatchSizeIsAnnouncedByTheCheckAndCountedAgainAtTheStart) {
    install("1.0", kV1);
    publish("2.0", kV2);
    const double batchBytes = double(kV2[0].content.size() + kV2[1].content.size());
    manager = makeManager();
    manager->checkUpdate();
    ASSERT_TRUE(pumpUntil([this]() { return count(Code::NEW_VERSION_AVAILABLE) > 0; }));
    EXPECT_EQ(manager->getTotalBytes(), batchBytes);

    std::vector<double> atStart;
    onEvent = [this, &atStart](const RecordedEvent& event) {
        if (event.code == Code::PROGRESS_CHANGED && !event.message.empty()) {
            atStart.push_back(manager->getTotalBytes());
        }
    };
    manager->update();
    ASSERT_TRUE(waitForEnd());
    onEvent = nullptr;
    EXPECT_EQ(atStart, std::vector<double>{0});
    EXPECT_EQ(manager->getTotalBytes(), batchBytes);
    EXPECT_EQ(count(Code::UPDATE_DONE), 1);
}

TEST_F(HotUpdateTest, A500InTheMiddleOfTheBatchEndsIncompleteAndARetryFinishesTheUpdate) {
    const std::vector<Asset> release{kV2[0], kV2[1], {"d.txt", "also new in 2"}};
    install("1.0", kV1);
    publish("2.0", release);
    manager = makeManager();
    manager->setMaxConcurrentTask(1);
    // One download at a time: from the first success until the next failure the server answers 500 for
    // every file, so the failure falls between two successes whatever the order.
    onEvent = [this, &release](const RecordedEvent& event) {
        const bool firstSuccess = event.code == Code::ASSET_DOWNLOADED && count(Code::ASSET_DOWNLOADED) == 1;
        if (firstSuccess || event.code == Code::ASSET_FAILED) {
            for (const Asset& asset : release) {
                failWith500(asset, firstSuccess);
            }
        }
    };
    manager->update();
    ASSERT_TRUE(waitForEnd());
    onEvent = nullptr;
    EXPECT_EQ(codes(), (std::vector<int>{Code::NEW_VERSION_AVAILABLE, Code::ASSET_DOWNLOADED, Code::ASSET_FAILED,
                                         Code::ASSET_DOWNLOADED, Code::UPDATE_INCOMPLETE}));
    const RecordedEvent* failed = firstOf(events, Code::ASSET_FAILED);
    ASSERT_NE(failed, nullptr);
    const std::string failedKey = failed->assetId;
    EXPECT_NE(failed->message.find("status code (500)"), std::string::npos) << failed->message;
    EXPECT_EQ(events.back().state, int(State::FAILED));
    EXPECT_EQ(readFile(storage("a.txt")), "");

    events.clear();
    manager->downloadFailedAssets();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(codes(), (std::vector<int>{Code::ASSET_DOWNLOADED, Code::UPDATE_DONE}));
    const RecordedEvent* retried = firstOf(events, Code::ASSET_DOWNLOADED);
    ASSERT_NE(retried, nullptr);
    EXPECT_EQ(retried->assetId, failedKey);
    for (const Asset& asset : release) {
        EXPECT_EQ(readFile(storage(asset.key)), asset.content) << asset.key;
    }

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
    const RecordedEvent* failed = firstOf(events, Code::ASSET_FAILED);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->assetId, "b/c.txt");
    EXPECT_EQ(failed->message, "Asset file verification failed after downloaded");
    EXPECT_EQ(events.back().code, Code::UPDATE_INCOMPLETE);
    EXPECT_FALSE(fileExists(storage("b/c.txt")));
    EXPECT_FALSE(fileExists(storage("a.txt")));
}

TEST_F(HotUpdateTest, ACompressedAssetIsExtractedBeforeItCountsAsDownloaded) {
    install("1.0", kV1);
    publish("2.0", {{"pack", zipFixture("nested.zip"), true, "res/pack.zip"}});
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
    publish("2.0", {{"pack", zipFixture(GetParam().fixture), true, "res/pack.zip"}});
    manager = makeManager();
    manager->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(codes(), (std::vector<int>{Code::NEW_VERSION_AVAILABLE, Code::EXTRACT_FAILED, Code::ASSET_FAILED,
                                         Code::UPDATE_INCOMPLETE}));
    EXPECT_EQ(events.back().state, int(State::FAILED));
    // Nothing lands outside the temporary folder, no link is made, and what was extracted before the
    // failure is gone.
    EXPECT_FALSE(fileExists(temp() + "res/ok.txt"));
    EXPECT_FALSE(fileExists(temp() + "res/big.txt"));
    EXPECT_FALSE(fileExists(temp() + "res/zeros.bin"));
    EXPECT_FALSE(fileExists(temp() + "evil.txt"));
    EXPECT_FALSE(fileExists("/tmp/velamo-evil.txt"));
    EXPECT_FALSE(std::filesystem::is_symlink(temp() + "res/link"));
    EXPECT_FALSE(fileExists(temp() + "res/pack.zip"));
}

const ZipCase kZipCases[] = {
    {"ParentFolder", "dotdot.zip"}, {"AbsolutePath", "absolute.zip"}, {"NameOf600Bytes", "longname.zip"},
    {"SymbolicLink", "symlink.zip"}, {"Corrupt", "corrupt.zip"}, {"Bomb", "bomb.zip"},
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

// The application's manifest is the installed one only when it is newer than the one the last
// applied update left in storage, and storage then starts over empty; on equal versions the stored
// one stays.
TEST_F(HotUpdateTest, TheApplicationsManifestWinsOnlyWhenNewerThanTheStoredOne) {
    struct Case {
        const char* application;
        const char* stored;
        const char* installed;
    };
    const Case cases[] = {{"1.0.1", "1.0.2", "1.0.2"}, {"1.0.3", "1.0.2", "1.0.3"}, {"1.0.2", "1.0.2", "1.0.2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.application) + " over " + c.stored);
        install(c.application, kV1);
        const std::string folder = storage(std::string(c.application) + "-" + c.stored + "/");
        ASSERT_TRUE(writeFile(folder + "project.manifest", manifestJson(c.stored, kV1)));
        ASSERT_TRUE(writeFile(folder + "a.txt", "stored"));
        auto made = velamo::RefPtr<Manager>::adopt(new Manager(storage("../bundle/project.manifest"), folder));
        ASSERT_EQ(made->getState(), int(State::IDLE));
        EXPECT_EQ(made->getLocalManifest()->getVersion(), c.installed);
        const bool storedWins = std::string(c.installed) == c.stored;
        EXPECT_EQ(made->getLocalManifest()->getManifestRoot() == folder, storedWins);
        EXPECT_EQ(fileExists(folder + "a.txt"), storedWins);
        EXPECT_EQ(fileExists(folder + "project.manifest"), storedWins);
    }
}

// Manifests a game hands in are held while the manager uses them and given back once when it goes;
// one it refuses is not kept.
TEST_F(HotUpdateTest, ManifestsHandedInAreHeldWhileUsedAndGivenBackOnce) {
    using velamo::extension::Manifest;
    const auto local = velamo::makeRef<Manifest>(manifestJson("1.0", kV1), storage("../bundle/"));
    const auto remote = velamo::makeRef<Manifest>(manifestJson("2.0", kV2), temp());
    const auto unsafe = velamo::makeRef<Manifest>(manifestJson("3.0", {{"evil", "x", false, "../escaped.txt"}}), temp());
    ASSERT_TRUE(local->isLoaded() && remote->isLoaded() && unsafe->isLoaded());

    auto* made = new Manager("", storage());
    ASSERT_TRUE(made->loadLocalManifest(local.get(), ""));
    EXPECT_FALSE(made->loadLocalManifest(remote.get(), ""));
    EXPECT_FALSE(made->loadRemoteManifest(unsafe.get()));
    ASSERT_TRUE(made->loadRemoteManifest(remote.get()));
    ASSERT_EQ(made->getState(), int(State::UPDATE_AVAILABLE));
    made->prepareUpdate();
    ASSERT_EQ(made->getState(), int(State::UPDATE_PREPARED));
    EXPECT_EQ(made->getTotalFiles(), 2);
    EXPECT_EQ(local->getReferenceCount(), 2u);
    // The remote manifest is also the record of the update being downloaded.
    EXPECT_EQ(remote->getReferenceCount(), 3u);
    EXPECT_EQ(unsafe->getReferenceCount(), 1u);

    made->release();
    EXPECT_EQ(local->getReferenceCount(), 1u);
    EXPECT_EQ(remote->getReferenceCount(), 1u);
}

// Two assets that would share one file in the temporary folder (one named like the other's partial
// body, or two keys with one path) make the manifest refused: storage keeps the old version.
TEST_F(HotUpdateTest, AManifestWhoseAssetsShareAFileIsRefused) {
    const std::vector<std::vector<Asset>> clashes = {
        {{"big", std::string(6000, 'b'), false, "big.bin"}, {"small", "small\n", false, "big.bin.tmp"}},
        {{"one", "first", false, "same.txt"}, {"two", "second", false, "same.txt"}},
    };
    for (const std::vector<Asset>& assets : clashes) {
        SCOPED_TRACE(assets[1].path);
        install("1.0", kV1);
        publish("2.0", assets);
        manager = makeManager();
        manager->update();
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(codes(), (std::vector<int>{Code::MANIFEST_PARSE_FAILED}));
        EXPECT_FALSE(fileExists(storage(assets[0].path)));
        EXPECT_FALSE(fileExists(storage(assets[1].path)));
        manager->release();
        manager = nullptr;
        events.clear();
    }
}

TEST_F(HotUpdateTest, AnUpdateKilledDuringItsBatchResumesWithTheAssetsNotSavedAsDownloaded) {
    install("1.0", kV1);
    publish("2.0", {{"r1", std::string(4000, '1')}, {"r2", std::string(4000, '2')}, {"r3", std::string(4000, '3')}});
    ASSERT_TRUE(updateInAChildThatIsKilled([](Manager* killed) {
        // One download at a time; the kill comes after the first success was saved.
        killed->setMaxConcurrentTask(1);
        killed->setEventCallback([](velamo::extension::EventAssetsManagerEx* event) {
            static int downloaded = 0;
            if (event->getEventCode() == Code::ASSET_DOWNLOADED && ++downloaded == 2) {
                raise(SIGKILL);
            }
        });
    }));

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

// A kill in the middle of an asset's download: the next manager asks only for the rest, at the URL
// the first attempt used.
TEST_F(HotUpdateTest, AnAssetKilledMidDownloadIsResumedWithARangeRequest) {
    install("1.0", kV1);
    std::string big(400000, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = char(i * 7 % 251);
    }
    publish("2.0", {{"big.bin", big}});
    ASSERT_TRUE(writeFile(serverDir() + "big.bin.slow", ""));
    ASSERT_TRUE(updateInAChildThatIsKilled([](Manager* killed) {
        killed->setEventCallback([](velamo::extension::EventAssetsManagerEx* event) {
            if (event->getEventCode() == Code::PROGRESS_CHANGED && event->getAssetId() == "big.bin") {
                raise(SIGKILL);
            }
        });
    }));
    velamo::network::ResumeInfo info;
    uint64_t bodyLength = 0;
    ASSERT_TRUE(velamo::network::ResumeFile::read(temp() + "big.bin.tmp", &info, &bodyLength));
    ASSERT_GT(bodyLength, 0u);
    ASSERT_LT(bodyLength, big.size());
    EXPECT_EQ(info.url, serverUrl("big.bin?md5=" + md5Hex(big)));
    ASSERT_EQ(std::remove((serverDir() + "big.bin.slow").c_str()), 0);

    manager = makeManager();
    manager->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(events.back().code, Code::UPDATE_DONE);
    EXPECT_TRUE(readFile(storage("big.bin")) == big);
    const std::string path = "/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/big.bin";
    EXPECT_NE(accessLog().find(path + " 206 bytes=" + std::to_string(bodyLength) + "-"), std::string::npos)
        << accessLog();
}

struct ApplyKill {
    const char* name;
    size_t step; // as the applier counts them: 0 before its journal, 1 after, then after each move or removal
    bool newVersion;
};

void PrintTo(const ApplyKill& c, std::ostream* os) { *os << c.name; }

// A storage folder holding an applied 1.0, updated to 2.0 by a manager in a child process that is
// killed inside the apply; the next manager on that folder must find one version whole.
class KilledApply : public HotUpdateTest, public ::testing::WithParamInterface<ApplyKill> {
protected:
    using Files = std::map<std::string, std::string>;

    // Every file in storage but the update lock; the manifest's content stands as the version the
    // manager took, or, with no manager yet, as the manifest file names it.
    Files storageFiles() const {
        Files files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(storage())) {
            const std::string name = entry.path().string().substr(storage().size());
            if (entry.is_regular_file() && name != velamo::extension::StorageLock::FILE_NAME) {
                files[name] = readFile(entry.path().string());
            }
        }
        if (files.count("project.manifest") != 0 && manager != nullptr) {
            files["project.manifest"] = manager->getLocalManifest()->getVersion();
        } else if (files.count("project.manifest") != 0) {
            auto* stored = new velamo::extension::Manifest(storage("project.manifest"));
            files["project.manifest"] = stored->getVersion();
            stored->release();
        }
        return files;
    }

    void killDuringTheApply() {
        install("1.0", kV1);
        publish("2.0", kV2);
        ASSERT_TRUE(writeFile(storage("project.manifest"), manifestJson("1.0", kV1)));
        for (const Asset& asset : kV1) {
            ASSERT_TRUE(writeFile(storage(asset.key), asset.content));
        }
        const size_t killAt = GetParam().step;
        ASSERT_TRUE(updateInAChildThatIsKilled([killAt](Manager*) {
            velamo::extension::UpdateApplier::setStepHook([killAt](size_t step) {
                if (step == killAt) {
                    raise(SIGKILL);
                }
            });
        }));
    }

    const Files oldFiles{{"project.manifest", "1.0"}, {"a.txt", "a version 1"}, {"gone.txt", "removed in 2"},
                         {"same.txt", "unchanged"}};
    const Files newFiles{{"project.manifest", "2.0"}, {"a.txt", "a version 2"}, {"b/c.txt", "new in 2"},
                         {"same.txt", "unchanged"}};
};

TEST_P(KilledApply, LeavesTheOldOrTheNewVersionWholeForTheNextManager) {
    killDuringTheApply();
    manager = makeManager();
    if (!GetParam().newVersion) {
        EXPECT_EQ(storageFiles(), oldFiles);
        // The downloaded files are still there: the update is applied without fetching anything, the
        // events ordered as for a newer version with identical assets.
        manager->update();
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(codes(), (std::vector<int>{Code::UPDATE_DONE, Code::NEW_VERSION_AVAILABLE}));
        EXPECT_EQ(count(Code::ASSET_DOWNLOADED), 0);
        // As documented, a resumed update also moves the version manifest it fetched.
        Files resumed = newFiles;
        resumed["version.manifest"] = readFile(serverDir() + "version.manifest");
        EXPECT_EQ(storageFiles(), resumed);
        return;
    }
    EXPECT_EQ(storageFiles(), newFiles);
    EXPECT_FALSE(fileExists(temp()));
    manager->checkUpdate();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(codes(), (std::vector<int>{Code::NO_NEWER_VERSION}));
}

// The start-up completes the apply before the game's scripts run: a game that reads its storage
// folder before it makes a manager finds one version whole, and no note is left behind.
TEST_P(KilledApply, LeavesTheOldOrTheNewVersionWholeForAGameReadingStorageAtStartUp) {
    killDuringTheApply();
    velamo::extension::PendingApply::completeAll(writable());
    EXPECT_EQ(storageFiles(), GetParam().newVersion ? newFiles : oldFiles);
    const std::string notes = velamo::extension::PendingApply::notesFolder(writable());
    EXPECT_TRUE(!std::filesystem::exists(notes) || std::filesystem::is_empty(notes));
}

// The update removes gone.txt, moves a.txt and b/c.txt, flushes, then moves the manifest.
const ApplyKill kApplyKills[] = {
    {"BeforeTheJournal", 0, false}, {"AfterTheJournal", 1, true}, {"AfterTheRemoval", 2, true},
    {"AfterOneMove", 3, true},      {"AfterTwoMoves", 4, true},   {"AfterTheFlush", 5, true},
    {"AfterTheManifestMove", 6, true},
};

INSTANTIATE_TEST_SUITE_P(HotUpdate, KilledApply, ::testing::ValuesIn(kApplyKills),
                         [](const ::testing::TestParamInfo<ApplyKill>& info) { return std::string(info.param.name); });

} // namespace
} // namespace velamo_test
