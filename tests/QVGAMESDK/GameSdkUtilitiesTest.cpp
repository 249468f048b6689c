/*
 * Checks the SDK's text, encoding, device name, age, date and bundle helpers against fixed
 * answers. A table of cases feeds one parameterized test, and each case pairs a text-to-text
 * function with its input and expected answer. Date texts depend on the clock, so they are checked
 * for format and order only. The bundle tests point the main bundle at a fresh temporary directory
 * and write the resources they need into it.
 */
#include "QVGAMESDK/Src/Tools/Calculate.h"
#include "QVGAMESDK/Src/Tools/CharacterTools.h"
#include "QVGAMESDK/Src/Tools/SecurityTools.h"
#include "QVGAMESDK/Support/ErrorManage.h"
#include "QVGAMESDK/Support/Tools.h"

#include "shim/foundation/Bundle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>

namespace {

std::string yesNo(bool value) { return value ? "YES" : "NO"; }

// `run` both takes and returns text, so a helper with another signature needs a wrapper lambda
// like those below. `name` becomes part of the test's name and must be unique within the table.
struct ToolCase {
    const char* name;
    std::function<std::string(const std::string&)> run;
    std::string input;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's bytes.
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

class Utility : public ::testing::TestWithParam<ToolCase> {};

TEST_P(Utility, Answers) { EXPECT_EQ(GetParam().run(GetParam().input), GetParam().expected); }

// An empty text, tabs, line feeds and carriage returns pass; other control characters and emoji do
// not.
auto textView = [](const std::string& t) { return yesNo(CharacterTools::isTextViewString(t)); };
// One character in the range is enough, wherever it stands: "ab" followed by such a character
// gives YES.
auto chinese = [](const std::string& t) { return yesNo(CharacterTools::IsChinese(t)); };
auto mobile = [](const std::string& t) { return yesNo(CharacterTools::isMobileNumber(t)); };
// An empty text passes, and the check ends at the first point, so "12.a" gives YES while "1a"
// gives NO.
auto allNum = [](const std::string& t) { return yesNo(CharacterTools::isAllNum(t)); };
auto error = [](const std::string& t) { return ErrorManage::showErrorMesWithOpcode(t); };
// 2023-12-31 16:30 UTC is already 2024 in China.
auto ageOnNewYear = [](const std::string& t) { return Calculate::ageAt(t, 1704040200); };

// The age cases use the China date: 16:30 UTC plus 8 hours is 00:30 on 1 January 2024, so 2000
// gives 2024 - 2000 = 24, where the UTC year would give 23. A text without a year counts as 0 and
// leaves 2024. Md5StopsAtNul passes the length 7 explicitly, because a string built from the bare
// literal would itself end at the NUL and equal the plain "abc" case. UrlDecode keeps "+" and
// malformed escapes as they are.
INSTANTIATE_TEST_SUITE_P(
    Tools, Utility,
    ::testing::Values(
        ToolCase{"TextViewEmpty", textView, "", "YES"},
        ToolCase{"TextViewTabAndLineFeed", textView, "a\tb\nc\r", "YES"},
        ToolCase{"TextViewEmoji", textView, "ok\xF0\x9F\x98\x80", "NO"},
        ToolCase{"TextViewNonCharacterFFFE", textView, "\xEF\xBF\xBE", "NO"},
        ToolCase{"TextViewControlCharacter", textView, "a\x01", "NO"},
        ToolCase{"ChineseBelowRange", chinese, "\xE4\xB8\x80", "NO"},
        ToolCase{"ChineseFirstInRange", chinese, "ab\xE4\xB8\x81", "YES"},
        ToolCase{"ChineseLatin", chinese, "abc", "NO"},
        ToolCase{"MobileValid", mobile, "13812345678", "YES"},
        ToolCase{"MobileSecondDigit6", mobile, "16812345678", "NO"},
        ToolCase{"MobileSecondDigit9", mobile, "19812345678", "NO"},
        ToolCase{"MobileTenDigits", mobile, "1381234567", "NO"},
        ToolCase{"MobileTwelveDigits", mobile, "138123456789", "NO"},
        ToolCase{"MobileLetterInside", mobile, "1381234a678", "NO"},
        ToolCase{"MobileFirstDigit2", mobile, "23812345678", "NO"},
        ToolCase{"AllNumDigits", allNum, "0123", "YES"},
        ToolCase{"AllNumEmpty", allNum, "", "YES"},
        ToolCase{"AllNumPointStopsTheCheck", allNum, "12.a", "YES"},
        ToolCase{"AllNumLetter", allNum, "1a", "NO"},
        ToolCase{"UrlEncode", CharacterTools::urlEncode, "a b&c=d/\xC3\xA9~-._!*'()", "a%20b%26c%3Dd%2F%C3%A9~-._%21%2A%27%28%29"},
        ToolCase{"UrlDecode", CharacterTools::URLDecodedString, "%E4%B8%AD+%zz%2", "\xE4\xB8\xAD+%zz%2"},
        ToolCase{"Base64", SecurityTools::encodeBase64, "\xE4\xB8\xAD", "5Lit"},
        ToolCase{"Md5", SecurityTools::encodeMD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        ToolCase{"Md5StopsAtNul", SecurityTools::encodeMD5, std::string("abc\0def", 7), "900150983cd24fb0d6963f7d28e17f72"},
        ToolCase{"ErrorFirst", error, "9999", "请求失败"},
        ToolCase{"ErrorLast", error, "6011", "手机号码格式不正确"},
        ToolCase{"ErrorOneAboveTheLast", error, "6012", ""},
        ToolCase{"DeviceKnown", CharacterTools::deviceName, "iPhone5,4", "iPhone 5C"},
        ToolCase{"DeviceNoSpace", CharacterTools::deviceName, "iPhone9,2", "iPhone7Plus"},
        ToolCase{"DeviceNewer", CharacterTools::deviceName, "iPhone15,2", "iPhone15,2"},
        ToolCase{"AgeInChinaAtNewYear", ageOnNewYear, "2000", "24"},
        ToolCase{"AgeWithoutYear", ageOnNewYear, "x", "2024"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UtilityTime, TimeAndDayTextsHaveTheirFormats) {
    EXPECT_TRUE(std::regex_match(CharacterTools::getCurrentTime(), std::regex("[0-9]{13}\\.[0-9]{6}")));
    std::regex day("[0-9]{4}-[0-9]{2}-[0-9]{2}");
    // Asked for from the earliest day to the latest, so the order still holds if midnight passes
    // between two calls.
    std::string yesterday = CharacterTools::getBeforeOrAfterDay(-1);
    std::string today = CharacterTools::getCurrentDay();
    std::string tomorrow = CharacterTools::getBeforeOrAfterDay(1);
    for (const std::string& text : {yesterday, today, tomorrow}) {
        EXPECT_TRUE(std::regex_match(text, day)) << text;
    }
    // Comparing as text matches date order because year, month and day are zero-padded to fixed
    // widths.
    EXPECT_LT(yesterday, today);
    EXPECT_LT(today, tomorrow);
}

class BundleResources : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qv-bundle-XXXXXX";
        // mkdtemp replaces the X's in place, so the pattern must be a writable array and `dir` is
        // taken only afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // The subdirectory is made here because std::ofstream creates files but no directories.
        std::system(("mkdir -p " + dir + "/QVGAMESDK.bundle").c_str());
        shim::Bundle::setMainBundlePath(dir);
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // helper reads it.
    void write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }
    std::string dir;
};

TEST_F(BundleResources, TxtContentDropsLineFeedsAndIsAbsentWithoutTheFile) {
    EXPECT_EQ(CharacterTools::getTxtContent(), std::nullopt);
    write("sdkInfo.txt", "a\nb\r\nc\n");
    // Only the line feeds go: "a\nb\r\nc\n" keeps its carriage return.
    EXPECT_EQ(CharacterTools::getTxtContent(), std::string("ab\rc"));
}

TEST_F(BundleResources, ImagesComeFromTheNamedBundleOnly) {
    write("QVGAMESDK.bundle/sdk_floatpoint_logo.png", "png");
    // This file exists one level above the named bundle, so the nullopt for "../secret" below
    // means the name was refused, not that nothing was found.
    write("secret.png", "x");
    EXPECT_EQ(Tools::imagesNamedFromCustomBundle("sdk_floatpoint_logo", "QVGAMESDK"),
              dir + "/QVGAMESDK.bundle/sdk_floatpoint_logo.png");
    EXPECT_EQ(Tools::imagesNamedFromCustomBundle("sdk_floatpoint_logo", "Other"), std::nullopt);
    EXPECT_EQ(Tools::imagesNamedFromCustomBundle("missing", "QVGAMESDK"), std::nullopt);
    EXPECT_EQ(Tools::imagesNamedFromCustomBundle("../secret", "QVGAMESDK"), std::nullopt);
}

} // namespace
