// A transfer loop that the system refused a thread: it says so, and a job added to it ends at once
// as Stopped on the adding thread instead of waiting for a thread that will never take it.

#include "TransferLoopFixture.h"

#include "support/ThreadRefusal.h"

namespace transfer_test {
namespace {

TEST_F(TransferLoopTest, AJobAddedToALoopWithoutItsThreadEndsAtOnceAsStopped) {
    velamo_test::ThreadRefusal refusal;
    shim::TransferLoop loop(oneAtATime());
    refusal.disarm();
    EXPECT_FALSE(loop.started());
    EXPECT_NE(loop.threadError(), 0);

    loop.add(1, job("late", "/silent/refused-loop"));
    ASSERT_EQ(endings.count("late"), 1u) << "the job was parked";
    const Ending* ending = endings.waitFor("late");
    EXPECT_EQ(ending->end, End::Stopped);
    EXPECT_FALSE(ending->started);
    EXPECT_EQ(ending->thread, std::this_thread::get_id());

    // A loop made once threads are given again carries jobs as usual.
    shim::TransferLoop next(oneAtATime());
    EXPECT_TRUE(next.started());
    next.add(2, job("next", "/silent/after-refusal"));
    EXPECT_TRUE(serverReceived("/silent/after-refusal"));
    EXPECT_FALSE(s_server->received("/silent/refused-loop"));
}

} // namespace
} // namespace transfer_test
