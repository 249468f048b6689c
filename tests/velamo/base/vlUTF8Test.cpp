/*
 * Checks conversion between UTF-8 and UTF-16, the repair of broken UTF-8, and printf-style
 * formatting. Hand-written tables pin the edges of legal and illegal text, and the system's iconv
 * gives a second verdict over large ranges of input. The string conversions replace their output
 * on success and leave it untouched on failure, whereas UTF8LooseFix appends. The pointer-based
 * routines report through a result code and two cursors, which must stop at the start of the first
 * character that was not converted.
 */
#include "base/vlUTF8.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using velamo::StringUtils::format;
using velamo::StringUtils::UTF16ToUTF8;
using velamo::StringUtils::UTF8LooseFix;
using velamo::StringUtils::UTF8ToUTF16;

// The system's converter, an independent judge of what is legal and what it converts to.
class SystemConverter {
public:
    // iconv_open takes the target encoding first and the source second. It can fail, so callers
    // check valid() before convert().
    SystemConverter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~SystemConverter() {
        // A failed open leaves no descriptor to close.
        if (valid()) {
            iconv_close(cd_);
        }
    }
    // A copy would close the same descriptor a second time.
    SystemConverter(const SystemConverter&) = delete;
    SystemConverter& operator=(const SystemConverter&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The converted bytes, or nothing when the input is illegal or cut short.
    std::optional<std::string> convert(const std::string& in) {
        // Null arguments put the descriptor back in its initial state, so an input that failed
        // before cannot influence this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // Four bytes per input byte is enough both ways: an ASCII byte becomes two bytes of
        // UTF-16, and a two-byte unit becomes at most three bytes of UTF-8. A buffer that was too
        // small would make iconv fail and look like illegal input.
        std::string out(in.size() * 4 + 4, '\0');
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char* dst = &out[0];
        size_t dstLeft = out.size();
        // iconv returns -1 for an illegal sequence and also for one cut short at the end, so both
        // give the same empty answer.
        if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0) {
            return std::nullopt;
        }
        out.resize(out.size() - dstLeft);
        return out;
    }

private:
    iconv_t cd_;
};

// Copies the units in the host's byte order, so comparing the result with UTF-16LE text relies on
// a little-endian host.
std::string bytesOf(const std::u16string& units) {
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(char16_t));
}

// Each pair has to hold in both directions, because the test converts to UTF-16 and back again.
struct ValidCase {
    std::string utf8;
    std::u16string utf16;
};

// Escapes the bytes, so a failing case with control characters or partial sequences stays
// readable.
void PrintTo(const ValidCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.utf8);
}

class UTF8ValidText : public ::testing::TestWithParam<ValidCase> {};

TEST_P(UTF8ValidText, ConvertsBothWaysToTheSameUnits) {
    const ValidCase& c = GetParam();
    // Starts non-empty, so a conversion that appended instead of replacing would show.
    std::u16string utf16 = u"stale";
    ASSERT_TRUE(UTF8ToUTF16(c.utf8, utf16));
    EXPECT_EQ(utf16, c.utf16);
    std::string back = "stale";
    ASSERT_TRUE(UTF16ToUTF8(utf16, back));
    EXPECT_EQ(back, c.utf8);
}

