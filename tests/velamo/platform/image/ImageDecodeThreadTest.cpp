/*
 * Decodes five image formats once on the main thread to get reference pixels, then decodes the
 * same files from four threads at once and counts results that differ. The threads only read the
 * shared files and references; the atomic counter is the one thing they all write.
 */
#include "velamo/platform/image/ImageTestSupport.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using velamo_test::Bytes;

// Decoders run on the loader's pool threads: several at once, each on its own image.
TEST(ImageDecodeThreads, ConcurrentDecodesOfEveryFormatGiveTheSameBytes) {
    // Creates the shared instance before any thread starts, so that its construction is not part
    // of the race.
    velamo::Configuration::getInstance();
    const std::vector<std::string> names = {"png/rgba8_interlaced.png", "jpeg/progressive.jpg", "tiff/tiled.tif",
                                            "webp/lossy_alpha.webp", "tga/type10_32.tga"};
    std::vector<Bytes> files;
    std::vector<Bytes> expected;
    ::testing::internal::CaptureStdout();
    for (const std::string& name : names) {
        files.push_back(velamo_test::fixtureBytes("image/" + name));
        bool ok = false;
        expected.push_back(velamo_test::pixelsOf(*velamo_test::decode(files.back(), &ok)));
        EXPECT_TRUE(ok) << name;
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                // Each thread starts at a different file and goes round all five twice: thread 3
                // in round 4 takes 7 % 5 = 2.
                const size_t i = size_t(t + round) % files.size();
                bool ok = false;
                // The decode sits in the left operand, so ok has been set by the time it is read.
                if (velamo_test::pixelsOf(*velamo_test::decode(files[i], &ok)) != expected[i] || !ok) {
                    ++mismatches;
                }
            }
        });
    }
    // All threads must end before the vectors they refer to go away and the count is read.
    for (std::thread& thread : threads) {
        thread.join();
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
