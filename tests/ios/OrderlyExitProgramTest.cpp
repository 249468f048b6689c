// The program ends with status 0 by --frames, SIGTERM and SIGINT while every subsystem is live,
// both SDKs initialised and the script debugger listening included: what goes at exit (the SDKs'
// shared objects among them) must not reach what has already gone.

#include "ios/LiveGame.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct EndCase {
    const char* name;
    std::vector<std::string> arguments;
    int signal; // 0: the frames end it
};

void PrintTo(const EndCase& end, std::ostream* out) { *out << end.name; }

class OrderlyExitProgram : public ::testing::TestWithParam<EndCase> {};

TEST_P(OrderlyExitProgram, EndsWithStatusZeroWithEverySubsystemLive) {
    live_game::Peers peers;
    ASSERT_TRUE(peers.start());
    Game game;
    peers.writeGame(game);
    const EndCase& end = GetParam();
    std::vector<std::string> arguments = end.arguments;
    arguments.insert(arguments.end(), {"--debugger", "127.0.0.1:" + std::to_string(velamo_test::freeLoopbackPort())});
    const HostRun run = runHostUntil(game.args(arguments), "JS: all live", [] {}, end.signal, 120);
    EXPECT_NE(run.out.find("JS: all live\n"), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.out.find("Debugger listening"), std::string::npos) << run.out;
    EXPECT_EQ(run.termSignal, 0) << run.err;
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("ScriptEngine::cleanup end"), std::string::npos) << run.out;
}

// The frames run on the real clock: 900 of them (15 s) come well after every subsystem is live.
INSTANTIATE_TEST_SUITE_P(Ends, OrderlyExitProgram,
                         ::testing::Values(EndCase{"Frames", {"--frames", "900"}, 0}, EndCase{"SIGTERM", {}, SIGTERM},
                                           EndCase{"SIGINT", {}, SIGINT}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

} // namespace
