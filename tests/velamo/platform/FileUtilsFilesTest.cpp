/*
 * Checks reading, zip extraction, writing, listing, renaming and removal through the file service
 * against real files on disk. A test puts its input into the temporary bundle with putInBundle,
 * calls fu, the fresh service made for that test, and compares what comes back or what then lies
 * below documents. The zip checks run from a table of checked-in archives instead. Several tests
 * depend on the order of their steps, because an earlier call leaves a file, a buffer or a cached
 * path that a later line examines.
 */
#include "velamo/platform/FileUtilsTestSupport.h"

#include "base/VLData.h"
#include "platform/FileUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

using velamo::Data;
using velamo::FileUtils;
using velamo_test::fixture;
using velamo_test::FileUtilsTest;
using velamo_test::readFile;
using velamo_test::writeFile;
using Strings = std::vector<std::string>;

// Buffers handed out by getFileData and getFileDataFromZip are released with free, so a unique_ptr
// needs this deleter; its default one would call delete on them.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Directory enumeration promises no order, so listings are compared sorted. The list is taken by
// value, which leaves the caller's own list in its original order for checks that depend on it.
Strings sorted(Strings v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST_F(FileUtilsTest, ReadingReportsStatusAndGivesWhatWasRead) {
    // The explicit length is needed because the text holds a zero: 5 characters, the zero and 9
    // more make 15. Without it the string would end after "bytes".
    putInBundle("text.txt", std::string("bytes\0with zero", 15));
    putInBundle("empty.txt", "");
    velamo_test::makeDir(inBundle("dir"));

    std::string s;
    EXPECT_EQ(fu->getContents("text.txt", &s), FileUtils::Status::OK);
    EXPECT_EQ(s, std::string("bytes\0with zero", 15));
    Data d;
    EXPECT_EQ(fu->getContents("text.txt", &d), FileUtils::Status::OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.getBytes()), size_t(d.getSize())), s);

    // s still holds the 15 bytes read above, so the empty result shows that a successful read
    // replaces the old content.
    EXPECT_EQ(fu->getContents("empty.txt", &s), FileUtils::Status::OK);
    EXPECT_EQ(s, "");
    EXPECT_EQ(fu->getContents("missing.txt", &s), FileUtils::Status::NotExists);
    EXPECT_EQ(fu->getContents("", &s), FileUtils::Status::NotExists);
    // The directory does exist, so the failure is ReadFailed and not NotExists.
    EXPECT_EQ(fu->getContents("dir", &s), FileUtils::Status::ReadFailed);

    EXPECT_EQ(fu->getStringFromFile("missing.txt"), "");
    // Data is null for a missing file and for an empty one alike. A caller that must tell them
    // apart needs the status from getContents.
    EXPECT_TRUE(fu->getDataFromFile("missing.txt").isNull());
    EXPECT_TRUE(fu->getDataFromFile("empty.txt").isNull());
    EXPECT_EQ(fu->getStringFromFile(inBundle("text.txt")), std::string("bytes\0with zero", 15));
}

// The caller owns the returned buffer and must free it; the length comes back separately, since
// the bytes need not be text.
TEST_F(FileUtilsTest, FileDataIsHandedToTheCaller) {
    putInBundle("f.bin", "abc");
    int64_t size = -1;
    std::unique_ptr<unsigned char, FreeDeleter> bytes(fu->getFileData("f.bin", "rb", &size));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.get()), size_t(size)), "abc");
    // Reset to -1 so that the 0 below proves the failing call wrote the size itself.
    size = -1;
    EXPECT_EQ(fu->getFileData("f.bin", nullptr, &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(fu->getFileData("missing", "rb", &size), nullptr);
    EXPECT_EQ(fu->getFileData("f.bin", "rb", nullptr), nullptr);
}

// One row of the zip table. An empty expected string and "<null>" differ: the first wants a buffer
// of size 0, the second wants no buffer.
struct ZipCase {
    const char* archive;
    const char* entry;
    std::string expected;  // "<null>": no data
    std::string label() const { return std::string(archive) + " " + entry; }
};
// GoogleTest finds this by argument-dependent lookup and prints the label in failure messages;
// without it the object would be dumped as raw bytes.
void PrintTo(const ZipCase& c, std::ostream* os) { *os << c.label(); }

class ZipEntry : public FileUtilsTest, public ::testing::WithParamInterface<ZipCase> {};

TEST_P(ZipEntry, ReadsWholeCheckedEntriesOrNothing) {
    const ZipCase& c = GetParam();
    int64_t size = -1;
    std::unique_ptr<unsigned char, FreeDeleter> data(
        fu->getFileDataFromZip(fixture(std::string("filesystem/zip/") + c.archive), c.entry, &size));
    // On failure the size must have become 0, not stayed at the -1 it started with.
    if (c.expected == "<null>") {
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0);
        return;
    }
    // An entry without content, such as empty.txt, also has to pass this check, so a null pointer
    // means failure and never just zero length.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data.get()), size_t(size)), c.expected);
}