// The values sit on both sides of each change of encoded length (U+007F and U+0080, U+07FF and
// U+0800, U+FFFF and U+10000) and of the surrogate range (U+D7FF and U+E000). For U+1F600,
// subtracting 0x10000 leaves 0xF600; its upper bits 0x3D give 0xD83D and its low ten bits 0x200
// give 0xDE00. The explicit length of 3 keeps the text after the embedded zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, UTF8ValidText,
    ::testing::Values(ValidCase{"A", u"A"}, ValidCase{"\x7F", {0x7F}}, ValidCase{"\xC2\x80", {0x80}},
                      ValidCase{"\xC3\xA9", {0xE9}}, ValidCase{"\xDF\xBF", {0x7FF}},
                      ValidCase{"\xE0\xA0\x80", {0x800}}, ValidCase{"\xE2\x82\xAC", {0x20AC}},
                      ValidCase{"\xED\x9F\xBF", {0xD7FF}}, ValidCase{"\xEE\x80\x80", {0xE000}},
                      ValidCase{"\xEF\xBF\xBF", {0xFFFF}}, ValidCase{"\xF0\x90\x80\x80", {0xD800, 0xDC00}},
                      ValidCase{"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
                      ValidCase{"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
                      ValidCase{std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
                      ValidCase{"x\xF0\x9F\x98\x80y\xC3\xA9", {u'x', 0xD83D, 0xDE00, u'y', 0xE9}}));

class UTF8IllegalText : public ::testing::TestWithParam<std::string> {};

// The output must not hold a partial result: "ok" before a cut sequence is legal by itself, yet
// nothing of it may appear.
TEST_P(UTF8IllegalText, FailsAndLeavesTheOutputAlone) {
    std::u16string out = u"kept";
    EXPECT_FALSE(UTF8ToUTF16(GetParam(), out));
    EXPECT_EQ(out, u"kept");
}

// Overlong forms would decode to a value that fits a shorter sequence: C0 AF gives 0x2F, and E0 9F
// BF gives 0x7FF, one below the smallest three-byte value. Splitting "\xC3" "A" keeps the A from
// being read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, UTF8IllegalText,
    ::testing::Values(std::string("\xC0\xAF"), std::string("\xC1\xBF"),          // overlong two-byte
                      std::string("\xE0\x80\xAF"), std::string("\xE0\x9F\xBF"),  // overlong three-byte
                      std::string("\xF0\x8F\xBF\xBF"),                           // overlong four-byte
                      std::string("\xED\xA0\x80"), std::string("\xED\xBF\xBF"),  // encoded surrogates
                      std::string("\xF4\x90\x80\x80"),                           // above U+10FFFF
                      std::string("\xF5\x80\x80\x80"), std::string("\xF5"),
                      std::string("\xF8\x88\x80\x80\x80"), std::string("\xFC\x84\x80\x80\x80\x80"),
                      std::string("\x80"), std::string("A\xBF"),          // lone continuation bytes
                      std::string("\xC3" "A"), std::string("\xE2\x28\xA1"),  // lead without continuation
                      std::string("ok\xE2\x82"), std::string("\xF0\x9F\x98"), std::string("\xC3"),  // cut short
                      std::string("\xFE"), std::string("\xFF")));

class UTF16IllegalText : public ::testing::TestWithParam<std::u16string> {};

TEST_P(UTF16IllegalText, FailsAndLeavesTheOutputAlone) {
    std::string out = "kept";
    EXPECT_FALSE(UTF16ToUTF8(GetParam(), out));
    EXPECT_EQ(out, "kept");
}

// In the last case the final two units form a proper pair, but the first high surrogate is
// followed by another high one, so the whole text is refused.
INSTANTIATE_TEST_SUITE_P(Cases, UTF16IllegalText,
                         ::testing::Values(std::u16string{0xD800}, std::u16string{u'A', 0xDBFF},
                                           std::u16string{0xDC00}, std::u16string{0xD800, u'A'},
                                           std::u16string{0xDFFF, 0xD800},  // pair in the wrong order
                                           std::u16string{0xD800, 0xD800, 0xDC00}));

// Empty input counts as success, so the old content must go, unlike after a failure.
TEST(UTF8Conversion, EmptyInputClearsTheOutput) {
    std::u16string utf16 = u"old";
    EXPECT_TRUE(UTF8ToUTF16("", utf16));
    EXPECT_TRUE(utf16.empty());
    std::string utf8 = "old";
    EXPECT_TRUE(UTF16ToUTF8(u"", utf8));
    EXPECT_TRUE(utf8.empty());
}

// Every two- and three-byte input, and four-byte inputs across every second byte, judged
// against the system's converter: same verdict and, when legal, the same units.
TEST(UTF8Conversion, AgreesWithTheSystemConverterOnShortInputs) {
    // Naming the byte order keeps a byte order mark out of the converter's output, which would
    // break the comparison.
    SystemConverter system("UTF-16LE", "UTF-8");
    ASSERT_TRUE(system.valid());
    // A failed ASSERT inside the lambda leaves only the lambda, so the loops go on and report
    // later mismatches too.
    auto check = [&](const std::string& in) {
        std::u16string ours;
        const bool ok = UTF8ToUTF16(in, ours);
        const std::optional<std::string> theirs = system.convert(in);
        ASSERT_EQ(ok, theirs.has_value()) << "input " << ::testing::PrintToString(in);
        if (ok) {
            ASSERT_EQ(bytesOf(ours), *theirs) << "input " << ::testing::PrintToString(in);
        }
    };
    std::string in;
    for (int a = 0; a < 256; ++a) {
        in.assign(1, static_cast<char>(a));
        check(in);
        for (int b = 0; b < 256; ++b) {
            // The initializer list gives the length, so zero bytes are tested like the others.
            in.assign({static_cast<char>(a), static_cast<char>(b)});
            check(in);
        }
    }
    // These are the lead bytes that announce three bytes; with both following bytes free, that
    // makes 16 * 65536 inputs.
    for (int a = 0xE0; a <= 0xEF; ++a) {
        for (int b = 0; b < 256; ++b) {
            for (int c = 0; c < 256; ++c) {
                in.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
                check(in);
            }
        }
    }
    // Holds both ends of the continuation range, 0x80 and 0xBF, a value inside it, and the
    // neighbours just outside, 0x7F and 0xC0. The second byte still takes its full range, since
    // the overlong and above-U+10FFFF limits are decided there.
    const int tails[] = {0x00, 0x41, 0x7F, 0x80, 0xA5, 0xBF, 0xC0, 0xFF};
    for (int a = 0xF0; a <= 0xFF; ++a) {
        for (int b = 0; b < 256; ++b) {
            for (int c : tails) {
                for (int d : tails) {
                    in.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                               static_cast<char>(d)});
                    check(in);
                }
            }
        }
    }
}

