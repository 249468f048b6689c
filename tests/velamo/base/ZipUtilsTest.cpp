/*
 * Checks inflating of gzip and zlib data, unwrapping of CCZ containers, recognition of buffer
 * types, and the word scrambling and checksum used for PVR data. The inflate() helper captures
 * standard output around the call and returns success, data and log together, so a test can
 * compare the exact message as well as the bytes. Fixture tables list, per file, either the
 * expected result or the single line logged on failure. The remaining tests build their input in
 * memory or cut down a fixture.
 */
#include "base/ZipUtils.h"

#include "support/FreeDeleter.h"
#include "velamo/platform/FileTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using velamo::ZipUtils;
using velamo_test::fixture;
using velamo_test::readFile;

using velamo_test::FreeDeleter;

std::string compressed(const std::string& name) {
    return readFile(fixture("filesystem/compressed/" + name));
}

// The functions under test take a non-const pointer, so callers pass a string of their own. &s[0]
// is valid for an empty string too.
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(&s[0]); }

struct Inflated {
    bool ok = false;
    std::string data;
    std::string log;
};

// Takes the input by value to get a modifiable buffer. A positive hint selects
// inflateMemoryWithHint(); 0 selects inflateMemory(), which takes no hint.
Inflated inflate(std::string input, int64_t hint = 0) {
    // Starts as a non-null dummy, so a call that fails without storing null is noticed.
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    testing::internal::CaptureStdout();
    const int64_t n = hint > 0 ? ZipUtils::inflateMemoryWithHint(bytes(input), int64_t(input.size()), &out, hint)
                               : ZipUtils::inflateMemory(bytes(input), int64_t(input.size()), &out);
    Inflated r;
    r.log = testing::internal::GetCapturedStdout();
    // Owns the returned block from here on, so it is released on every way out.
    std::unique_ptr<unsigned char, FreeDeleter> owned(out);
    // Success is judged by the pointer and not the length: empty content is a valid result with a
    // block and n == 0.
    r.ok = out != nullptr;
    if (out != nullptr) {
        r.data.assign(reinterpret_cast<char*>(out), size_t(n));
    } else {
        EXPECT_EQ(n, 0);
    }
    return r;
}

struct InflateCase {
    const char* file;
    const char* expected;  // null: must fail
    const char* log;
    std::string label() const { return file; }
};
void PrintTo(const InflateCase& c, std::ostream* os) { *os << c.file; }

class InflateFixture : public ::testing::TestWithParam<InflateCase> {};

// The log is compared on success too, where it must be empty.
TEST_P(InflateFixture, InflatesOrFailsWithOneLine) {
    const InflateCase& c = GetParam();
    const Inflated r = inflate(compressed(c.file));
    if (c.expected != nullptr) {
        ASSERT_TRUE(r.ok) << c.file << ": " << r.log;
        EXPECT_EQ(r.data, c.expected) << c.file;
    } else {
        EXPECT_FALSE(r.ok) << c.file;
    }
    EXPECT_EQ(r.log, c.log) << c.file;
}

// Expected for input that stops too early, including an empty buffer; kIncorrect below is for data
// zlib rejects or that needs a preset dictionary.
const char* const kUnknown = "ZipUtils: Unknown error while decompressing map data!\n";
const char* const kIncorrect = "ZipUtils: Incorrect zlib compressed data!\n";

// Members of one gzip file are joined, so multi_member.gz yields both lines, and zero bytes after
// the last member are ignored. If a later member is cut short, the whole call fails and the first
// member's data is not returned.
INSTANTIATE_TEST_SUITE_P(
    ZipUtils, InflateFixture,
    ::testing::Values(InflateCase{"hello.txt.gz", "Hello, gzip!\n", ""},
                      InflateCase{"hello.zlib", "Hello, zlib!\n", ""},
                      InflateCase{"multi_member.gz", "first member\nsecond member\n", ""},
                      InflateCase{"trailing_zeros.gz", "Hello, gzip!\n", ""},
                      InflateCase{"empty_content.gz", "", ""},
                      InflateCase{"truncated.gz", nullptr, kUnknown},
                      InflateCase{"multi_member_truncated.gz", nullptr, kUnknown},
                      InflateCase{"bad_block.zlib", nullptr, kIncorrect},
                      InflateCase{"needs_dictionary.zlib", nullptr, kIncorrect}),
    velamo_test::caseName<::testing::TestParamInfo<InflateCase>>);

