/*
 * Checks the coding of request and reply bodies in both directions. A dictionary becomes compact
 * JSON, then base64 broken by CR LF between lines of 64 characters; the code of each character
 * plus the table entry at its position modulo 64 is written in decimal, joined by '_' between 'x'
 * and 'y'. The request tests undo these steps with numbers() and kTable instead of the SDK's own
 * decoder, while the reply tests feed that decoder bodies it must read and bodies it must turn
 * down.
 */
#include "SorvikSdk/ChannelTestSupport.h"

#include "SorvikSdk/SDK/api/SorvikDataFunc.h"
#include "SorvikSdk/SDK/define/SorvikValues.h"

#include "shim/objc/Number.h"

#include <gtest/gtest.h>

namespace {

using sorvik_test::kTable;

// Entry i has to be kTable[i], because the tests compute the expected numbers from kTable
// directly.
SorvikDataFunc::Alphabet table() {
    SorvikDataFunc::Alphabet entries;
    for (const char* c = kTable; *c != 0; ++c) {
        entries.emplace_back(1, *c);
    }
    return entries;
}

// Drops the 'x' and 'y' markers and splits the rest at '_', so "x12_34y" gives 12 and 34. After
// the last piece start lies past the end, which ends the loop. An empty piece makes std::stol
// throw.
std::vector<long> numbers(const std::string& body) {
    std::vector<long> out;
    std::string inner = body.substr(1, body.size() - 2);
    size_t start = 0;
    while (start <= inner.size()) {
        size_t end = inner.find('_', start);
        end = end == std::string::npos ? inner.size() : end;
        out.push_back(std::stol(inner.substr(start, end - start)));
        start = end + 1;
    }
    return out;
}

// A dictionary whose compact JSON text is exactly `length` bytes: {"k":"vvv..."}.
shim::objc::Id jsonOfLength(size_t length) {
    // Braces, quotes, colon and key take 8 bytes, so 49 needs 41 letters. A length under 8 would
    // wrap around in size_t.
    return sorvik::makeDict({{"k", sorvik::text(std::string(length - 8, 'v'))}});
}

// Base64 turns 3 bytes into 4 characters: 48 bytes give 64 and no break, 49 give 68 plus CR LF =
// 70, 96 give 128 plus CR LF = 130. No break follows the last line.
struct BodyCase {
    size_t jsonBytes;
    size_t numbers;
    // Positions that must hold CR and LF (0 when none).
    size_t crAt;
};

void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.jsonBytes << " bytes"; }

class RequestBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(RequestBody, WrapsBase64AtSixtyFourAndScramblesEveryCharacter) {
    auto body = SorvikDataFunc::codingJSON(jsonOfLength(GetParam().jsonBytes), table());
    ASSERT_TRUE(body);
    EXPECT_EQ(body->front(), 'x');
    EXPECT_EQ(body->back(), 'y');
    std::vector<long> n = numbers(*body);
    ASSERT_EQ(n.size(), GetParam().numbers);
    if (GetParam().crAt != 0) {
        // Line breaks are scrambled too, and move the text behind them on by two table entries.
        EXPECT_EQ(n[GetParam().crAt], '\r' + kTable[GetParam().crAt % 64]);
        EXPECT_EQ(n[GetParam().crAt + 1], '\n' + kTable[(GetParam().crAt + 1) % 64]);
        // Position 64 ('\r') and 65 use entries 0 and 1 again.
        EXPECT_EQ(n[64] - '\r', kTable[0]);
    }
    // The receiver's view: unscramble, drop the line breaks, base64 of the exact JSON.
    std::u16string base64;
    for (size_t i = 0; i < n.size(); ++i) {
        base64 += static_cast<char16_t>(n[i] - kTable[i % 64]);
    }
    EXPECT_EQ(*SorvikDataFunc::base64Decode(base64), R"({"k":")" + std::string(GetParam().jsonBytes - 8, 'v') + R"("})");
}

INSTANTIATE_TEST_SUITE_P(Lengths, RequestBody,
                         ::testing::Values(BodyCase{48, 64, 0}, BodyCase{49, 70, 64}, BodyCase{96, 130, 64}),
                         [](const auto& info) { return std::to_string(info.param.jsonBytes) + "Bytes"; });