TEST(UTF8Conversion, EveryScalarValueMatchesTheSystemConverterBothWays) {
    std::u16string all;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates are not scalar values, and a high one next to a low one would be read as a
        // pair.
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            continue;
        }
        if (cp < 0x10000) {
            all.push_back(static_cast<char16_t>(cp));
        } else {
            // For U+10FFFF the remainder is 0xFFFFF, which splits into 0x3FF and 0x3FF and gives
            // 0xDBFF, 0xDFFF.
            all.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            all.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    SystemConverter system("UTF-8", "UTF-16LE");
    ASSERT_TRUE(system.valid());
    const std::optional<std::string> expected = system.convert(bytesOf(all));
    ASSERT_TRUE(expected.has_value());

    std::string utf8;
    ASSERT_TRUE(UTF16ToUTF8(all, utf8));
    // Compared inside EXPECT_TRUE, so a mismatch does not print strings of over four million
    // bytes.
    EXPECT_TRUE(utf8 == *expected);
    std::u16string back;
    ASSERT_TRUE(UTF8ToUTF16(utf8, back));
    EXPECT_TRUE(back == all);
}

// Buffer routines: results and where the cursors stop.

TEST(ConvertUTF8toUTF16, StopsAtTheCharacterThatDoesNotFit) {
    const std::string in = "A\xF0\x9F\x98\x80";
    const auto* begin = reinterpret_cast<const velamo::UTF8*>(in.data());
    const velamo::UTF8* source = begin;
    // After the A one unit is free, but the next character needs a surrogate pair. Half a pair
    // must not be written, so both cursors stay just behind the A.
    char16_t out[2] = {0, 0};
    char16_t* target = out;
    EXPECT_EQ(velamo::ConvertUTF8toUTF16(&source, begin + in.size(), &target, out + 2, velamo::strictConversion),
              velamo::targetExhausted);
    EXPECT_EQ(source, begin + 1);
    EXPECT_EQ(target, out + 1);
    EXPECT_EQ(out[0], u'A');
}

// sourceStop counts bytes from the start of the input, while unitsWritten counts UTF-16 units.
struct CursorCase {
    std::string in;
    velamo::ConversionResult result;
    size_t sourceStop;
    size_t unitsWritten;
};

void PrintTo(const CursorCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.in);
}

class ConvertUTF8toUTF16Stops : public ::testing::TestWithParam<CursorCase> {};

TEST_P(ConvertUTF8toUTF16Stops, AtTheFirstByteOfTheOffendingCharacter) {
    const CursorCase& c = GetParam();
    const auto* begin = reinterpret_cast<const velamo::UTF8*>(c.in.data());
    // Lenient mode must not change the outcome here, not even for an encoded surrogate.
    for (velamo::ConversionFlags flags : {velamo::strictConversion, velamo::lenientConversion}) {
        const velamo::UTF8* source = begin;
        std::u16string out(16, u'\0');
        char16_t* target = &out[0];
        EXPECT_EQ(velamo::ConvertUTF8toUTF16(&source, begin + c.in.size(), &target, target + out.size(), flags),
                  c.result);
        EXPECT_EQ(static_cast<size_t>(source - begin), c.sourceStop);
        EXPECT_EQ(static_cast<size_t>(target - &out[0]), c.unitsWritten);
    }
}