TEST(ZipUtils, EmptyInputFailsAsUnknownError) {
    const Inflated r = inflate("");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.log, kUnknown);
}

TEST(ZipUtils, OutputGrowsPastTheInitialBufferAndKeepsEveryByte) {
    std::string expected;
    // 40000 lines of 17 bytes make 680000 bytes, so a hint of 7 is far too small and the output
    // has to grow without losing data.
    for (int i = 0; i < 40000; ++i) {
        expected += "0123456789abcdef\n";
    }
    const Inflated fromDefault = inflate(compressed("big.txt.gz"));
    ASSERT_TRUE(fromDefault.ok);
    EXPECT_EQ(fromDefault.data, expected);
    // A tiny hint forces many enlargements.
    const Inflated fromTinyHint = inflate(compressed("big.txt.gz"), 7);
    ASSERT_TRUE(fromTinyHint.ok);
    EXPECT_EQ(fromTinyHint.data, expected);
}

TEST(ZipUtils, StreamInflatingBeyondTheLimitFailsInsteadOfExhaustingMemory) {
    // One gzip member of 1 MiB of zeros, repeated until the members inflate past the limit.
    std::vector<unsigned char> zeros(1 << 20, 0);
    // compressBound() is meant for the zlib wrapper; the extra 64 bytes leave room for the larger
    // gzip header and trailer. A single deflate() call with Z_FINISH returns Z_STREAM_END only if
    // everything fits.
    std::vector<unsigned char> member(compressBound(uLong(zeros.size())) + 64);
    z_stream s{};
    // Adding 16 to the window size of 15 makes zlib write a gzip wrapper. The zeroed stream above
    // selects zlib's default allocators.
    ASSERT_EQ(deflateInit2(&s, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
    s.next_in = zeros.data();
    s.avail_in = uInt(zeros.size());
    s.next_out = member.data();
    s.avail_out = uInt(member.size());
    ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    // avail_out is the unused tail of the buffer. It must be cut off, or stray bytes would stand
    // between the repeated members.
    member.resize(member.size() - s.avail_out);
    deflateEnd(&s);
    std::string gz;
    // With the limit of 536870912 bytes and members of 1048576 bytes this is 512 + 1 = 513, the
    // smallest count that goes past the limit.
    const int64_t members = ZipUtils::kMaxInflatedSize / int64_t(zeros.size()) + 1;
    for (int64_t i = 0; i < members; ++i) {
        gz.append(member.begin(), member.end());
    }
    const Inflated r = inflate(gz);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.log, "ZipUtils: Inflated data exceeds 536870912 bytes!\n");
}

// A gzip buffer is recognised from two bytes, while a CCZ buffer needs 16, so 15 bytes of a valid
// file are refused. A scrambled CCZ file counts as CCZ as well.
TEST(ZipUtils, BufferKindsAreToldByTheirFirstBytes) {
    const unsigned char gz[] = {0x1F, 0x8B};
    EXPECT_FALSE(ZipUtils::isGZipBuffer(gz, 1));
    EXPECT_TRUE(ZipUtils::isGZipBuffer(gz, 2));
    EXPECT_FALSE(ZipUtils::isGZipBuffer(gz, 0));
    std::string ccz = compressed("right.ccz");
    EXPECT_TRUE(ZipUtils::isCCZBuffer(bytes(ccz), 16));
    EXPECT_FALSE(ZipUtils::isCCZBuffer(bytes(ccz), 15));
    std::string scrambled = compressed("scrambled.ccz");
    EXPECT_TRUE(ZipUtils::isCCZBuffer(bytes(scrambled), 16));
    EXPECT_FALSE(ZipUtils::isGZipBuffer(bytes(ccz), int64_t(ccz.size())));
}

struct CCZCase {
    const char* file;
    int expectedLength;  // -1: refused
    const char* log;
    std::string label() const { return file; }
};
void PrintTo(const CCZCase& c, std::ostream* os) { *os << c.file; }

class CCZFixture : public ::testing::TestWithParam<CCZCase> {};

TEST_P(CCZFixture, UnwrapsOrRefusesWithOneLine) {
    const CCZCase& c = GetParam();
    std::string input = compressed(c.file);
    // Kept for comparison, because the call receives a modifiable pointer into input.
    const std::string original = input;
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    testing::internal::CaptureStdout();
    const int n = ZipUtils::inflateCCZBuffer(bytes(input), int64_t(input.size()), &out);
    const std::string log = testing::internal::GetCapturedStdout();
    std::unique_ptr<unsigned char, FreeDeleter> owned(out);
    EXPECT_EQ(n, c.expectedLength) << c.file;
    EXPECT_EQ(log, c.log) << c.file;
    EXPECT_EQ(input, original) << "the input buffer is never changed";
    if (c.expectedLength < 0) {
        EXPECT_EQ(out, nullptr);
        // A refused file has n == -1 and no block, so there are no bytes to check.
        return;
    }
    ASSERT_NE(out, nullptr);
    // The fixtures hold the bytes 0 to 255 over and over; 1024 bytes are four full rounds.
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(out[i], i % 256) << c.file << " byte " << i;
    }
}

