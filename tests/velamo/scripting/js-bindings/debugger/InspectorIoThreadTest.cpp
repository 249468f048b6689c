// The debugger's two threads in one process: a client on loopback talks to the engine while the
// engine thread runs scripts, pauses and cleans up.

#include "ios/debugger/LoopbackClient.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"
#include "velamo/scripting/js-bindings/jswrapper/v8/debugger/InspectorScriptDebugger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>

namespace {

using ::testing::HasSubstr;

// Runs the engine with a real inspector debugger on the test thread while a second thread plays
// the debugging client over loopback. The fixture starts the engine on a free port; the client
// looks up the target's path, upgrades to a WebSocket and exchanges protocol messages, and
// meanwhile the test thread keeps scripts and platform tasks going so that they can be served.
// Atomic flags tell the engine thread how far the client has got. The plain strings and vectors
// the client fills need no lock because they are read only after the join.
constexpr int kIoTimeoutMs = 20000;



class DebuggerThreads : public ::testing::Test {
protected:
    void SetUp() override {
        engine = se::ScriptEngine::getInstance();
        // The engine comes from getInstance and outlives the fixture, so it is cleaned first; the
        // debugger and its address must be set before start, which runs last.
        engine->cleanup();
        port = freeLoopbackPort();
        engine->setDebugger(std::make_unique<se::InspectorScriptDebugger>());
        engine->enableDebugger("127.0.0.1", static_cast<uint32_t>(port));
        engine->start();
    }
    void TearDown() override {
        engine->cleanup();
        engine->enableDebugger("", 0);
        engine->setDebugger(nullptr);
    }

    // Client thread: the target's WebSocket path from the list.
    std::string targetPath() const {
        LoopbackClient client(port);
        client.send("GET /json/list HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
        const std::string list = client.readHttpResponse(kIoTimeoutMs);
        std::smatch match;
        // An id of 1a-2b gives the path /1a-2b; a list without an id gives an empty path.
        return std::regex_search(list, match, std::regex("\"id\": \"([0-9a-f-]+)\"")) ? "/" + match[1].str() : "";
    }

    // Engine thread: runs scripts and the platform's tasks, as frames would, until `done`.
    void runFramesUntil(const std::atomic<bool>& done) {
        // The deadline ends the loop after 20 seconds when the client never sets its flag, so a
        // lost reply fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kIoTimeoutMs);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            engine->evalString("for (var i = 0; i < 1000; ++i) {}");
            engine->runPendingTasks();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    se::ScriptEngine* engine = nullptr;
    int port = 0;
};

TEST_F(DebuggerThreads, ABurstOfMessagesIsAnsweredInOrderWhileScriptsRun) {
    std::atomic<bool> done{false};
    std::vector<std::string> replies;
    std::thread client([&] {
        LoopbackClient session(port);
        if (session.upgrade(targetPath()).find("101") != std::string::npos) {
            std::string burst;
            for (int id = 1; id <= 50; ++id) {
                // All 50 frames are joined and handed to one send, so the server can find several
                // messages in a single read and has to split them itself.
                burst += clientFrame(0x81, evaluateMessage(id, std::to_string(id) + "*2"));
            }
            session.send(burst);
            for (int id = 1; id <= 50; ++id) {
                replies.push_back(session.readReply(id, kIoTimeoutMs));
            }
        }
        // Set outside the condition, so that a refused upgrade also ends the frame loop at once;
        // the count check then fails on zero replies.
        done = true;
    });
    runFramesUntil(done);
    client.join();
    // Has to stop the test on a mismatch, because the loop below indexes replies by id - 1.
    ASSERT_EQ(replies.size(), 50u);
    for (int id = 1; id <= 50; ++id) {
        EXPECT_THAT(replies[static_cast<size_t>(id - 1)], HasSubstr("\"value\":" + std::to_string(id * 2))) << id;
    }
}

TEST_F(DebuggerThreads, ThePauseLoopServesTheClientUntilItResumes) {
    std::atomic<bool> pauseRequested{false};
    std::atomic<bool> done{false};
    std::string whilePaused;
    std::thread client([&] {
        LoopbackClient session(port);
        if (session.upgrade(targetPath()).find("101") != std::string::npos) {
            session.sendFrame(0x81, R"({"id":1,"method":"Debugger.enable"})");
            session.readReply(1, kIoTimeoutMs);
            session.sendFrame(0x81, R"({"id":2,"method":"Debugger.pause"})");
            session.readReply(2, kIoTimeoutMs);
            // Raised only after the pause request was answered, so the engine thread starts its
            // script with the pause already pending.
            pauseRequested = true;
            LoopbackClient::Frame frame;
            // Skips other traffic until the paused notification arrives; a failed read ends the
            // loop too.
            while (session.readFrame(&frame, kIoTimeoutMs) && frame.payload.find("Debugger.paused") == std::string::npos) {
            }
            session.sendFrame(0x81, evaluateMessage(3, "6*7"));
            // Read before the resume is sent, so this answer has to come while the script is still
            // held.
            whilePaused = session.readReply(3, kIoTimeoutMs);
            session.sendFrame(0x81, R"({"id":4,"method":"Debugger.resume"})");
            session.readReply(4, kIoTimeoutMs);
        }
        done = true;
    });
    // Pumps platform tasks only. A script run here could take the pause meant for the one
    // evaluated below.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kIoTimeoutMs);
    while (!pauseRequested && std::chrono::steady_clock::now() < deadline) {
        engine->runPendingTasks();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Pauses at its first statement and comes back only once the client resumes.
    se::Value result;
    EXPECT_TRUE(engine->evalString("var x = 20; x + 1", -1, &result));
    EXPECT_EQ(result.toInt32(), 21);
    // Keeps serving after the script has returned, since the client may still be waiting for the
    // reply to its resume.
    runFramesUntil(done);
    client.join();
    EXPECT_THAT(whilePaused, HasSubstr("\"value\":42"));
}

TEST_F(DebuggerThreads, CleanupWithAClientAttachedEndsItsSessionAndTheNextStartTakesANewOne) {
    std::atomic<bool> attached{false};
    std::atomic<bool> closed{false};
    std::thread client([&] {
        LoopbackClient session(port);
        if (session.upgrade(targetPath()).find("101") != std::string::npos) {
            session.sendFrame(0x81, evaluateMessage(1, "1"));
            session.readReply(1, kIoTimeoutMs);
            attached = true;
            // This client never answers the closing handshake: the clean-up must not wait for it.
            closed = session.closedWithin(kIoTimeoutMs);
        }
        // Covers the refused upgrade, where the flag inside the condition was not reached and the
        // engine thread would otherwise wait out its deadline.
        attached = true;
    });
    runFramesUntil(attached);
    engine->cleanup();
    client.join();
    EXPECT_TRUE(closed);

    // Neither the debugger nor the port is set again: the restart has to reuse both, and the new
    // client asks for the target path afresh.
    engine->start();
    std::atomic<bool> ready{false};
    std::atomic<bool> again{false};
    std::thread next([&] {
        LoopbackClient session(port);
        if (session.upgrade(targetPath()).find("101") != std::string::npos) {
            session.sendFrame(0x81, evaluateMessage(1, "'again'"));
            again = session.readReply(1, kIoTimeoutMs).find("again") != std::string::npos;
        }
        ready = true;
    });
    runFramesUntil(ready);
    next.join();
    EXPECT_TRUE(again);
}

} // namespace