// FF announces six bytes and only one is there, so it counts as exhausted rather than illegal. C0
// AF has the two bytes it announces and is therefore judged illegal. In the fourth case the first
// character uses two bytes but yields one unit, hence the stops 2 and 1.
INSTANTIATE_TEST_SUITE_P(Cases, ConvertUTF8toUTF16Stops,
                         ::testing::Values(CursorCase{"ab\xE2\x82", velamo::sourceExhausted, 2, 2},
                                           CursorCase{"ab\xFF", velamo::sourceExhausted, 2, 2},
                                           CursorCase{"a\xC0\xAF" "b", velamo::sourceIllegal, 1, 1},
                                           CursorCase{"\xC3\xA9\xED\xA0\x80", velamo::sourceIllegal, 2, 1},
                                           CursorCase{"\xF0\x9F\x98\x80", velamo::conversionOK, 4, 2}));

TEST(ConvertUTF16toUTF8, StopsAtTheUnitsOfTheCharacterThatDoesNotFit) {
    const std::u16string in = {u'A', 0xD83D, 0xDE00};
    const char16_t* source = in.data();
    // The A takes one byte and leaves three, one short of the four that U+1F600 needs.
    velamo::UTF8 out[4] = {};
    velamo::UTF8* target = out;
    EXPECT_EQ(velamo::ConvertUTF16toUTF8(&source, in.data() + in.size(), &target, out + 4, velamo::strictConversion),
              velamo::targetExhausted);
    EXPECT_EQ(source, in.data() + 1);
    EXPECT_EQ(target, out + 1);
}

TEST(ConvertUTF16toUTF8, HighSurrogateAtTheEndLeavesTheSourceOnIt) {
    const std::u16string in = {u'A', 0xD83D};
    // Lenient mode does not convert this surrogate either: at the end of the input its partner may
    // simply not have arrived.
    for (velamo::ConversionFlags flags : {velamo::strictConversion, velamo::lenientConversion}) {
        const char16_t* source = in.data();
        velamo::UTF8 out[8] = {};
        velamo::UTF8* target = out;
        EXPECT_EQ(velamo::ConvertUTF16toUTF8(&source, in.data() + in.size(), &target, out + 8, flags),
                  velamo::sourceExhausted);
        EXPECT_EQ(source, in.data() + 1);
        EXPECT_EQ(target, out + 1);
    }
}

TEST(ConvertUTF16toUTF8, LenientModeConvertsALoneSurrogateAsItsValue) {
    // The high surrogate is followed by a letter, so it is known to be alone, unlike one at the
    // end. 0xD800 splits into 0xD, 0x20 and 0x00, which gives ED A0 80.
    const std::u16string in = {0xD800, u'A', 0xDC00};
    const char16_t* source = in.data();
    velamo::UTF8 out[16] = {};
    velamo::UTF8* target = out;
    EXPECT_EQ(velamo::ConvertUTF16toUTF8(&source, in.data() + in.size(), &target, out + 16,
                                         velamo::lenientConversion),
              velamo::conversionOK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(target - out)),
              "\xED\xA0\x80" "A" "\xED\xB0\x80");
}

// The length comes from the lead byte alone and says nothing about legality: a continuation byte
// announces 1, and C0 announces 2 though it starts no legal sequence.
TEST(ConvertUTF8, AnnouncedLengthFollowsTheLeadByte) {
    const std::pair<int, int> cases[] = {{0x00, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2},
                                         {0xDF, 2}, {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4},
                                         {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFF, 6}};
    for (const auto& [lead, length] : cases) {
        EXPECT_EQ(velamo::getNumBytesForUTF8(static_cast<velamo::UTF8>(lead)), length) << std::hex << lead;
    }
}

TEST(ConvertUTF8, LegalSequenceCheckReadsNothingPastTheEnd) {
    // Heap blocks of exact size, so a read past the end shows under the address sanitizer.
    const std::vector<velamo::UTF8> euro = {0xE2, 0x82, 0xAC};
    auto cut = std::make_unique<velamo::UTF8[]>(2);
    std::copy(euro.begin(), euro.begin() + 2, cut.get());
    EXPECT_FALSE(velamo::isLegalUTF8Sequence(cut.get(), cut.get() + 2));
    // An empty range has no lead byte to look at and must be refused without reading one.
    EXPECT_FALSE(velamo::isLegalUTF8Sequence(cut.get(), cut.get()));
    auto whole = std::make_unique<velamo::UTF8[]>(3);
    std::copy(euro.begin(), euro.end(), whole.get());
    EXPECT_TRUE(velamo::isLegalUTF8Sequence(whole.get(), whole.get() + 3));
    // Starts on the continuation byte 0x82, whose announced length of 1 fits the range, so the
    // refusal has to come from the byte itself.
    EXPECT_FALSE(velamo::isLegalUTF8Sequence(whole.get() + 1, whole.get() + 3));
}

