/*
 * Checks what the log function writes to standard output: the formatted text cut to a fixed length
 * plus one line break, or nothing when formatting fails. Each test puts googletest's stdout
 * capture around the call and compares the whole captured text, so extra output fails too.
 * Captures cannot be nested, so one has to be read before the next begins.
 */
#include "base/VLLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <ostream>

namespace {

// The format must take exactly one string argument, which is passed as a C string and so ends at
// its first null byte.
std::string captureLog(const char* format, const std::string& argument) {
    ::testing::internal::CaptureStdout();
    velamo::log(format, argument.c_str());
    return ::testing::internal::GetCapturedStdout();
}

struct LogCase {
    const char* name;
    std::string text;
    std::string expected;
};
// googletest calls this to print a parameter; without it a failure would show the struct as raw
// bytes.
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class LogOutput : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogOutput, WritesTheTextCutAt16380CharactersPlusOneLineBreak) {
    EXPECT_EQ(captureLog("%s", GetParam().text), GetParam().expected);
}

// The limit leaves out the added line break: 16380 characters come out whole, 16381 lose the last
// one. The 20000-character case changes letter exactly at the limit, so a single z in the output
// would reveal a cut that is too late. The names become part of the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogOutput,
    ::testing::Values(LogCase{"Letter", "a", "a\n"}, LogCase{"LineBreakKept", "a\n", "a\n\n"},
                      LogCase{"Empty", "", "\n"},
                      LogCase{"Exactly16380", std::string(16380, 'x'), std::string(16380, 'x') + "\n"},
                      LogCase{"Cut16381", std::string(16381, 'x'), std::string(16380, 'x') + "\n"},
                      LogCase{"Cut20000", std::string(16380, 'y') + std::string(3620, 'z'),
                              std::string(16380, 'y') + "\n"}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

TEST(Log, FormatTextIsUsedAsGiven) {
    ::testing::internal::CaptureStdout();
    velamo::log("a\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "a\n\n");
}

TEST(Log, ManyArgumentsAreFormattedInOrder) {
    const char* words[] = {"zero", "one", "two", "three", "four", "five", "six", "seven",
                           "eight", "nine", "ten", "eleven", "twelve", "thirteen"};
    ::testing::internal::CaptureStdout();
    // Seventeen values of mixed types are more than common calling conventions pass in registers,
    // so some are read from the stack. An argument list handed on wrongly would show as shifted or
    // garbled words.
    velamo::log("%s %s %s %s %s %s %s|%d|%s %s %s %s %s %s %s|%.2f|%c", words[0], words[1],
                words[2], words[3], words[4], words[5], words[6], 42, words[7], words[8],
                words[9], words[10], words[11], words[12], words[13], 3.14159, 'q');
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "zero one two three four five six|42|seven eight nine ten eleven twelve "
              "thirteen|3.14|q\n");
}

TEST(Log, LongFormattedTextFromManyArgumentsIsCutLikeAnyOther) {
    const std::string chunk(1000, 'k');
    ::testing::internal::CaptureStdout();
    // No single argument comes near the limit, but twenty chunks of 1000 make 20000 characters.
    // The cut therefore has to apply to the joined result, dropping 3620.
    velamo::log("%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s", chunk.c_str(), chunk.c_str(),
                chunk.c_str(), chunk.c_str(), chunk.c_str(), chunk.c_str(), chunk.c_str(),
                chunk.c_str(), chunk.c_str(), chunk.c_str(), chunk.c_str(), chunk.c_str(),
                chunk.c_str(), chunk.c_str(), chunk.c_str(), chunk.c_str(), chunk.c_str(),
                chunk.c_str(), chunk.c_str(), chunk.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(16380, 'k') + "\n");
}

TEST(Log, FormattingErrorWritesNothing) {
    // A lone surrogate has no multibyte form in any locale, so the formatter fails at every size.
    const wchar_t unencodable[] = {static_cast<wchar_t>(0xD800), 0};
    ::testing::internal::CaptureStdout();
    // Neither the text before the bad argument nor the line break may appear. Code that took the
    // error for a buffer that is too small would keep retrying in vain.
    velamo::log("before %ls after", unencodable);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

} // namespace
