#include "HotUpdateFixture.h"

#include "UpdateApplier.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>

namespace velamo_test {
namespace {

using State = velamo::extension::AssetsManagerEx::UpdateState;
using Code = velamo::extension::EventAssetsManagerEx::EventCode;



// Faults of a whole update against nginx that once lost or mixed a game's files.
class HotUpdateFaults : public HotUpdateTest {
protected:
    // Storage holding `assets` as an applied update of `version`.
    void applied(const std::string& version, const std::vector<Asset>& assets) {
        ASSERT_TRUE(writeFile(storage("project.manifest"), manifestJson(version, assets)));
        for (const Asset& asset : assets) {
            ASSERT_TRUE(writeFile(storage(asset.path.empty() ? asset.key : asset.path), asset.content));
        }
    }

    std::string storedVersion() const {
        auto* stored = new velamo::extension::Manifest(storage("project.manifest"));
        const std::string version = stored->getVersion();
        stored->release();
        return version;
    }

    void restart() {
        manager->release();
        manager = nullptr;
        events.clear();
        manager = makeManager();
    }
};

// Two versions whose folders differ: the files of the new one and nothing left of the old.
struct LayoutChange {
    const char* name;
    std::vector<Asset> v1;
    std::vector<Asset> v2;
    std::vector<std::string> gone;
};

void PrintTo(const LayoutChange& c, std::ostream* os) { *os << c.name; }

class ALayoutChange : public HotUpdateFaults, public ::testing::WithParamInterface<LayoutChange> {};

TEST_P(ALayoutChange, IsAppliedAndDone) {
    install("1.0", GetParam().v1);
    applied("1.0", GetParam().v1);
    publish("2.0", GetParam().v2);
    manager = makeManager();
    manager->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(events.back().code, Code::UPDATE_DONE);
    EXPECT_EQ(storedVersion(), "2.0");
    for (const Asset& asset : GetParam().v2) {
        EXPECT_EQ(readFile(storage(asset.key)), asset.content) << asset.key;
    }
    for (const std::string& path : GetParam().gone) {
        EXPECT_FALSE(fileExists(storage(path))) << path;
    }
    EXPECT_FALSE(fileExists(temp()));
}

const LayoutChange kLayoutChanges[] = {
    {"FolderBecomesFile",
     {{"a/b.txt", "inside a folder"}, {"same.txt", "unchanged"}},
     {{"a", "now a file"}, {"same.txt", "unchanged"}},
     {}},
    // The first removal leaves "d" to be flushed (still holding y.txt), the second removes it.
    {"FolderEmptied", {{"keep.txt", "version 1"}, {"d/x.txt", "x"}, {"d/y.txt", "y"}}, {{"keep.txt", "version 2"}}, {"d"}},
};

INSTANTIATE_TEST_SUITE_P(HotUpdate, ALayoutChange, ::testing::ValuesIn(kLayoutChanges),
                         [](const ::testing::TestParamInfo<LayoutChange>& info) { return std::string(info.param.name); });

// A folder of the game's own where the update puts a file: the apply stops there after its journal
// was written and files moved. The update is done (the game is told of the version its storage is
// becoming) while storage keeps the old manifest until the journal completes; the journal (the only
// record of the files already moved) survives another update that still cannot complete it, and once
// the way is free the next start completes it.
TEST_F(HotUpdateFaults, AnApplyStoppedAfterItsJournalIsDoneAndCompletedOnceItCan) {
    install("1.0", kV1);
    applied("1.0", kV1);
    publish("2.0", kV2);
    ASSERT_TRUE(writeFile(storage("b/c.txt/saved-game"), "the player's"));
    manager = makeManager();
    manager->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(events.back().code, Code::UPDATE_DONE);
    EXPECT_EQ(manager->getLocalManifest()->getVersion(), "2.0");
    EXPECT_EQ(storedVersion(), "1.0");
    EXPECT_TRUE(fileExists(temp() + velamo::extension::UpdateApplier::JOURNAL_NAME));

    restart();
    manager->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(count(Code::UPDATE_INCOMPLETE), 1);
    EXPECT_EQ(count(Code::NO_NEWER_VERSION), 0);
    EXPECT_TRUE(fileExists(temp() + velamo::extension::UpdateApplier::JOURNAL_NAME));
    EXPECT_EQ(storedVersion(), "1.0");

    std::filesystem::remove_all(storage("b/c.txt"));
    restart();
    EXPECT_EQ(manager->getLocalManifest()->getVersion(), "2.0");
    EXPECT_EQ(readFile(storage("a.txt")), "a version 2");
    EXPECT_EQ(readFile(storage("b/c.txt")), "new in 2");
    EXPECT_FALSE(fileExists(storage("gone.txt")));
}

// The apply fails before its journal (nothing in storage changed): the update is incomplete, and
// a retry applies the files already downloaded without fetching them again.
TEST_F(HotUpdateFaults, AnApplyThatFailedBeforeItsJournalIsCompletedByTheRetry) {
    install("1.0", kV1);
    applied("1.0", kV1);
    publish("2.0", kV2);
    velamo::extension::UpdateApplier::setFailureHook([](size_t step) { return step == 1; });
    manager = makeManager();
    manager->update();
    ASSERT_TRUE(waitForEnd());
    velamo::extension::UpdateApplier::setFailureHook(nullptr);
    EXPECT_EQ(events.back().code, Code::UPDATE_INCOMPLETE);
    EXPECT_EQ(storedVersion(), "1.0");
    EXPECT_EQ(readFile(storage("a.txt")), "a version 1");

    const std::string requestsBefore = accessLog();
    events.clear();
    // Nothing to download: the apply runs within the call.
    manager->downloadFailedAssets();
    EXPECT_EQ(codes(), (std::vector<int>{Code::UPDATE_DONE}));
    EXPECT_EQ(storedVersion(), "2.0");
    EXPECT_EQ(readFile(storage("b/c.txt")), "new in 2");
    EXPECT_FALSE(fileExists(storage("gone.txt")));
    EXPECT_EQ(accessLog(), requestsBefore);
}

// What a replayed journal would do: remove "a.txt" from storage.
const std::string kJournalRemovingA = std::string("Ra.txt") + '\0' + "E";

// A case of the tables below: its name, and the asset's path or the archive's fixture.
struct NamedCase {
    const char* name;
    const char* value;
};

void PrintTo(const NamedCase& c, std::ostream* os) { *os << c.name; }

std::string caseName(const ::testing::TestParamInfo<NamedCase>& info) { return info.param.name; }

class BookkeepingName : public HotUpdateFaults, public ::testing::WithParamInterface<NamedCase> {};

// An asset whose file would take the name of one of the update's own records is refused with its
// manifest: nothing is downloaded, and the next start finds storage as it was.
TEST_P(BookkeepingName, InAManifestIsRefusedAndNeverReadBackAsARecord) {
    install("1.0", kV1);
    applied("1.0", kV1);
    publish("2.0", {{"a.txt", "a version 2"}, {"record", kJournalRemovingA, false, GetParam().value}});
    manager = makeManager();
    manager->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(codes(), (std::vector<int>{Code::MANIFEST_PARSE_FAILED}));
    restart();
    EXPECT_EQ(manager->getLocalManifest()->getVersion(), "1.0");
    EXPECT_EQ(readFile(storage("a.txt")), "a version 1");
}

const NamedCase kNames[] = {
    {"Journal", ".apply-journal"},
    {"JournalThroughDot", "./.apply-journal"},
    {"ExtractedList", ".extracted"},
    {"Manifest", "project.manifest"},
    {"ManifestRecord", "project.manifest.temp"},
    {"ManifestRecordTemporary", "project.manifest.temp.Xy12Zw"},
    {"VersionManifest", "version.manifest"},
    {"VersionManifestPartial", "version.manifest.tmp"},
    {"Lock", ".update.lock"},
    {"FolderOfTheExtractedList", ".extracted/inner.txt"},
};

INSTANTIATE_TEST_SUITE_P(HotUpdate, BookkeepingName, ::testing::ValuesIn(kNames), caseName);

class BookkeepingEntry : public HotUpdateFaults, public ::testing::WithParamInterface<NamedCase> {};

// An archive at the top of the temporary folder with an entry named like a record: the archive is
// refused before it writes anything, and the next start finds storage as it was.
TEST_P(BookkeepingEntry, InAnArchiveIsRefusedAndNeverReadBackAsARecord) {
    install("1.0", kV1);
    applied("1.0", kV1);
    publish("2.0", {{"a.txt", "a version 2"}, {"pack", zipFixture(GetParam().value), true, "pack.zip"}});
    manager = makeManager();
    manager->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(count(Code::EXTRACT_FAILED), 1);
    EXPECT_EQ(events.back().code, Code::UPDATE_INCOMPLETE);
    EXPECT_FALSE(fileExists(temp() + "ok.txt"));
    restart();
    EXPECT_EQ(manager->getLocalManifest()->getVersion(), "1.0");
    EXPECT_EQ(readFile(storage("a.txt")), "a version 1");
    manager->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(readFile(storage("a.txt")), "a version 1");
}

const NamedCase kEntries[] = {
    {"Journal", "journal-entry.zip"},
    {"ExtractedList", "extracted-entry.zip"},
};

INSTANTIATE_TEST_SUITE_P(HotUpdate, BookkeepingEntry, ::testing::ValuesIn(kEntries), caseName);

// Files in the temporary folder that the new manifest does not list (another manager's partial
// downloads, a temporary a kill left, a hidden file) stay out of storage.
TEST_F(HotUpdateFaults, OnlyWhatTheManifestListsMovesIntoStorage) {
    install("1.0", kV1);
    publish("2.0", kV2);
    manager = makeManager();
    manager->setMaxConcurrentTask(1);
    onEvent = [this](const RecordedEvent& event) {
        if (event.code == Code::ASSET_DOWNLOADED) {
            ASSERT_TRUE(writeFile(temp() + "big.bin.tmp", "another manager's partial download"));
            ASSERT_TRUE(writeFile(temp() + "project.manifest.temp.Xy12Zw", "a temporary left by a kill"));
            ASSERT_TRUE(writeFile(temp() + "b/.hidden", "hidden"));
        }
    };
    manager->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(events.back().code, Code::UPDATE_DONE);
    EXPECT_EQ(readFile(storage("b/c.txt")), "new in 2");
    for (const char* stray : {"big.bin.tmp", "project.manifest.temp.Xy12Zw", "b/.hidden"}) {
        EXPECT_FALSE(fileExists(storage(stray))) << stray;
    }
}

TEST_F(HotUpdateFaults, ASecondManagerOnTheSameStorageFailsAtOnceWhileTheFirstUpdates) {
    install("1.0", kV1);
    publish("2.0", kV2);
    manager = makeManager();
    manager->update();
    Manager* second = makeManager();
    const size_t before = events.size();
    second->update();
    // Refused at once, with the update's failure, and no download of its own.
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().code, Code::UPDATE_INCOMPLETE);
    EXPECT_NE(events.back().message.find("Another update is running"), std::string::npos) << events.back().message;
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(count(Code::UPDATE_DONE), 1);
    EXPECT_EQ(readFile(storage("b/c.txt")), "new in 2");
    // Once the first has finished the second may check (it still holds the version it started with).
    events.clear();
    second->checkUpdate();
    ASSERT_TRUE(pumpUntil([this]() { return !codes().empty(); }));
    EXPECT_EQ(codes(), (std::vector<int>{Code::NEW_VERSION_AVAILABLE}));
    second->release();
}

TEST_F(HotUpdateFaults, AnArchiveEntryNamedLikeTheArchiveIsKept) {
    install("1.0", kV1);
    publish("2.0", {{"pack", zipFixture("selfname.zip"), true, "res/pack.zip"}});
    manager = makeManager();
    manager->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(events.back().code, Code::UPDATE_DONE);
    EXPECT_EQ(readFile(storage("res/pack.zip")), "the entry, not the archive\n");
    EXPECT_EQ(readFile(storage("res/other.txt")), "beside it\n");
}

TEST_F(HotUpdateFaults, AFileWhereTheTemporaryFolderGoesDoesNotBlockUpdates) {
    install("1.0", kV1);
    publish("2.0", kV2);
    ASSERT_TRUE(writeFile(temp().substr(0, temp().size() - 1), "left by something else"));
    manager = makeManager();
    manager->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(events.back().code, Code::UPDATE_DONE);
    EXPECT_EQ(readFile(storage("b/c.txt")), "new in 2");
}

// An asset that reached the temporary folder other than its manifest describes it, after a download
// that reported success.
// The two kinds of change after the download keep the file's size: only its stamp shows them, as
// the sum made while it was written no longer describes it.
enum class Damage {
    ChangedOnTheServer,
    RemovedAfterItsDownload,
    OverwrittenAfterItsDownload,
    ReplacedAfterItsDownload,
    ArchiveChangedOnTheServer
};

struct DamageCase {
    const char* name;
    Damage damage;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedAsset : public HotUpdateFaults, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedAsset, KeepsTheOldManifestAndARetryFetchesTheAssetAgain) {
    install("1.0", kV1);
    applied("1.0", kV1);
    std::vector<Asset> v2 = kV2;
    const bool archive = GetParam().damage == Damage::ArchiveChangedOnTheServer;
    if (archive) {
        v2.push_back({"pack", zipFixture("nested.zip"), true, "res/pack.zip"});
    }
    publish("2.0", v2);
    const Asset& damaged = archive ? v2.back() : v2[1];
    const std::string onTheServer = serverDir() + (archive ? "res/pack.zip" : "b/c.txt");
    switch (GetParam().damage) {
    case Damage::ChangedOnTheServer:
        ASSERT_TRUE(writeFile(onTheServer, "changed in transit"));
        break;
    case Damage::ArchiveChangedOnTheServer:
        // A sound archive, only not the one the manifest names.
        ASSERT_TRUE(writeFile(onTheServer, zipFixture("selfname.zip")));
        break;
    case Damage::RemovedAfterItsDownload:
    case Damage::OverwrittenAfterItsDownload:
    case Damage::ReplacedAfterItsDownload:
        onEvent = [this, damage = GetParam().damage](const RecordedEvent& event) {
            if (event.code != Code::ASSET_DOWNLOADED || event.assetId != "b/c.txt") {
                return;
            }
            const std::string file = temp() + "b/c.txt";
            if (damage == Damage::RemovedAfterItsDownload) {
                std::filesystem::remove(file);
            } else if (damage == Damage::OverwrittenAfterItsDownload) {
                std::ofstream(file, std::ios::in | std::ios::out | std::ios::binary) << "NEW";
            } else {
                ASSERT_TRUE(writeFile(file + ".other", "NEW in 2"));
                std::filesystem::rename(file + ".other", file);
            }
        };
        break;
    }
    manager = makeManager();
    manager->update();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(events.back().code, Code::UPDATE_INCOMPLETE);
    const auto failed = std::find_if(events.begin(), events.end(),
                                     [](const RecordedEvent& e) { return e.code == Code::ASSET_FAILED; });
    ASSERT_NE(failed, events.end());
    EXPECT_EQ(failed->assetId, damaged.key);
    EXPECT_EQ(storedVersion(), "1.0");
    EXPECT_EQ(readFile(storage("a.txt")), "a version 1");
    EXPECT_FALSE(fileExists(storage("b/c.txt")));

    onEvent = nullptr;
    upload(damaged);
    events.clear();
    manager->downloadFailedAssets();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(events.back().code, Code::UPDATE_DONE);
    EXPECT_EQ(storedVersion(), "2.0");
    EXPECT_EQ(readFile(storage("b/c.txt")), "new in 2");
    if (archive) {
        EXPECT_EQ(readFile(storage("res/d/e/f.txt")), "nested file\n");
    }
}

const DamageCase kDamages[] = {
    {"ChangedOnTheServer", Damage::ChangedOnTheServer},
    {"RemovedAfterItsDownload", Damage::RemovedAfterItsDownload},
    {"OverwrittenAfterItsDownload", Damage::OverwrittenAfterItsDownload},
    {"ReplacedAfterItsDownload", Damage::ReplacedAfterItsDownload},
    {"ArchiveChangedOnTheServer", Damage::ArchiveChangedOnTheServer},
};

INSTANTIATE_TEST_SUITE_P(HotUpdate, DamagedAsset, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace velamo_test
