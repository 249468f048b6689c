#include "DownloaderFixture.h"

#include "shim/foundation/PostedWorkBudget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace velamo_test {

// Completions that piled up while the main thread was busy reach it within one turn's budget:
// slow callbacks end the turn, and the rest come in the next updates, every one of them.
TEST_F(DownloaderTest, PiledUpCompletionsReachTheMainThreadWithinATurnsBudget) {
    constexpr int kTasks = 30;
    // Every task runs at once: admission past the cap waits for the main thread.
    auto downloader = makeDownloader(kTasks);
    auto record = downloader->onDataTaskSuccess;
    downloader->onDataTaskSuccess = [record](const velamo::network::DownloadTask& task,
                                             std::vector<unsigned char>& data) {
        std::this_thread::sleep_for(shim::PostedWorkBudget::kTimePerTurn / 2);
        record(task, data);
    };
    auto answered = [&] {
        const std::string log = s_nginx->accessLog();
        int count = 0;
        for (size_t at = log.find("/small.bin 200"); at != std::string::npos; at = log.find("/small.bin 200", at + 1)) {
            ++count;
        }
        return count;
    };
    const int before = answered();
    for (int i = 0; i < kTasks; ++i) {
        downloader->createDownloadDataTask(s_nginx->url("/small.bin"), std::to_string(i));
    }
    // The main thread is busy until the server has answered them all.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (answered() < before + kTasks && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    scheduler->update(0.0f);
    EXPECT_GE(outcomes.size(), 1u);
    EXPECT_LE(outcomes.size(), 3u);
    ASSERT_TRUE(pumpUntil([&]() { return outcomes.size() == size_t(kTasks); }));
    for (const Outcome& outcome : outcomes) {
        EXPECT_EQ(outcome.kind, Outcome::Kind::DataSuccess) << outcome.identifier;
    }
}

} // namespace velamo_test
