/*
 * Deciphers fixture blocks with xxtea_decrypt and compares the plaintext with known text. Calls go
 * through decipher(), which turns the returned buffer and length into a string, or into "<null>"
 * for a refusal, so that both outcomes fit one comparison. The parameter table varies keys and
 * block sizes, and the two tests after it cover a compressed payload and malformed blocks.
 */
#include "xxtea/xxtea.h"

#include "velamo/platform/FileTestSupport.h"

#include "base/ZipUtils.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using velamo_test::fixture;
using velamo_test::readFile;

// The buffers held here are released with free(), so the default delete of unique_ptr would not
// match their allocation.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// The plaintext, or "<null>" when the block is refused (whose length must then be 0).
std::string decipher(const std::string& data, const std::string& key) {
    // A non-zero start value, so a refusal that leaves the length untouched fails the check for 0.
    uint32_t len = 12345;
    std::unique_ptr<unsigned char, FreeDeleter> out(
        xxtea_decrypt(reinterpret_cast<const unsigned char*>(data.data()), uint32_t(data.size()),
                      reinterpret_cast<const unsigned char*>(key.data()), uint32_t(key.size()), &len));
    if (!out) {
        EXPECT_EQ(len, 0u);
        return "<null>";
    }
    // This reads one byte past the reported length, so the buffer must hold at least len + 1
    // bytes.
    EXPECT_EQ(out.get()[len], 0) << "the plaintext is followed by a zero byte";
    return std::string(reinterpret_cast<char*>(out.get()), len);
}

std::string jsc(const std::string& name) { return readFile(fixture("filesystem/xxtea/" + name)); }

// The key is a std::string and not a C string, so that keys containing zero bytes keep their full
// length.
struct Case {
    const char* file;
    std::string key;
    std::string expected;  // "<null>" for a refused block
    std::string label() const { return std::string(file) + (expected == "<null>" ? " refused" : ""); }
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.label(); }

class XxteaFixture : public ::testing::TestWithParam<Case> {};

TEST_P(XxteaFixture, DeciphersBlocksMadeByAnotherImplementation) {
    const Case& c = GetParam();
    EXPECT_EQ(decipher(jsc(c.file), c.key), c.expected) << c.file;
}

const std::string kHello = "console.log('hello from a .jsc script');\n";

// Only the first 16 key bytes count: a tail after "0123456789abcdef" changes nothing, while a
// different 16th byte gets the block refused. The plaintexts include a single byte, which does not
// fill a word, and 44 bytes, which fill exactly 11.
INSTANTIATE_TEST_SUITE_P(
    Xxtea, XxteaFixture,
    ::testing::Values(
        Case{"hello_key16.jsc", "0123456789abcdef", kHello},
        Case{"hello_key16.jsc", "0123456789abcdef-ignored-tail", kHello},
        Case{"hello_key16.jsc", "0123456789abcdeX", "<null>"},
        Case{"hello_emptykey.jsc", "", kHello},
        Case{"hello_emptykey.jsc", std::string(16, '\0'), kHello},
        Case{"hello_emptykey.jsc", std::string(5, '\0'), kHello},
        Case{"hello_longkey.jsc", "0123456789abcdef", kHello},
        Case{"hello_longkey.jsc", "0123456789abcdef-and-more", kHello},
        Case{"one_byte.jsc", "0123456789abcdef", "A"},
        Case{"aligned.jsc", "0123456789abcdef", "var answer = 42; // 4-byte multiple test...."},
        Case{"aligned.jsc", "wrong key", "<null>"}),
    velamo_test::caseName<::testing::TestParamInfo<Case>>);

TEST(Xxtea, GzipPayloadDeciphersToAGzipStreamThatInflatesToTheScript) {
    const std::string payload = decipher(jsc("gzip_payload.jsc"), "gamekey");
    // Asserted and not just expected, so that wrongly deciphered bytes are never handed to the
    // inflater.
    ASSERT_TRUE(velamo::ZipUtils::isGZipBuffer(
        reinterpret_cast<const unsigned char*>(payload.data()), int64_t(payload.size())));
    unsigned char* inflated = nullptr;
    // inflateMemory takes a non-const pointer, so it works on a copy.
    std::string copy = payload;
    const int64_t n = velamo::ZipUtils::inflateMemory(reinterpret_cast<unsigned char*>(&copy[0]),
                                                      int64_t(copy.size()), &inflated);
    std::unique_ptr<unsigned char, FreeDeleter> owned(inflated);
    ASSERT_NE(inflated, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inflated), size_t(n)), kHello);
}

// The first two inputs are zero words and one word long, and XXTEA needs at least two. The block
// cut to 44 bytes still has 11 whole words, so its size alone does not rule it out.
TEST(Xxtea, BlocksOfAtMostOneWordAndDamagedBlocksAreRefused) {
    EXPECT_EQ(decipher("", "k"), "<null>");
    EXPECT_EQ(decipher("abcd", "k"), "<null>");
    std::string damaged = jsc("hello_key16.jsc");
    // XXTEA mixes the whole block, so changing one byte garbles more than the word it lies in.
    damaged[damaged.size() - 1] ^= 0x55;
    EXPECT_EQ(decipher(damaged, "0123456789abcdef"), "<null>");
    // A truncated block holds a different word count, so the stored length no longer fits.
    const std::string cut = jsc("hello_key16.jsc").substr(0, 44);
    EXPECT_EQ(decipher(cut, "0123456789abcdef"), "<null>");
}

} // namespace
