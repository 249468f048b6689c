#include "DownloaderFixture.h"

namespace velamo_test {

// Many transfers on the network thread while the main thread takes their reports.
TEST_F(DownloaderTest, ManyDataTasksEachEndOnceOnTheMainThread) {
    auto downloader = makeDownloader(16);
    for (int i = 0; i < 200; ++i) {
        downloader->createDownloadDataTask(s_nginx->url(i % 2 ? "/small.bin" : "/medium.bin"), std::to_string(i));
    }
    ASSERT_TRUE(pumpUntil([&]() { return outcomes.size() == 200; }));
    pumpFor(100);
    EXPECT_EQ(outcomes.size(), 200u);
    for (const Outcome& o : outcomes) {
        EXPECT_EQ(o.kind, Outcome::Kind::DataSuccess) << o.identifier << " " << o.errorStr;
        EXPECT_EQ(o.data.size(), std::stoi(o.identifier) % 2 ? s_small.size() : s_medium.size());
    }
}

// Teardown races the network thread at every stage of a transfer.
TEST_F(DownloaderTest, DestroyingWhileTransfersRunEndsThemWithoutReports) {
    for (int round = 0; round < 20; ++round) {
        auto downloader = makeDownloader(4);
        for (int i = 0; i < 8; ++i) {
            downloader->createDownloadFileTask(s_nginx->url("/slow/medium.bin"), path(std::to_string(i)), "");
            downloader->createDownloadDataTask(s_nginx->url("/small.bin"), "");
        }
        pumpFor(round * 5);
        const size_t before = outcomes.size();
        downloader.reset();
        pumpFor(20);
        EXPECT_EQ(outcomes.size(), before);
    }
}

} // namespace velamo_test
