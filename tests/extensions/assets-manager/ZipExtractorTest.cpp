/*
 * Unpacks fixture archives into a fresh temporary folder and checks both what extract() returns
 * and what the folder holds afterwards. The archive is written as pack.zip inside the folder it
 * unpacks into, so the exact listings also require extract() to delete it, whether it succeeds or
 * fails. Failing runs must leave the folder as it was before the archive arrived, which is why
 * some tests put files there first.
 */
#include "ZipExtractor.h"

#include "shim/foundation/FileSync.h"
#include "velamo/network/downloader/LoopbackServers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using velamo::extension::ExtractionLimits;
using velamo::extension::ZipExtractor;
using velamo_test::readFile;
using velamo_test::TempDir;
using velamo_test::writeFile;

namespace {

// Fixtures are read from the source tree, so the build has to define VELAMO_SOURCE_DIR as a
// string.
std::string fixture(const std::string& name) {
    return readFile(std::string(VELAMO_SOURCE_DIR) + "/tests/fixtures/assets-manager/" + name);
}

// Folders are listed along with files, so an empty directory left behind by a failed extraction
// shows up. `folder` must end in a slash: the substr then leaves "d/e/f.txt" and not "/d/e/f.txt".
std::vector<std::string> entriesIn(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        files.push_back(entry.path().string().substr(folder.size()));
    }
    // Directory iteration has no defined order; sorting makes the result comparable with a literal
    // list.
    std::sort(files.begin(), files.end());
    return files;
}

struct LimitCase {
    const char* name;
    const char* archive;
    ExtractionLimits limits;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the struct's raw
// bytes.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class ExtractionLimit : public ::testing::TestWithParam<LimitCase> {};

// Each limit refuses the archive before anything is written; the archive itself is gone.
TEST_P(ExtractionLimit, RefusesTheArchiveAndLeavesTheFolderEmpty) {
    TempDir dir;
    const std::string folder = dir.path() + "/unpack/";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(writeFile(folder + "pack.zip", fixture(GetParam().archive)));
    EXPECT_FALSE(ZipExtractor(folder + "pack.zip", GetParam().limits).extract());
    EXPECT_EQ(entriesIn(folder), std::vector<std::string>{});
}

// Must stay above kLimitCases, which copies its values: globals of one source file are initialised
// in the order they are written.
const ExtractionLimits kDefaults = ExtractionLimits::defaults();

const LimitCase kLimitCases[] = {
    // nested.zip holds 12 bytes.
    {"TotalBytes", "nested.zip", {11, kDefaults.maxRatio, kDefaults.ratioFloorBytes, 0}},
    // bomb.zip's 100 MiB of zeros come from about 100 KB.
    {"Ratio", "bomb.zip", {UINT64_MAX, 500, 0, 0}},
    {"FreeSpace", "nested.zip", {kDefaults.maxTotalBytes, kDefaults.maxRatio, kDefaults.ratioFloorBytes, UINT64_MAX / 2}},
    {"DefaultRatio", "bomb.zip", kDefaults},
};

// The names become part of the test names, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(ZipExtractor, ExtractionLimit, ::testing::ValuesIn(kLimitCases),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST(ZipExtractor, WritesEveryEntryWithinTheLimitsAndListsThem) {
    TempDir dir;
    const std::string folder = dir.path() + "/unpack/";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(writeFile(folder + "pack.zip", fixture("nested.zip")));
    // Replaced, with nothing of the old file kept anywhere.
    ASSERT_TRUE(writeFile(folder + "empty.txt", "an older file"));
    ZipExtractor extractor(folder + "pack.zip");
    ASSERT_TRUE(extractor.extract());
    // extracted() is compared unsorted, so its order counts, and it names files only; the folders
    // "d" and "d/e" appear just in the listing below.
    EXPECT_EQ(extractor.extracted(), (std::vector<std::string>{"d/e/f.txt", "empty.txt"}));
    EXPECT_EQ(entriesIn(folder), (std::vector<std::string>{"d", "d/e", "d/e/f.txt", "empty.txt"}));
    EXPECT_EQ(readFile(folder + "d/e/f.txt"), "nested file\n");
    EXPECT_EQ(readFile(folder + "empty.txt"), "");
}

TEST(ZipExtractor, AFailurePartWayRemovesWhatItWrote) {
    TempDir dir;
    const std::string folder = dir.path() + "/unpack/";
    std::filesystem::create_directories(folder + "kept");
    ASSERT_TRUE(writeFile(folder + "kept/before.txt", "there before"));
    // corrupt.zip's data breaks while its entry is written.
    ASSERT_TRUE(writeFile(folder + "pack.zip", fixture("corrupt.zip")));
    EXPECT_FALSE(ZipExtractor(folder + "pack.zip").extract());
    // "kept" existed before the extraction, so the cleanup may not simply empty the folder.
    EXPECT_EQ(entriesIn(folder), (std::vector<std::string>{"kept", "kept/before.txt"}));
}

// The folder holds files of its own, one of which the archive replaces before its third entry
// breaks: the replaced file comes back as it was, and only what the extraction created goes.
TEST(ZipExtractor, AFailurePartWayPutsBackWhatItReplacedAndRemovesOnlyWhatItCreated) {
    TempDir dir;
    const std::string folder = dir.path() + "/unpack/";
    std::filesystem::create_directories(folder + "kept");
    ASSERT_TRUE(writeFile(folder + "kept/before.txt", "there before"));
    ASSERT_TRUE(writeFile(folder + "existing.txt", "the player's"));
    ASSERT_TRUE(writeFile(folder + "pack.zip", fixture("replace-then-corrupt.zip")));
    EXPECT_FALSE(ZipExtractor(folder + "pack.zip").extract());
    // The exact listing would also expose a saved copy of the replaced file left under another
    // name.
    EXPECT_EQ(entriesIn(folder), (std::vector<std::string>{"existing.txt", "kept", "kept/before.txt"}));
    EXPECT_EQ(readFile(folder + "existing.txt"), "the player's");
}

TEST(ZipExtractor, AnEntryTheCallerRefusesStopsTheArchiveBeforeAnythingIsWritten) {
    TempDir dir;
    const std::string folder = dir.path() + "/unpack/";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(writeFile(folder + "pack.zip", fixture("journal-entry.zip")));
    ZipExtractor extractor(folder + "pack.zip");
    // The predicate returns true to refuse an entry and has to be set before extract() runs.
    extractor.refuseEntries([](const std::string& entry) { return entry == ".apply-journal"; });
    EXPECT_FALSE(extractor.extract());
    EXPECT_EQ(entriesIn(folder), std::vector<std::string>{});
}

// An entry whose data cannot be flushed is not extracted: nothing of the archive stays behind.
TEST(ZipExtractor, AFlushThatFailsRemovesWhatItWrote) {
    TempDir dir;
    const std::string folder = dir.path() + "/unpack/";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(writeFile(folder + "pack.zip", fixture("nested.zip")));
    shim::injectSyncError(EIO);
    const bool extracted = ZipExtractor(folder + "pack.zip").extract();
    // The injected error is cleared before the checks, so it cannot reach later tests in the same
    // process.
    shim::injectSyncError(0);
    EXPECT_FALSE(extracted);
    EXPECT_EQ(entriesIn(folder), std::vector<std::string>{});
}

} // namespace