TEST(ReplyBody, DecodesWhatTheClientEncodesIncludingLineBreaks) {
    // 49 bytes of JSON give a base64 text with a CR LF inside: the client must read it back.
    auto body = SorvikDataFunc::codingJSON(jsonOfLength(49), table());
    shim::objc::Id reply = SorvikDataFunc::decodingJSON(*body, table());
    EXPECT_EQ(sorvik::textMember(reply, "k"), std::string(41, 'v'));
}

// "x" is too short to hold both markers, and "xy" has nothing between them. In the NotUtf8 body
// the last hex escape ends before 'y', so the closing marker is intact.
struct BadReply {
    const char* name;
    std::string body;
};

void PrintTo(const BadReply& c, std::ostream* os) { *os << c.name; }

class UnusableReply : public ::testing::TestWithParam<BadReply> {};

TEST_P(UnusableReply, GivesNoReply) { EXPECT_EQ(SorvikDataFunc::decodingJSON(GetParam().body, table()), nullptr); }

INSTANTIATE_TEST_SUITE_P(Bodies, UnusableReply,
                         ::testing::Values(BadReply{"Empty", ""}, BadReply{"OneCharacter", "x"},
                                           BadReply{"OnlyMarkers", "xy"}, BadReply{"NotNumbers", "xab_cdy"},
                                           BadReply{"NotUtf8", "x\xff\xfey"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyBody, RejectsBase64WithoutPaddingOrWithStrayCharacters) {
    // The 7 bytes {"k":1} need 12 base64 characters ending in "==". The first text lacks that, the
    // second holds a space, the third a '=' in the middle; a CR LF is accepted.
    EXPECT_FALSE(SorvikDataFunc::base64Decode(u"eyJrIjoxfQ"));
    EXPECT_FALSE(SorvikDataFunc::base64Decode(u"eyJr IjoxfQ=="));
    EXPECT_FALSE(SorvikDataFunc::base64Decode(u"eyJrIj=xfQ=="));
    EXPECT_EQ(*SorvikDataFunc::base64Decode(u"eyJrIjox\r\nfQ=="), R"({"k":1})");
}

TEST(DicToJson, WritesEveryValueAsText) {
    auto json = SorvikDataFunc::dicToJson(
        sorvik::makeDict({{"n", shim::objc::Number::of(int64_t{42})}, {"s", sorvik::text("a b")}}));
    EXPECT_EQ(*json, R"({"n":"42","s":"a b"})");
    EXPECT_FALSE(SorvikDataFunc::dicToJson(nullptr));
}

TEST(Scramble, RefusesATableThatIsNotSixtyFourEntries) {
    SorvikDataFunc::Alphabet shortTable = table();
    shortTable.pop_back();
    EXPECT_FALSE(SorvikDataFunc::codingJSON(jsonOfLength(48), shortTable));
}

} // namespace

namespace {

TEST(ReplyBody, RefusesJsonNestedBeyondTheDepthLimit) {
    std::string deep(200, '[');
    deep += std::string(200, ']');
    std::string shallow = "[[[1]]]";
    // Builds the body by hand, since codingJSON takes an object and these cases start from raw
    // JSON text.
    auto scramble = [](const std::string& json) {
        std::string encoded = SorvikDataFunc::base64Lines(json);
        std::string body = "x";
        for (size_t i = 0; i < encoded.size(); ++i) {
            body += (i > 0 ? "_" : "") + std::to_string(static_cast<unsigned char>(encoded[i]) + kTable[i % 64]);
        }
        return body + "y";
    };
    EXPECT_EQ(SorvikDataFunc::decodingJSON(scramble(deep), table()), nullptr);
    // Far deeper nesting must be refused without exhausting the parser's stack.
    const std::string deepest = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_EQ(SorvikDataFunc::decodingJSON(scramble(deepest), table()), nullptr);
    // Three levels pass through the same helper, so the nulls above come from the depth and not
    // from a badly built body.
    EXPECT_NE(SorvikDataFunc::decodingJSON(scramble(shallow), table()), nullptr);
}

} // namespace
