#include "FileMd5.h"

#include "velamo/network/downloader/LoopbackServers.h"

#include <gtest/gtest.h>

#include <string>

using velamo::extension::FileMd5;
using velamo_test::TempDir;
using velamo_test::writeFile;

namespace {

// Known sums (RFC 1321's suite; the long one, past one read buffer, from python3's hashlib).
TEST(FileMd5, FilesHaveTheirKnownSums) {
    TempDir dir;
    const struct {
        std::string content;
        const char* md5;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {std::string(200000, 'a'), "561b1994f6baacd6e5eaf4baaa12849f"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.path() + "/f";
        ASSERT_TRUE(writeFile(path, c.content));
        EXPECT_EQ(FileMd5::hexOf(path), c.md5) << c.content.size() << " bytes";
        EXPECT_EQ(FileMd5::hexOfBytes(c.content), c.md5) << c.content.size() << " bytes";
    }
}

// What a manifest's "md5" may hold: a sum in either case is checked, any other text is a version tag.
TEST(FileMd5, MatchesChecksSumsOnlyAndNeedsAReadableFile) {
    TempDir dir;
    const std::string path = dir.path() + "/abc";
    ASSERT_TRUE(writeFile(path, "abc"));
    EXPECT_TRUE(FileMd5::matches(path, "900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_TRUE(FileMd5::matches(path, "900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_FALSE(FileMd5::matches(path, "d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_TRUE(FileMd5::matches(path, "v2-build-17"));
    EXPECT_TRUE(FileMd5::matches(path, ""));
    EXPECT_FALSE(FileMd5::matches(dir.path() + "/missing", "v2-build-17"));
    EXPECT_FALSE(FileMd5::matches(dir.path(), ""));
}

} // namespace
