// The client's threads against the main thread: run under TSan.
#include "HttpTestSupport.h"
#include "NginxServer.h"

#include "network/HttpClient.h"

#include <gtest/gtest.h>

using velamo::network::HttpClient;
using velamo::network::HttpRequest;
using velamo::network::HttpResponse;
using namespace velamo_test;
using namespace velamo_test::http;

namespace {

// Every test gets its own nginx serving one 5-byte file. Bodies are compared by length, so a lost
// or doubled answer shows up in the byte count as well as in the counter.
class HttpClientThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        nginx = NginxServer::start({});
        if (!nginx) {
            // The skip also returns from SetUp, so the null server is not dereferenced below and
            // the test body does not run.
            GTEST_SKIP() << "nginx could not start";
        }
        nginx->writeFile("hello.txt", "hello");
    }

    // The caller owns the reference that `new` gives and must release it. The callback writes
    // through both raw pointers without a lock, so they must outlive the transfer.
    HttpRequest* request(int* answers, std::string* bodies) {
        auto* r = new HttpRequest();
        r->setRequestType(HttpRequest::Type::GET);
        r->setUrl(nginx->url("/hello.txt"));
        r->setResponseCallback([answers, bodies](HttpClient*, HttpResponse* response) {
            ++*answers;
            bodies->append(response->getResponseData()->begin(), response->getResponseData()->end());
        });
        return r;
    }

    std::unique_ptr<NginxServer> nginx;
};

TEST_F(HttpClientThreadTest, ManyRequestsOnBothRoadsAnswerOnceEachWhileCallersLetGo) {
    ClientHarness harness;
    int answers = 0;
    std::string bodies;
    constexpr int kEach = 100;
    for (int i = 0; i < kEach; ++i) {
        HttpRequest* immediate = request(&answers, &bodies);
        HttpClient::getInstance()->sendImmediate(immediate);
        // Dropped straight after sending, so from here on the request lives only by the references
        // the client holds.
        immediate->release();
        HttpRequest* queued = request(&answers, &bodies);
        HttpClient::getInstance()->send(queued);
        queued->release();
    }
    ASSERT_TRUE(harness.pumpUntil([&] { return answers == 2 * kEach; }, 20)) << answers;
    // 200 answers of 5 bytes make 1000.
    EXPECT_EQ(bodies.size(), 2u * kEach * 5);
}

// Cancels race the transfers on both roads (waiting, running or just finished): each request still
// answers exactly once and gives its references back.
TEST_F(HttpClientThreadTest, CancelsWhileTransfersRunAnswerOnceEach) {
    ClientHarness harness;
    int answers = 0;
    std::string bodies;
    constexpr int kEach = 50;
    // Keeps the test's own reference to each request, so that cancel and the later count check
    // have a live object even after the transfer ended.
    std::vector<HttpRequest*> requests;
    for (int i = 0; i < kEach; ++i) {
        for (bool immediate : {true, false}) {
            HttpRequest* r = request(&answers, &bodies);
            if (immediate) {
                HttpClient::getInstance()->sendImmediate(r);
            } else {
                HttpClient::getInstance()->send(r);
            }
            requests.push_back(r);
        }
    }
    for (HttpRequest* r : requests) {
        HttpClient::getInstance()->cancel(r);
    }
    ASSERT_TRUE(harness.pumpUntil([&] { return answers == 2 * kEach; }, 20)) << answers;
    // The condition never holds, so this pumps for the full second and gives a second answer time
    // to show up.
    harness.pumpUntil([] { return false; }, 1);
    EXPECT_EQ(answers, 2 * kEach);
    for (HttpRequest* r : requests) {
        EXPECT_EQ(r->getReferenceCount(), 1u);
        r->release();
    }
}

TEST_F(HttpClientThreadTest, AnswersWithoutASchedulerAreDroppedAndReleased) {
    int answers = 0;
    std::string bodies;
    HttpRequest* r = request(&answers, &bodies);
    {
        // Leaving this scope detaches the scheduler without a single pump.
        ClientHarness harness;
        HttpClient::getInstance()->sendImmediate(r);
    }
    // No scheduler any more: the transfer ends on its thread and gives its references back there.
    for (int i = 0; i < 5000 && r->getReferenceCount() != 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(r->getReferenceCount(), 1u);
    EXPECT_EQ(answers, 0);
    r->release();
}

} // namespace
