// The real velamo-mobile program: XMLHttpRequest is registered at start-up and its answers arrive
// through the application's own scheduler.

#include "NginxServer.h"
#include "ios/HostProcess.h"

#include <gtest/gtest.h>

namespace {

// The script's close() ends the run on either outcome, so an exit status of 0 alone would not show
// that the answer arrived; the logged line does.
TEST(XhrInProgram, GameScriptGetsAnAnswerFromALoopbackServer) {
    const auto nginx = velamo_test::http::NginxServer::start({});
    if (!nginx) {
        GTEST_SKIP() << "nginx could not start";
    }
    // The body ends in a line feed on purpose. JSON.stringify writes it as the two characters \n,
    // so the answer stays on one log line and the search below can match it whole.
    nginx->writeFile("hello.txt", "hello from nginx\n");
    TempDir bundle;
    TempDir writable;
    bundle.write("src/native.bgp", "");
    bundle.write("src/main.bgp", "var xhr = new XMLHttpRequest();\n"
                                 "xhr.open('GET', '" + nginx->url("/hello.txt") + "');\n"
                                 "xhr.onload = function () {\n"
                                 "  console.log('xhr ' + xhr.status + ' ' + JSON.stringify(xhr.responseText));\n"
                                 "  close();\n"
                                 "};\n"
                                 "xhr.onerror = function () { console.log('xhr error'); close(); };\n"
                                 "xhr.send();\n");
    // The frame count bounds the run if neither callback ever fires.
    const HostRun run = runHost({"--bundle", bundle.path(), "--writable", writable.path(), "--frames", "1200"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("JS: xhr 200 \"hello from nginx\\n\"\n"), std::string::npos) << run.out;
}

} // namespace
