/*
 * Checks base64 decoding through base64Decode(), which returns an allocated block, and through
 * _base64Decode(), which writes into a buffer supplied by the caller. The decode() helper wraps
 * the block in an owning pointer. Tables of text and expected bytes cover padding, skipped
 * characters and unfinished groups, and a second suite covers the one input form that is refused.
 * The last tests decode a wrapped file and check the worker's buffer use, error count and reported
 * length.
 */
#include "base/base64.h"

#include "support/FreeDeleter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using velamo_test::FreeDeleter;
using Block = std::unique_ptr<unsigned char, FreeDeleter>;

struct Decoded {
    int length;
    Block block;
    // Gives an empty string both for a null block and for zero bytes. Tests that must tell failure
    // from empty output check block as well.
    std::string bytes() const {
        return block ? std::string(reinterpret_cast<const char*>(block.get()), static_cast<size_t>(length))
                     : std::string();
    }
};

Decoded decode(const std::string& text) {
    unsigned char* out = reinterpret_cast<unsigned char*>(&out);  // not null, so a missed store shows
    const int length =
        velamo::base64Decode(reinterpret_cast<const unsigned char*>(text.data()),
                             static_cast<unsigned int>(text.size()), &out);
    return Decoded{length, Block(out)};
}

struct DecodeCase {
    std::string text;
    std::string bytes;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.text);
}

class Base64Decodes : public ::testing::TestWithParam<DecodeCase> {};

// Even text that decodes to nothing must give a block, because null is reserved for failure.
TEST_P(Base64Decodes, ToTheExpectedBytesInAnOwnedBlock) {
    const Decoded d = decode(GetParam().text);
    ASSERT_NE(d.block, nullptr);
    EXPECT_EQ(d.length, static_cast<int>(GetParam().bytes.size()));
    EXPECT_EQ(d.bytes(), GetParam().bytes);
}

// In "Zg==", Z is 25 and g is 32, so the byte is 25 * 4 + 32 / 16 = 102, the letter f. The "AP8="
// row passes an explicit length because its first byte is zero and would end a C string.
INSTANTIATE_TEST_SUITE_P(
    StandardVectors, Base64Decodes,
    ::testing::Values(DecodeCase{"", ""}, DecodeCase{"Zg==", "f"}, DecodeCase{"Zm8=", "fo"},
                      DecodeCase{"Zm9v", "foo"}, DecodeCase{"Zm9vYg==", "foob"}, DecodeCase{"Zm9vYmE=", "fooba"},
                      DecodeCase{"Zm9vYmFy", "foobar"}, DecodeCase{"AP8=", std::string("\x00\xFF", 2)},
                      DecodeCase{"////", "\xFF\xFF\xFF"}, DecodeCase{"+/+/", "\xFB\xFF\xBF"}));

// An "=" ends the input. Two characters before it carry 12 bits, enough for one byte: "TQ=" is 19
// * 4 + 16 / 16 = 77, the letter M.
INSTANTIATE_TEST_SUITE_P(
    Padding, Base64Decodes,
    ::testing::Values(DecodeCase{"TQ=", "M"},                 // one "=" after two characters is enough
                      DecodeCase{"TWFu=", "Man"},             // "=" after a whole group adds nothing
                      DecodeCase{"=", ""}, DecodeCase{"====", ""},
                      DecodeCase{"TWFu=TWFu", "Man"},         // nothing after the first "=" is read
                      DecodeCase{"TQ==TWFuTWFu", "M"}));

// Bytes outside the alphabet are dropped before grouping, so they may stand anywhere, even inside
// a group. The literal "\xFF" "Fu" is split because F is a hex digit and would otherwise be read
// as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    SkippedBytes, Base64Decodes,
    ::testing::Values(DecodeCase{"TW\nFu", "Man"}, DecodeCase{"T W F u", "Man"}, DecodeCase{"TWFu\r\n", "Man"},
                      DecodeCase{"\tTW\r\nE=", "Ma"},
                      DecodeCase{"TW-Fu_", "Man"},                    // URL-safe characters are not in the alphabet
                      DecodeCase{std::string("TW\0Fu", 5), "Man"},    // a zero byte is skipped too
                      DecodeCase{"T\x80W\xFF" "Fu", "Man"}, DecodeCase{"!!!@@@", ""}));