// version3_compression1.ccz is wrong in two ways and must report the version, which fixes the
// order of the checks. A length that is too small fails because the data does not fit, whereas one
// that is too large is accepted as long as the block can be allocated.
INSTANTIATE_TEST_SUITE_P(
    ZipUtils, CCZFixture,
    ::testing::Values(CCZCase{"right.ccz", 1024, ""},
                      CCZCase{"version2.ccz", 1024, ""},
                      // The header overstates the length: only the bytes produced count.
                      CCZCase{"long_length.ccz", 1024, ""},
                      CCZCase{"short_length.ccz", -1, "CCZ: Failed to uncompress data\n"},
                      CCZCase{"version3.ccz", -1, "Unsupported CCZ header format\n"},
                      CCZCase{"compression1.ccz", -1, "CCZ Unsupported compression method\n"},
                      CCZCase{"version3_compression1.ccz", -1, "Unsupported CCZ header format\n"},
                      CCZCase{"huge_length.ccz", -1, "CCZ: Failed to allocate memory for texture\n"},
                      CCZCase{"scrambled.ccz", -1,
                              "CCZ: Can't decrypt image file: no decryption key is set\n"},
                      CCZCase{"bad_signature.ccz", -1, "Invalid CCZ file\n"}),
    velamo_test::caseName<::testing::TestParamInfo<CCZCase>>);

TEST(ZipUtils, ShortCCZBufferIsRefusedAsInvalid) {
    // One byte less than the 16 needed; the refusal uses the same message as a bad signature.
    std::string ccz = compressed("right.ccz").substr(0, 15);
    unsigned char* out = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZipUtils::inflateCCZBuffer(bytes(ccz), int64_t(ccz.size()), &out), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid CCZ file\n");
    EXPECT_EQ(out, nullptr);
}

// The words start as zeros, so after the first call the changed positions show where the key
// stream was applied: 0 to 511, then 512, 576, 640 and so on up to 1152. A second call must bring
// back the zeros. The length is given in words, not bytes.
TEST(ZipUtils, ScrambledWordsFollowTheKeyStreamPatternAndUndoThemselves) {
    std::vector<unsigned int> words(1200, 0);
    ZipUtils::decodeEncodedPvr(words.data(), int64_t(words.size()));
    // The first 512 words and then every 64th take successive key-stream words.
    std::vector<unsigned int> keyStream(words.begin(), words.begin() + 512);
    int nonZero = 0;
    for (unsigned int w : keyStream) {
        nonZero += w != 0;
    }
    // Not all 512 are required to be non-zero, since a key-stream word may happen to be 0.
    EXPECT_GT(nonZero, 500);
    for (size_t i = 512; i < words.size(); ++i) {
        if ((i - 512) % 64 != 0) {
            EXPECT_EQ(words[i], 0u) << i;
        }
    }
    EXPECT_NE(words[512], 0u);
    ZipUtils::decodeEncodedPvr(words.data(), int64_t(words.size()));
    EXPECT_EQ(words, std::vector<unsigned int>(1200, 0));
}

TEST(ZipUtils, ChecksumIsTheXorOfTheFirst128Words) {
    std::vector<unsigned int> words(200);
    unsigned int expected = 0;
    for (unsigned int i = 0; i < words.size(); ++i) {
        // The product wraps modulo 2^32, which is well defined for unsigned values, and gives
        // varied words.
        words[i] = i * 2654435761u;
        if (i < 128) {
            expected ^= words[i];
        }
    }
    // Words 128 to 199 must have no influence; with a length of 3, only those three words are
    // combined.
    EXPECT_EQ(ZipUtils::checksumPvr(words.data(), 200), expected);
    EXPECT_EQ(ZipUtils::checksumPvr(words.data(), 3), words[0] ^ words[1] ^ words[2]);
}

} // namespace
