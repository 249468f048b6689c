#include "AudioEngineFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

using velamo::AudioEngine;
using velamo_test::AudioEngineFixture;
using velamo_test::SoundFixtures;
using State = velamo::AudioEngine::AudioState;

namespace {

struct CaptureCase {
    const char* file;
    int sampleRate;
    int channels;
};

void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.file; }

class LosslessCapture : public AudioEngineFixture, public testing::WithParamInterface<CaptureCase> {
protected:
    LosslessCapture() : AudioEngineFixture(GetParam().sampleRate, GetParam().channels) {}
};

// What plays is the file, sample for sample, from the first rendered frame: loaded whole
// (262,144 frames = 1 MiB) or streamed through the refilled buffers (262,145), and it is
// reported finished exactly once, with the path as given.
TEST_P(LosslessCapture, PlaysExactlyWhatSoxDecodes) {
    const std::string file = path(GetParam().file);
    std::vector<std::pair<int, std::string>> finished;
    const int id = AudioEngine::play2d(file);
    ASSERT_GE(id, 0);
    AudioEngine::setFinishCallback(id, [&](int audioID, const std::string& filePath) {
        finished.emplace_back(audioID, filePath);
    });
    ASSERT_TRUE(stepUntil([&] { return AudioEngine::getState(id) == State::PLAYING; }));
    ASSERT_TRUE(renderUntilGone(id));
    step();
    const std::vector<int16_t> sox = SoundFixtures::soxDecode(file);
    ASSERT_GE(_capture.size(), sox.size());
    EXPECT_TRUE(std::equal(sox.begin(), sox.end(), _capture.begin())) << "the capture differs from sox's decode";
    EXPECT_TRUE(std::all_of(_capture.begin() + static_cast<long>(sox.size()), _capture.end(),
                            [](int16_t s) { return s == 0; }));
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].first, id);
    EXPECT_EQ(finished[0].second, file);
}

INSTANTIATE_TEST_SUITE_P(Files, LosslessCapture,
                         testing::Values(CaptureCase{"whole.wav", 44100, 2}, CaptureCase{"streamed.wav", 44100, 2},
                                         CaptureCase{"whole.flac", 44100, 2}, CaptureCase{"streamed.flac", 44100, 2},
                                         CaptureCase{"mono11025.wav", 11025, 1}),
                         [](const testing::TestParamInfo<CaptureCase>& info) {
                             return velamo_test::testName(info.param.file);
                         });

class Playback : public AudioEngineFixture {};

// Every frame of a streamed file comes out once and in order: at the end of the three first chunks
// and at every refill after them.
TEST_F(Playback, StreamingDropsAndRepeatsNoFrame) {
    const int id = AudioEngine::play2d(path("counter.wav"));
    ASSERT_TRUE(stepUntil([&] { return AudioEngine::getState(id) == State::PLAYING; }));
    ASSERT_TRUE(renderUntilGone(id));
    const std::vector<int16_t> left = channel(0);
    const std::vector<int16_t> right = channel(1);
    ASSERT_GE(left.size(), SoundFixtures::kCounterFrames);
    for (uint32_t i = 0; i < SoundFixtures::kCounterFrames; ++i) {
        const uint32_t frame = static_cast<uint16_t>(left[i]) + 65536u * static_cast<uint16_t>(right[i]);
        ASSERT_EQ(frame, i) << "at output frame " << i;
    }
}

// MP3 streams too; its decode matches sox's up to the decoders' padding.
TEST_F(Playback, StreamedMp3SoundsLikeSoxDecode) {
    const std::string file = path("long.mp3");
    const int id = AudioEngine::play2d(file);
    ASSERT_TRUE(stepUntil([&] { return AudioEngine::getState(id) == State::PLAYING; }));
    const std::vector<int16_t> sox = SoundFixtures::soxDecode(file);
    ASSERT_TRUE(renderUntilGone(id));
    const size_t nonSilent = static_cast<size_t>(
        std::find_if(_capture.rbegin(), _capture.rend(), [](int16_t s) { return s != 0; }).base() - _capture.begin());
    EXPECT_NEAR(static_cast<double>(nonSilent), static_cast<double>(sox.size()), 4.0 * 1152 * 2);
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < std::min(sox.size(), _capture.size()); ++i) {
        ab += double(sox[i]) * _capture[i];
        aa += double(sox[i]) * sox[i];
        bb += double(_capture[i]) * _capture[i];
    }
    EXPECT_GT(ab / std::sqrt(aa * bb), 0.99);
}

// A seek lands where the capture says: on a whole sound at once, on a streamed one after the
// chunks already queued.
TEST_F(Playback, SetCurrentTimeMovesWhatIsRendered) {
    const int whole = AudioEngine::play2d(path("whole.wav"));
    ASSERT_TRUE(stepUntil([&] { return AudioEngine::getState(whole) == State::PLAYING; }));
    EXPECT_TRUE(AudioEngine::setCurrentTime(whole, 2.0f));
    EXPECT_FLOAT_EQ(AudioEngine::getCurrentTime(whole), 2.0f);
    render(4410);
    const std::vector<int16_t> sox = SoundFixtures::soxDecode(path("whole.wav"));
    EXPECT_TRUE(std::equal(_capture.begin(), _capture.end(), sox.begin() + 2 * 88200));
    AudioEngine::stop(whole);

    _capture.clear();
    const int streamed = AudioEngine::play2d(path("counter.wav"));
    ASSERT_TRUE(stepUntil([&] { return AudioEngine::getState(streamed) == State::PLAYING; }));
    EXPECT_TRUE(AudioEngine::setCurrentTime(streamed, 3.0f));
    for (int i = 0; i < 12; ++i) {
        render(2205);
    }
    const std::vector<int16_t> left = channel(0);
    EXPECT_EQ(static_cast<uint16_t>(left[13229]), 13229u);
    // The next frame comes from the refill that performed the seek.
    EXPECT_EQ(static_cast<uint16_t>(left[13230]), static_cast<uint16_t>(3 * 44100));
    // The position counts on from the seek by 0.1 s per refill.
    EXPECT_GE(AudioEngine::getCurrentTime(streamed), 3.0f);
    EXPECT_LE(AudioEngine::getCurrentTime(streamed), 3.0f + 0.05f * 12 + 0.1f);
}

// A position the source refuses is reported as refused.
TEST_F(Playback, SetCurrentTimeReportsARefusedPosition) {
    const int id = AudioEngine::play2d(path("short.wav"));
    ASSERT_TRUE(stepUntil([&] { return AudioEngine::getState(id) == State::PLAYING; }));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(AudioEngine::setCurrentTime(id, 5.0f));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("bool velamo::AudioEngineImpl::setCurrentTime(int, float): audio id = " + std::to_string(id) +
                       ", error = a003"),
              std::string::npos)
        << out;
    EXPECT_TRUE(AudioEngine::setCurrentTime(id, 0.1f));
}

} // namespace
