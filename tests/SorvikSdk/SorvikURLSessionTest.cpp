/*
 * Posts through SorvikURLSession to a local StallingServer, or to a loopback port with no server,
 * and checks the response handed to the completion. The post helper makes the asynchronous call
 * blocking by waiting on a promise. That works because runOnTheWorker runs completions on the
 * session's own thread: the test thread is held in the wait and could not run them itself.
 */
#include "SorvikSdk/SDK/api/SorvikURLSession.h"

#include "velamo/network/http/StallingServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

namespace {

using velamo_test::StallingServer;

// Completions run on the transfer thread, where the promise below takes them.
const shim::MainQueueFunction runOnTheWorker = [](std::function<void()> work) { work(); };

// The response of one POST, waited for up to 10 s.
SorvikURLSession::Response post(SorvikURLSession& session, SorvikURLSession::Request request) {
    // A promise cannot be copied, so the lambda shares ownership of it: the lambda stays copyable
    // and the promise lives as long as the completion may need it.
    auto answered = std::make_shared<std::promise<SorvikURLSession::Response>>();
    std::future<SorvikURLSession::Response> response = answered->get_future();
    session.post(std::move(request), [answered](SorvikURLSession::Response r) { answered->set_value(std::move(r)); });
    EXPECT_EQ(response.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return response.get();
}

TEST(SorvikURLSession, AHeaderWithALineBreakOrNulFailsThePostUnsentWithTheReason) {
    const auto server = StallingServer::start();
    ASSERT_NE(server, nullptr);
    // The start-up probe's connection is in the log already.
    const size_t before = server->log().size();
    SorvikURLSession session(runOnTheWorker);
    // The length 10 counts the NUL: eight characters of "X-Bad: a", the NUL and "b". Without it
    // the string would end before the NUL and the header would be valid.
    for (const std::string& bad : {std::string("X-Bad: a\r\nInjected: 1"), std::string("X-Bad: a\0b", 10)}) {
        SorvikURLSession::Request request;
        request.url = server->url("/hello/sdk");
        request.headers = {"Content-Type: text/html", bad};
        const SorvikURLSession::Response response = post(session, request);
        EXPECT_FALSE(response.completed());
        EXPECT_EQ(response.outcome.curlCode, CURLE_BAD_FUNCTION_ARGUMENT);
        // The reason quotes the header's name up to the colon, without its value.
        EXPECT_EQ(response.outcome.errorText, "request header \"X-Bad\" holds a line break or NUL");
    }
    EXPECT_EQ(server->log().size(), before);
}

TEST(SorvikURLSession, ATransportFailureCarriesLibcurlsReason) {
    SorvikURLSession session(runOnTheWorker);
    SorvikURLSession::Request request;
    request.url = velamo_test::loopbackUrl(velamo_test::freeLoopbackPort(), "/nobody");
    const SorvikURLSession::Response response = post(session, request);
    EXPECT_FALSE(response.completed());
    EXPECT_EQ(response.outcome.curlCode, CURLE_COULDNT_CONNECT);
    // Only the address is looked for, since the rest of libcurl's wording varies between versions.
    EXPECT_NE(response.outcome.errorText.find("127.0.0.1"), std::string::npos) << response.outcome.errorText;
}

TEST(SorvikURLSession, ARedirectIsTheReplyNotFollowed) {
    const auto server = StallingServer::start();
    ASSERT_NE(server, nullptr);
    SorvikURLSession session(runOnTheWorker);
    SorvikURLSession::Request request;
    // Following the 302 would end in a 200 at /redirect/0.
    request.url = server->url("/redirect/1");
    const SorvikURLSession::Response response = post(session, request);
    // A response counts as completed once an HTTP reply arrived, whatever its status.
    EXPECT_TRUE(response.completed()) << response.outcome.errorText;
    EXPECT_EQ(response.outcome.httpStatus, 302);
}

TEST(SorvikURLSession, EachPostGoesOnceOnAConnectionOfItsOwn) {
    const auto server = StallingServer::start();
    ASSERT_NE(server, nullptr);
    // One session serves all three posts, as a new session for each would have no earlier
    // connection to reuse.
    SorvikURLSession session(runOnTheWorker);
    // The server drops a second request on a kept-alive connection: a reused connection would
    // make the second POST reach it twice.
    for (const char* name : {"first", "second", "third"}) {
        SorvikURLSession::Request request;
        request.url = server->url(std::string("/once/") + name);
        const SorvikURLSession::Response response = post(session, request);
        EXPECT_TRUE(response.completed()) << name;
        EXPECT_EQ(response.body, std::string("hello ") + name);
    }
    for (const std::string& line : server->log()) {
        // rfind from position 0 matches only at the start of the line, so this rejects lines that
        // begin with "dropped".
        EXPECT_EQ(line.rfind("dropped", 0), std::string::npos) << line;
    }
}

} // namespace
