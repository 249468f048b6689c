// `velamo-mobile --help`: every option on a line of its own with its meaning and its default.

#include "HostProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(HostHelp, ListsEveryOptionOnOneLineWithItsDefault) {
    const HostRun run = runHost({"--help"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out.rfind("usage: velamo-mobile ", 0), 0u) << run.out;
    const struct {
        const char* option;
        const char* defaultText;
    } options[] = {
        {"--bundle DIR", "the sample game"},
        {"--writable DIR", "$XDG_DATA_HOME (or ~/.local/share)/velamo-mobile/<bundle name>/"},
        {"--size WxH", "375x667"},
        {"--scale N", "2"},
        {"--frames N", "run until closed or signalled"},
        {"--virtual-clock", "real time"},
        {"--window", "headless"},
        {"--screenshot FILE", "none"},
        {"--debugger HOST:PORT", "off"},
        {"--debugger-wait", "off"},
        {"--script-key KEY", "empty"},
    };
    for (const auto& expected : options) {
        // The two leading spaces and the trailing space make the prefix exact: "  --debugger
        // HOST:PORT " can't match the line of --debugger-wait. An option listed twice, or not at
        // all, fails the count below.
        const std::vector<std::string> lines = linesWithPrefix(run.out, std::string("  ") + expected.option + " ");
        ASSERT_EQ(lines.size(), 1u) << expected.option << "\n" << run.out;
        const std::string tail = std::string("; default: ") + expected.defaultText;
        // Only the end of the line is compared, so the default has to be the last thing on it:
        // "--scale N" must end in "; default: 2". A line no longer than the tail is compared
        // whole, as the subtraction would wrap around.
        EXPECT_EQ(lines[0].size() > tail.size() ? lines[0].substr(lines[0].size() - tail.size()) : lines[0], tail)
            << lines[0];
    }
}

} // namespace