// Without "=", a group of fewer than four characters is dropped silently: "TWFuTWE" gives just
// "Man", although "TWE=" would give two more bytes.
INSTANTIATE_TEST_SUITE_P(
    UnfinishedGroupWithoutPadding, Base64Decodes,
    ::testing::Values(DecodeCase{"T", ""}, DecodeCase{"TQ", ""}, DecodeCase{"TWE", ""},
                      DecodeCase{"TWFuT", "Man"}, DecodeCase{"TWFuTWE", "Man"}));

class Base64Refuses : public ::testing::TestWithParam<std::string> {};

// One character carries only 6 bits, two short of a byte. The whole call then fails: "TWFuT="
// returns no block even though "TWFu" came before it. Skipped newlines do not count as characters.
TEST_P(Base64Refuses, ASingleCharacterBeforePadding) {
    ::testing::internal::CaptureStderr();
    const Decoded d = decode(GetParam());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.length, 0);
    EXPECT_EQ(d.block, nullptr);
    EXPECT_EQ(err, "base64Decode: encoding incomplete: at least 2 bits missing");
}

INSTANTIATE_TEST_SUITE_P(Cases, Base64Refuses, ::testing::Values("T=", "T==", "TWFuT=", "TWFu\nT\n=", "T=WFu"));

TEST(Base64Decode, FileWrappedAt76ColumnsMatchesTheOriginalBytes) {
    const char* fixtures = std::getenv("VELAMO_FIXTURES");
    ASSERT_NE(fixtures, nullptr);
    auto slurp = [&](const char* name) {
        std::ifstream in(std::string(fixtures) + "/base64/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string original = slurp("sample.bin");
    const std::string text = slurp("sample.b64");
    // Also catches a fixture that could not be opened, since slurp() then returns an empty string.
    ASSERT_EQ(original.size(), 301u);
    // Makes sure the text really is wrapped; otherwise the skipping of line breaks would go
    // untested.
    ASSERT_NE(text.find('\n'), std::string::npos);
    const Decoded d = decode(text);
    EXPECT_EQ(d.bytes(), original);
}

// A padded tail of two characters uses the whole block, spare byte included; a guard byte
// after the documented room must stay untouched for every length.
TEST(Base64Decode, StaysWithinTheReservedRoom) {
    const std::string groups[] = {"", "TWFu", "TWFuTWFu", "TWFuTWFuTWFu"};
    const std::string tails[] = {"", "T=", "TQ=", "TWE=", "TWFu", "TQ", "TWE", "TWFu="};
    for (const std::string& head : groups) {
        for (const std::string& tail : tails) {
            const std::string text = head + tail;
            // The division comes first and drops the remainder. "TWFuTQ=" has 7 characters, so the
            // room is 7 / 4 * 3 + 1 = 4 bytes, and "ManM" fills it completely.
            const unsigned int room = static_cast<unsigned int>(text.size() / 4 * 3 + 1);
            // One byte more than the room; the last one is the guard and keeps 0xA5 unless the
            // worker writes too far.
            std::vector<unsigned char> out(room + 1, 0xA5);
            unsigned int written = 0;
            ::testing::internal::CaptureStderr();
            velamo::_base64Decode(reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<unsigned int>(text.size()), out.data(), &written);
            ::testing::internal::GetCapturedStderr();
            EXPECT_LE(written, room) << text;
            EXPECT_EQ(out[room], 0xA5) << text;
        }
    }
    // 4k + 3 characters ending in two characters and "=": 3k + 1 bytes, the block exactly.
    const std::string exact = "TWFuTWFuTQ=";
    const Decoded d = decode(exact);
    // 11 characters: 11 / 4 * 3 + 1 = 7.
    EXPECT_EQ(d.length, static_cast<int>(exact.size() / 4 * 3 + 1));
    EXPECT_EQ(d.bytes(), "ManManM");
}

TEST(Base64Decode, WorkerCountsOneErrorAndTheBytesBeforeIt) {
    const std::string text = "TWFuT=";
    std::vector<unsigned char> out(text.size() / 4 * 3 + 1);
    // Starts at a value the call cannot produce for this text, so a missing store would show.
    unsigned int written = 99;
    ::testing::internal::CaptureStderr();
    // The worker returns the number of errors and still reports the 3 bytes of "Man" written
    // before the failure, whereas base64Decode() gives length 0 and null for the same text.
    EXPECT_EQ(velamo::_base64Decode(reinterpret_cast<const unsigned char*>(text.data()),
                                    static_cast<unsigned int>(text.size()), out.data(), &written),
              1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, 3u);
}

} // namespace
