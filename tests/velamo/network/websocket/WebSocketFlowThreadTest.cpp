// The service thread against a peer that writes faster than the main thread delivers: it stops
// reading at the bound on undelivered messages and reads on once the main thread has caught up.

#include "PeerServer.h"
#include "shim/websocket/WebSocketClient.h"
#include "shim/websocket/WebSocketService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using shim::WebSocketClient;
using shim::WebSocketService;

// A main queue the test runs by hand: what the service thread hands over waits here.
class HeldMainQueue {
public:
    // Service thread.
    void post(std::function<void()> work) {
        std::lock_guard<std::mutex> lock(_mutex);
        _held.push_back(std::move(work));
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _held.size();
    }
    // Drops what is held unrun, as a VM restart drops script work.
    void dropHeld() {
        std::deque<std::function<void()>> dropped;
        std::lock_guard<std::mutex> lock(_mutex);
        dropped.swap(_held);
    }
    // Runs what is held now, as the main thread would.
    void runHeld() {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            batch.swap(_held);
        }
        for (auto& work : batch) {
            work();
            work = nullptr;
        }
    }

private:
    std::mutex _mutex;
    std::deque<std::function<void()>> _held;
};

class FloodRecorder : public WebSocketClient::Delegate {
public:
    void webSocketDidOpen(const std::string&) override {}
    void webSocketDidFail(const std::string& error) override { ended = "fail: " + error; }
    void webSocketDidReceiveText(const std::string& text) override {
        if (text.rfind("end ", 0) == 0) {
            ended = text;
        } else if (text != expected(texts++)) {
            ++outOfOrder;
        }
    }
    void webSocketDidReceiveData(const std::string&) override { ++outOfOrder; }
    void webSocketDidClose(int, const std::string&, bool) override { ended = "close"; }

    static std::string expected(long index) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%010ld", index);
        return digits;
    }

    long texts = 0;
    long outOfOrder = 0;
    std::string ended;
};

// Waits until `client` has held the same number of undelivered messages for `still`; that number.
size_t settledUndelivered(const WebSocketClient& client, std::chrono::milliseconds still, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    size_t seen = client.undeliveredMessages();
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
        const size_t now = client.undeliveredMessages();
        if (now != seen) {
            seen = now;
            since = std::chrono::steady_clock::now();
        } else if (now > 0 && std::chrono::steady_clock::now() - since >= still) {
            break;
        }
    }
    return seen;
}

// A client of a peer that floods it with numbered texts, its main queue held by the test.
class WebSocketFlowControl : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(peer.port(), 0);
        client = WebSocketClient::create(peer.url("ws", "/flood/1000"), {}, nullptr,
                                         [queue = queue](std::function<void()> work) { queue->post(std::move(work)); });
        ASSERT_NE(client, nullptr);
        client->setDelegate(recorder);
        client->open();
    }

    // Runs what the main queue holds until the flood has ended (or a minute has gone).
    void deliverUntilEnded() {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (recorder->ended.empty() && std::chrono::steady_clock::now() < end) {
            queue->runHeld();
            std::this_thread::sleep_for(1ms);
        }
    }

    velamo_test::PeerServer peer{"raw-websocket", {}};
    std::shared_ptr<HeldMainQueue> queue = std::make_shared<HeldMainQueue>();
    std::shared_ptr<FloodRecorder> recorder = std::make_shared<FloodRecorder>();
    std::unique_ptr<WebSocketClient> client;
};

TEST_F(WebSocketFlowControl, ReadingStopsAtTheBoundAndResumesWithNothingLostOrReordered) {

    // Nothing is delivered: the service thread hands over up to the bound, then waits, and a
    // burst costs the main queue one delivery, not one function per message.
    const size_t held = settledUndelivered(*client, 500ms, 20s);
    EXPECT_EQ(held, WebSocketService::kMaxUndeliveredMessages);
    EXPECT_EQ(queue->size(), 1u);

    // Delivered, everything comes: the peer's count, in its order.
    deliverUntilEnded();
    EXPECT_EQ(recorder->ended, "end " + std::to_string(recorder->texts));
    EXPECT_GT(recorder->texts, static_cast<long>(WebSocketService::kMaxUndeliveredMessages));
    EXPECT_EQ(recorder->outOfOrder, 0);
    client.reset();
    queue->runHeld();
}

// A delivery dropped unrun takes its messages with it: they are counted out, reading resumes, and
// what comes next is delivered through a delivery of its own.
TEST_F(WebSocketFlowControl, ADroppedDeliveryCountsItsMessagesOutAndLaterOnesStillCome) {
    ASSERT_EQ(settledUndelivered(*client, 500ms, 20s), WebSocketService::kMaxUndeliveredMessages);

    queue->dropHeld();
    EXPECT_LT(client->undeliveredMessages(), WebSocketService::kMaxUndeliveredMessages);
    deliverUntilEnded();
    EXPECT_EQ(recorder->ended.rfind("end ", 0), 0u) << recorder->ended;
    EXPECT_GT(recorder->texts, 0);
    client.reset();
    queue->runHeld();
}

} // namespace
