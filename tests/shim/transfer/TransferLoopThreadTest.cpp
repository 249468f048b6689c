/*
 * Checks how jobs end when the loop is destroyed or their tag is cancelled. Each test has a loop
 * with one place and fills it with a request to a /silent/ path, which gets no answer, so the job
 * stays there until something ends it. The tests wait for serverReceived() before they act,
 * because until then that job might not be running yet.
 */
#include "TransferLoopFixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace transfer_test;

namespace {

TEST_F(TransferLoopTest, StopEndsRunningAndQueuedJobsAsStoppedThenJoins) {
    // Held by pointer so the test can destroy the loop midway and still read the endings, which
    // belong to the fixture.
    auto loop = std::make_unique<shim::TransferLoop>(oneAtATime());
    loop->add(1, job("running", "/silent/stop"));
    loop->add(2, job("queued", "/hello/queued"));
    ASSERT_TRUE(serverReceived("/silent/stop"));
    loop.reset();
    // Both ended before the destructor returned: nothing waits for the peer that never answers.
    ASSERT_EQ(endings.count("running"), 1u);
    ASSERT_EQ(endings.count("queued"), 1u);
    const Ending* running = endings.waitFor("running");
    const Ending* queued = endings.waitFor("queued");
    EXPECT_EQ(running->end, End::Stopped);
    EXPECT_EQ(running->outcome.curlCode, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_FALSE(running->outcome.errorText.empty());
    EXPECT_EQ(queued->end, End::Stopped);
    EXPECT_FALSE(queued->started);
    // The server notices the closed socket in its own time, so this is polled.
    EXPECT_TRUE(StallingServer::waitFor([] { return s_server->closedAfter("/silent/stop") >= 0; }, 5s));
}

TEST_F(TransferLoopTest, CancelEndsEveryJobOfTheTagRunningOrQueuedAndSparesTheOthers) {
    shim::TransferLoop loop(oneAtATime());
    loop.add(7, job("running", "/silent/cancel"));
    // Added between the two jobs of tag 7, so the cancel has to pass over it in the queue.
    loop.add(8, job("other", "/hello/other"));
    loop.add(7, job("queued", "/hello/queued"));
    ASSERT_TRUE(serverReceived("/silent/cancel"));
    EXPECT_TRUE(loop.cancel(7));
    // A queued job ends before cancel() returns, on the cancelling thread, and never starts.
    ASSERT_EQ(endings.count("queued"), 1u);
    EXPECT_EQ(endings.waitFor("queued")->end, End::Cancelled);
    EXPECT_FALSE(endings.waitFor("queued")->started);
    EXPECT_EQ(endings.waitFor("queued")->thread, std::this_thread::get_id());

    // Unlike the queued job, this one ends on another thread, so its ending has to be waited for.
    const Ending* running = endings.waitFor("running");
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->end, End::Cancelled);
    EXPECT_NE(running->thread, std::this_thread::get_id());
    // Its socket is closed at once, and the place it held goes to the next job.
    EXPECT_TRUE(StallingServer::waitFor([] { return s_server->closedAfter("/silent/cancel") >= 0; }, 5s));
    const Ending* other = endings.waitFor("other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->end, End::Done);
    EXPECT_EQ(other->outcome.httpStatus, 200);
    EXPECT_EQ(other->body, "hello other");

    // Nothing of tag 7 is left and tag 99 was not used, so both calls find no job and return
    // false.
    EXPECT_FALSE(loop.cancel(7));
    EXPECT_FALSE(loop.cancel(99));
}

TEST_F(TransferLoopTest, JobsAddedAfterACancelWithTheSameTagStillRun) {
    shim::TransferLoop loop(oneAtATime());
    loop.add(3, job("first", "/silent/first"));
    ASSERT_TRUE(serverReceived("/silent/first"));
    // A cancel covers the jobs present when it is called and does not bar the tag. The second job
    // also needs the place that the first one gives up.
    loop.cancel(3);
    loop.add(3, job("second", "/hello/second"));
    const Ending* second = endings.waitFor("second");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->end, End::Done);
    EXPECT_EQ(second->body, "hello second");
    EXPECT_EQ(endings.waitFor("first")->end, End::Cancelled);
}

} // namespace
