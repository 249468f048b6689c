// The program downloads with the script class Downloader and stops part-way, by the game's own
// close() or by a kill from outside; the next run of the same game resumes with a Range request.

#include "LoopbackServers.h"
#include "ios/HostProcess.h"
#include "network/ResumeFile.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <ostream>
#include <string>

namespace velamo_test {
namespace {

using velamo::network::ResumeFile;
using velamo::network::ResumeInfo;

// Bytes the server sends before it falls silent, the moment the first run stops.
constexpr int kSentBeforeStall = 30000;

struct Stop {
    const char* name;
    const char* statement; // run by the game once the bytes arrived
    int signal;            // sent from outside once the game said so
};

void PrintTo(const Stop& stop, std::ostream* os) { *os << stop.name; }

class DownloadResumeProgram : public ::testing::TestWithParam<Stop> {
protected:
    // A game that downloads `url` into Documents, logs once `stopAt` bytes are in and runs `stop`,
    // and ends itself when the task ends.
    static std::string game(const std::string& url, const std::string& stopAt, const std::string& stop) {
        return "var d = new jsb.Downloader(), said = false;\n"
               "d.setOnTaskProgress(function (t, bytes, total) {\n"
               "  if (!said && total >= " + stopAt + ") { said = true; console.log('received ' + total); " + stop + " }\n"
               "});\n"
               "d.setOnFileTaskSuccess(function (t) { console.log('done'); close(); });\n"
               "d.setOnTaskError(function (t, code, internal, text) { console.log('error ' + code + ' ' + text); close(); });\n"
               "d.createDownloadFileTask('" + url + "', 'dl/big.bin', 'big');\n";
    }
};

TEST_P(DownloadResumeProgram, TheNextRunAsksForTheRestWithARangeRequest) {
    FaultServer server;
    ASSERT_TRUE(server.running());
    const std::string name = GetParam().name;
    const std::string url = server.url("/resumable/" + std::to_string(kSentBeforeStall) + "/" + name);
    Game run;
    const std::string target = run.writable.path() + "/dl/big.bin";

    run.bundle.write("src/main.bgp", game(url, std::to_string(kSentBeforeStall), GetParam().statement));
    const HostRun first = runHostUntil(run.args({}), "JS: received", [] {}, GetParam().signal, 60);
    ASSERT_NE(first.out.find("JS: received " + std::to_string(kSentBeforeStall)), std::string::npos) << first.out;
    if (GetParam().signal != 0) {
        EXPECT_EQ(first.termSignal, GetParam().signal);
    } else {
        EXPECT_EQ(first.exitStatus, 0) << first.err;
    }
    ResumeInfo info;
    uint64_t bodyLength = 0;
    ASSERT_TRUE(ResumeFile::read(target + ".tmp", &info, &bodyLength));
    EXPECT_EQ(bodyLength, uint64_t(kSentBeforeStall));
    EXPECT_EQ(info.validator, FaultServer::etag());

    run.bundle.write("src/main.bgp", game(url, "Infinity", ""));
    const HostRun second = runHost(run.args({}), {}, 0, 60);
    EXPECT_NE(second.out.find("JS: done"), std::string::npos) << second.out << second.err;
    EXPECT_EQ(server.get("/ranges/" + name), "none,bytes=" + std::to_string(kSentBeforeStall) + "-");
    EXPECT_TRUE(readFile(target) == FaultServer::entity());
    EXPECT_FALSE(fileExists(target + ".tmp"));
}

const Stop kStops[] = {
    {"ScriptClose", "close();", 0},
    {"KillNine", "", SIGKILL},
};

INSTANTIATE_TEST_SUITE_P(Downloader, DownloadResumeProgram, ::testing::ValuesIn(kStops),
                         [](const ::testing::TestParamInfo<Stop>& info) { return std::string(info.param.name); });

} // namespace
} // namespace velamo_test