// Builds the longer expected contents: "beta line\n" is 10 characters, so 300 copies make 3000
// bytes, and 100 copies of "deflated " make 900.
std::string repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

// Entry names must match in full: "tree/a.txt" is found in zip_r.zip while "a.txt" is not. The
// directory entry "tree/sub/" reads as empty data. caseName turns the first row into the suffix
// "zip_r_zip_tree_a_txt_0".
INSTANTIATE_TEST_SUITE_P(
    FileUtils, ZipEntry,
    ::testing::Values(ZipCase{"zip_r.zip", "tree/a.txt", "alpha\n"},
                      ZipCase{"zip_r.zip", "tree/sub/b.txt", repeated("beta line\n", 300)},
                      ZipCase{"zip_r.zip", "tree/sub/", ""},
                      ZipCase{"zip_r.zip", "a.txt", "<null>"},
                      ZipCase{"streamed.zip", "-", "streamed data\n"},
                      ZipCase{"python.zip", "stored.txt", "stored bytes\n"},
                      ZipCase{"python.zip", "dir/deflated.txt", repeated("deflated ", 100)},
                      ZipCase{"python.zip", "empty.txt", ""},
                      ZipCase{"python.zip", "zip64.txt", "zip64 local header\n"},
                      ZipCase{"python.zip", "case.txt", "<null>"},
                      ZipCase{"crc_corrupt.zip", "data.txt", "<null>"},
                      ZipCase{"lying_size.zip", "small.txt", "<null>"},
                      ZipCase{"missing.zip", "x", "<null>"},
                      ZipCase{"README.md", "x", "<null>"}),
    velamo_test::caseName<::testing::TestParamInfo<ZipCase>>);

TEST_F(FileUtilsTest, WritingRefusesEmptyInputAndReportsFailedWrites) {
    const std::string path = documents / "out.txt";
    EXPECT_FALSE(fu->writeStringToFile("", path));
    EXPECT_FALSE(fu->writeDataToFile(Data(), path));
    EXPECT_FALSE(fu->writeStringToFile("x", ""));
    // This has to come before the first successful write, which creates the file.
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "nothing was created";

    // Four characters, a zero and six more give 11; the file must hold the part after the zero
    // too.
    const std::string text("zero\0inside", 11);
    EXPECT_TRUE(fu->writeStringToFile(text, path));
    EXPECT_EQ(readFile(path), text);
    Data d;
    d.copy(reinterpret_cast<const unsigned char*>("data"), 4);
    // The 4 new bytes replace the 11 old ones completely, so a write truncates the file and does
    // not overwrite its start.
    EXPECT_TRUE(fu->writeDataToFile(d, path));
    EXPECT_EQ(readFile(path), "data");

    // On Linux this device opens normally and fails only when bytes are written out, so the result
    // is right only if the write itself is checked, not just the opening.
    EXPECT_FALSE(fu->writeStringToFile("lost", "/dev/full")) << "the device accepts no byte";
    EXPECT_FALSE(fu->writeDataToFile(d, "/dev/full"));
    // Missing parent directories are not created by a write.
    EXPECT_FALSE(fu->writeStringToFile("x", documents / "no/such/dir/f"));
}

TEST_F(FileUtilsTest, SizeExtensionAndDirectoryPart) {
    putInBundle("four.bin", "1234");
    // An empty name and a relative name that resolves to nothing give 0, but a missing absolute
    // path gives -1. A test for -1 alone therefore does not find every missing file.
    EXPECT_EQ(fu->getFileSize(""), 0);
    EXPECT_EQ(fu->getFileSize("unresolved.bin"), 0);
    EXPECT_EQ(fu->getFileSize(documents / "missing"), -1);
    EXPECT_EQ(fu->getFileSize("four.bin"), 4);

    EXPECT_EQ(fu->getFileExtension("a.PNG"), ".png");
    EXPECT_EQ(fu->getFileExtension("noext"), "");
    EXPECT_EQ(fu->getFileExtension("Dir.V2/File"), ".v2/file");

    // The "/./" is folded before the last component is cut off: "a/./b/c.js" becomes "a/b/c.js"
    // and then "a/b". A file directly below "/" gives the same empty result as a bare name.
    EXPECT_EQ(fu->getFileDir("a/./b/c.js"), "a/b");
    EXPECT_EQ(fu->getFileDir("c.js"), "");
    EXPECT_EQ(fu->getFileDir("/c.js"), "");
}

