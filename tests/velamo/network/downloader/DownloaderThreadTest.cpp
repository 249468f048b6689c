#include "DownloaderFixture.h"

#include "network/Md5Stream.h"

namespace velamo_test {

// The sum is made from the pieces as they are written (inline, or on a thread past the inline
// size); a resumed body, whose first part this transfer never saw, gets none.
TEST_F(DownloaderTest, ADigestingDownloaderReportsTheMd5OfEachBodyItWroteWhole) {
    struct Case {
        const char* file;
        const std::string& body;
        size_t resumedFrom;
    };
    const Case cases[] = {{"small.bin", s_small, 0}, {"large.bin", s_large, 0}, {"medium.bin", s_medium, 200000},
                          {"empty.bin", std::string(), 0}};
    auto downloader = makeDownloader(6, 45, ".tmp", true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string url = s_nginx->url(std::string("/") + c.file);
        if (c.resumedFrom > 0) {
            writeResumeFile(path(std::string(c.file) + ".tmp"), c.body.substr(0, c.resumedFrom),
                            {url, nginxEtag(s_root->path() + "/" + c.file), int64_t(c.body.size())});
        }
        const Outcome outcome = downloadFile(*downloader, url, path(c.file));
        ASSERT_EQ(outcome.kind, Outcome::Kind::FileSuccess) << outcome.errorStr;
        EXPECT_TRUE(readFile(path(c.file)) == c.body);
        if (c.resumedFrom > 0) {
            EXPECT_EQ(outcome.writtenMd5, "");
            continue;
        }
        velamo::network::Md5Stream whole;
        whole.update(c.body.data(), c.body.size());
        EXPECT_EQ(outcome.writtenMd5, whole.finishHex());
        velamo::network::FileStamp now;
        EXPECT_TRUE(velamo::network::FileStamp::of(path(c.file), &now) && now == outcome.writtenStamp);
        // A change after the report, even one of the same size, shows in the stamp.
        std::string changed = c.body;
        if (!changed.empty()) {
            changed[0] = char(changed[0] ^ 1);
        }
        writeFile(path(c.file), changed);
        EXPECT_FALSE(velamo::network::FileStamp::of(path(c.file), &now) && now == outcome.writtenStamp);
    }
    // A body still being hashed when its downloader goes: the hashing thread is joined.
    for (int i = 0; i < 4; ++i) {
        downloader->createDownloadFileTask(s_nginx->url("/slow/large.bin"), path("gone" + std::to_string(i)), "");
    }
    pumpFor(50);
    downloader.reset();
    // Without the hint no sum is made.
    auto plain = makeDownloader();
    EXPECT_EQ(downloadFile(*plain, s_nginx->url("/small.bin"), path("plain.bin")).writtenMd5, "");
}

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