struct LooseFixCase {
    std::string in;
    std::string out;
};

void PrintTo(const LooseFixCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.in);
}

class UTF8LooseFixCases : public ::testing::TestWithParam<LooseFixCase> {};

TEST_P(UTF8LooseFixCases, KeepsOnlyLegalSequences) {
    std::string out;
    UTF8LooseFix(GetParam().in, out);
    EXPECT_EQ(out, GetParam().out);
}

// Only the offending bytes go, not the length the lead announced: E4 announces three bytes, yet
// the A behind it survives.
INSTANTIATE_TEST_SUITE_P(
    Cases, UTF8LooseFixCases,
    ::testing::Values(LooseFixCase{"", ""}, LooseFixCase{"hello, world", "hello, world"},
                      LooseFixCase{"A\xFF" "B", "AB"}, LooseFixCase{"A\xC3", "A"}, LooseFixCase{"\xE4" "A", "A"},
                      LooseFixCase{"\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
                      LooseFixCase{"\xE2\x82\xE2\x82\xAC", "\xE2\x82\xAC"},  // legal sequence inside a broken one
                      LooseFixCase{"\xC0\xAF" "x\xED\xA0\x80y", "xy"},
                      LooseFixCase{"\xF4\x90\x80\x80z", "z"}, LooseFixCase{"\xF8\x88\x80\x80\x80", ""},
                      LooseFixCase{std::string("a\0b", 3), std::string("a\0b", 3)}));

TEST(UTF8LooseFix, AppendsToTheOutput) {
    std::string out;
    UTF8LooseFix("a\x80" "b", out);
    UTF8LooseFix("a\x80" "b", out);
    EXPECT_EQ(out, "abab");
}

TEST(UTF8LooseFix, RepairedTextConvertsStrictly) {
    std::string broken;
    // Puts a cut sequence behind each byte value, so the next value meets it. From 0x80 to 0xBF
    // that value completes the sequence, as in E2 82 80, and the three bytes must be kept.
    for (int b = 0; b < 256; ++b) {
        broken += static_cast<char>(b);
        broken += "\xE2\x82";
    }
    std::string fixed;
    UTF8LooseFix(broken, fixed);
    std::u16string utf16;
    EXPECT_TRUE(UTF8ToUTF16(fixed, utf16));
    // An empty string would also convert, so this shows that the repair kept something.
    EXPECT_FALSE(fixed.empty());
}

// format

class FormatLength : public ::testing::TestWithParam<size_t> {};

TEST_P(FormatLength, CutsAtTheLongestResult) {
    std::string text(GetParam(), 'x');
    for (size_t i = 0; i < text.size(); i += 97) {
        text[i] = static_cast<char>('a' + i % 26);  // so a cut in the wrong place shows
    }
    const std::string result = format("%s", text.c_str());
    // The longest result is 102399 characters: a text of 102400 loses its last one, and shorter
    // texts come back whole.
    EXPECT_EQ(result, text.substr(0, std::min<size_t>(text.size(), 102399)));
}

INSTANTIATE_TEST_SUITE_P(Lengths, FormatLength,
                         ::testing::Values(0, 1, 511, 512, 513, 4096, 102398, 102399, 102400, 300000));

TEST(Format, FormatsLikePrintf) {
    EXPECT_EQ(format("Downloader: Failed to download %s with status code (%d)", "http://127.0.0.1/a", 404),
              "Downloader: Failed to download http://127.0.0.1/a with status code (404)");
    // Width 5 counts the point and the decimal, so 3.1 is padded with two zeros.
    EXPECT_EQ(format("%05.1f|%-3s|%x|%%", 3.14159, "a", 255u), "003.1|a  |ff|%");
    EXPECT_EQ(format("no arguments"), "no arguments");
}

TEST(Format, ZeroCharacterEndsTheText) {
    // %c with 0 puts a zero byte into the text, and what was formatted behind it is dropped.
    EXPECT_EQ(format("ab%cde", 0), "ab");
    const std::string longHead(1000, 'h');
    EXPECT_EQ(format("%s%c%s", longHead.c_str(), 0, "tail"), longHead);
}

TEST(Format, LongPrefixBeforeArgumentsIsCutToo) {
    // With the ten digits of the number the text would reach 102400, one too many, so the last
    // digit and the whole of "after" are lost.
    const std::string head(102390, '-');
    const std::string result = format("%s%d%s", head.c_str(), 1234567890, "after");
    ASSERT_EQ(result.size(), 102399u);
    EXPECT_EQ(result.substr(102390), "123456789");
}

} // namespace