TEST_F(FileUtilsTest, ExistenceOfFilesAndDirectories) {
    putInBundle("sub/f.txt");
    EXPECT_TRUE(fu->isFileExist("sub/f.txt"));
    EXPECT_TRUE(fu->isFileExist(inBundle("sub/./f.txt")));
    EXPECT_FALSE(fu->isFileExist("sub/g.txt"));
    EXPECT_TRUE(fu->isDirectoryExist("sub"));
    EXPECT_TRUE(fu->isDirectoryExist(inBundle("sub")));
    EXPECT_FALSE(fu->isDirectoryExist("sub/f.txt"));
    EXPECT_FALSE(fu->isDirectoryExist(""));
    EXPECT_FALSE(fu->isDirectoryExist("none"));
}

TEST_F(FileUtilsTest, ListingGivesEntriesWithDirectoriesMarked) {
    putInBundle("top/a", "a");
    putInBundle("top/.hidden", "h");
    putInBundle("top/sub/b", "b");
    putInBundle("top/sub/.git/c", "c");
    const std::string top = inBundle("top");
    // The plain listing includes ".", ".." and hidden names, and marks directories with a trailing
    // "/".
    EXPECT_EQ(sorted(fu->listFiles("top")),
              sorted({top + "/./", top + "/../", top + "/.hidden", top + "/a", top + "/sub/"}));
    EXPECT_EQ(sorted(fu->listFiles(top + "///")), sorted(fu->listFiles("top")))
        << "trailing separators leave one \"/\" between directory and name";
    EXPECT_TRUE(fu->listFiles("nothing").empty());

    // The recursive listing leaves out names that begin with a dot, together with what lies below
    // them, so neither .hidden nor .git/c appears.
    Strings all;
    fu->listFilesRecursively("top", &all);
    ASSERT_EQ(sorted(all), sorted({top + "/a", top + "/sub/", top + "/sub/b"}));
    // A directory comes before its contents. The ASSERT above guarantees that both searches find
    // their element, so two positions are compared and not the end iterator.
    EXPECT_LT(std::find(all.begin(), all.end(), top + "/sub/"),
              std::find(all.begin(), all.end(), top + "/sub/b"));
}

TEST_F(FileUtilsTest, RecursiveListingDoesNotFollowALinkBackIntoItself) {
    putInBundle("loop/f", "f");
    // A link's target is relative to the directory holding the link: "up" leads to the bundle
    // itself and "self" to loop.
    ASSERT_EQ(symlink("..", inBundle("loop/up").c_str()), 0);
    ASSERT_EQ(symlink(".", inBundle("loop/self").c_str()), 0);
    Strings all;
    fu->listFilesRecursively(inBundle("loop"), &all);
    const std::string loop = inBundle("loop");
    // "self" is listed but not entered. "up" is entered, and the loop directory found there is
    // listed as "up/loop/" but not descended into again, which ends the walk.
    EXPECT_EQ(sorted(all), sorted({loop + "/f", loop + "/self/", loop + "/up/", loop + "/up/loop/"}));
}

TEST_F(FileUtilsTest, RemovingAndRenaming) {
    writeFile(documents / "dira", "A");
    // Directory and name are joined without a separator: ".../dir" and "a" name the file "dira". A
    // caller who means a directory must supply the closing "/".
    EXPECT_TRUE(fu->renameFile(documents / "dir", "a", "b"));
    EXPECT_EQ(readFile(documents / "dirb"), "A");
    EXPECT_FALSE(fu->renameFile("", "a", "b"));
    // The refused call leaves dirb in place, which the first removal below relies on.
    EXPECT_FALSE(fu->renameFile(documents / "dirb", ""));

    testing::internal::CaptureStdout();
    EXPECT_FALSE(fu->renameFile(documents / "missing", documents / "x"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Fail to rename file " + (documents / "missing") + " to " + (documents / "x") +
                  " !Error code is -1\n");

    EXPECT_TRUE(fu->removeFile(documents / "dirb"));
    EXPECT_FALSE(fu->removeFile(documents / "dirb"));
}

TEST_F(FileUtilsTest, RemovedFileStaysCachedButReadsEmpty) {
    putInBundle("gone.txt", "here");
    const std::string full = fu->fullPathForFilename("gone.txt");
    // This lookup puts the name into the cache, which the rest of the test depends on.
    ASSERT_FALSE(full.empty());
    ASSERT_TRUE(fu->removeFile(full));
    // Removing a file does not drop its cache entry, so a path returned here is no proof that the
    // file still exists.
    EXPECT_EQ(fu->fullPathForFilename("gone.txt"), full);
    EXPECT_EQ(fu->getStringFromFile("gone.txt"), "");
}

} // namespace
