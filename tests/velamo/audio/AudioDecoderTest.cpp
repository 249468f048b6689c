/*
 * Runs the decoder over real sound files and holds its PCM, reported format, log lines and
 * failures against fixed expectations. The format suite runs two tests per file: one drains the
 * decoder through decodeAll and compares the samples with sox's decode, exactly for lossless files
 * and by length and correlation for lossy ones, and the other reads at the reported end. The
 * refusal suite and the single tests capture stdout around the calls, so the wording and order of
 * the decoder's messages are part of what they check.
 */
#include "SoundFixtures.h"
#include "velamo/audio/apple/AudioDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

using velamo::AudioDecoder;
using velamo_test::SoundFixtures;

namespace {

// Every frame the decoder gives, read in odd-sized steps so reads straddle its internal blocks.
std::vector<int16_t> decodeAll(AudioDecoder& decoder) {
    // The block has room for 3001 stereo frames, the widest layout these tests open; a mono file
    // fills only its first half. read counts frames, so n is multiplied by the channel count to
    // get samples. A result of 0 ends the loop for a read error as well as for the end of the
    // file, which is why callers look at hasReadError afterwards.
    std::vector<int16_t> samples;
    std::vector<int16_t> block(3001 * 2);
    uint32_t n = 0;
    while ((n = decoder.read(3001, reinterpret_cast<char*>(block.data()))) > 0) {
        samples.insert(samples.end(), block.begin(), block.begin() + n * decoder.getChannelCount());
    }
    return samples;
}

// Normalised cross-correlation at the best lag within ±maxLag samples.
double bestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, long maxLag) {
    // Starting from 0 means an inverted or unrelated signal scores 0 at the lowest. Silence or
    // inputs too short for the window give 0/0, and std::max keeps the old best when compared with
    // NaN, so such input fails a threshold instead of passing it.
    double best = 0.0;
    // Leaving maxLag samples out at both ends keeps b[i + lag] in range: at the largest lag the
    // last index is the shorter size minus 1.
    const long length = static_cast<long>(std::min(a.size(), b.size())) - 2 * maxLag;
    // Lags are counted in interleaved samples, so steps of two from an even maxLag keep left
    // against left in stereo data. An odd maxLag would compare left with right.
    for (long lag = -maxLag; lag <= maxLag; lag += 2) {
        double ab = 0, aa = 0, bb = 0;
        for (long i = maxLag; i < maxLag + length; ++i) {
            const double x = a[i], y = b[i + lag];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

// One file with the format the decoder must report. The lossless flag chooses between sample-exact
// and approximate comparison.
struct DecodeCase {
    const char* file;
    uint32_t channels;
    uint32_t sampleRate;
    bool lossless;
    const char* reference = nullptr; // what sox decodes for comparison; null: the file itself
};

// gtest finds this by argument lookup and prints the file name for a failing case instead of the
// raw bytes of the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.file; }

// gtest accepts only letters, digits and underscores in these names and needs them unique within a
// suite, so a raw file name with its dot won't do.
std::string caseName(const testing::TestParamInfo<DecodeCase>& info) { return velamo_test::testName(info.param.file); }

class AudioDecoderFormats : public testing::TestWithParam<DecodeCase> {};

TEST_P(AudioDecoderFormats, DecodesWhatSoxDecodes) {
    const DecodeCase& c = GetParam();
    const std::string path = SoundFixtures::get().path(c.file);
    AudioDecoder decoder;
    ASSERT_TRUE(decoder.open(path.c_str()));
    EXPECT_EQ(decoder.getChannelCount(), c.channels);
    EXPECT_EQ(decoder.getBytesPerFrame(), 2 * c.channels);
    EXPECT_EQ(decoder.getSampleRate(), c.sampleRate);
    const std::vector<int16_t> ours = decodeAll(decoder);
    const std::vector<int16_t> sox =
        SoundFixtures::soxDecode(c.reference != nullptr ? SoundFixtures::get().path(c.reference) : path);
    // Without this stop, two empty decodes would compare as equal.
    ASSERT_FALSE(sox.empty());
    EXPECT_FALSE(decoder.hasReadError());
    if (c.lossless) {
        EXPECT_EQ(decoder.getTotalFrames() * c.channels, sox.size());
        EXPECT_TRUE(ours == sox) << "decoded samples differ from sox's";
    } else {
        // Encoder padding differs between decoders by up to two MPEG frames.
        EXPECT_NEAR(static_cast<double>(ours.size()), static_cast<double>(sox.size()), 2.0 * 1152 * c.channels);
        // 2400 interleaved samples let the stereo streams slide by up to 1200 frames either way, a
        // little more than one MPEG frame of 1152.
        EXPECT_GT(bestCorrelation(ours, sox, 2400), 0.99);
    }
}

// The whole-sound load looks past the reported length for frames the count misses; that look
// must end at once.
TEST_P(AudioDecoderFormats, ReadsNothingPastTheReportedEnd) {
    const std::string path = SoundFixtures::get().path(GetParam().file);
    AudioDecoder decoder;
    ASSERT_TRUE(decoder.open(path.c_str()));
    // The total is itself a valid seek target, one past the last frame.
    ASSERT_TRUE(decoder.seek(decoder.getTotalFrames()));
    std::vector<char> block(4096 * decoder.getBytesPerFrame());
    EXPECT_EQ(decoder.read(4096, block.data()), 0u);
}

// The lossy entries are all stereo, which the step of two in bestCorrelation relies on.
INSTANTIATE_TEST_SUITE_P(Files, AudioDecoderFormats,
                         testing::Values(DecodeCase{"whole.wav", 2, 44100, true}, DecodeCase{"whole.flac", 2, 44100, true},
                                         DecodeCase{"streamed.flac", 2, 44100, true},
                                         DecodeCase{"mono11025.wav", 1, 11025, true},
                                         DecodeCase{"hi384k.wav", 1, 384000, true},
                                         DecodeCase{"tone.ogg", 2, 44100, false}, DecodeCase{"tone.mp3", 2, 44100, false},
                                         DecodeCase{"tone.opus", 2, 48000, false, "tone48k.wav"}),
                         caseName);

struct OpenFailure {
    const char* file; // empty: the empty path
    const char* message;
};

void PrintTo(const OpenFailure& c, std::ostream* os) { *os << (c.file[0] != 0 ? c.file : "empty path"); }

class AudioDecoderOpenFailures : public testing::TestWithParam<OpenFailure> {};

// The whole captured output is compared, so a refusal must log exactly one line and nothing before
// or after it.
TEST_P(AudioDecoderOpenFailures, FailWithTheirLineAndStayClosed) {
    const OpenFailure& c = GetParam();
    const std::string path = c.file[0] != 0 ? SoundFixtures::get().path(c.file) : std::string();
    AudioDecoder decoder;
    testing::internal::CaptureStdout();
    const bool opened = decoder.open(path.c_str());
    // The capture ends before the first expectation, since gtest prints its own failures to stdout
    // too.
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(opened);
    EXPECT_FALSE(decoder.isOpened());
    std::string expected = c.message;
    // Messages that quote the path carry %s in the table because the fixture directory is known
    // only at run time.
    if (expected.find("%s") != std::string::npos) {
        expected.replace(expected.find("%s"), 2, path);
    }
    EXPECT_EQ(velamo_test::withoutLineNumbers(out), "E/AudioDecoder (N): " + expected + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Files, AudioDecoderOpenFailures,
    testing::Values(
        OpenFailure{"three.wav", "(fileFormat.mChannelsPerFrame > 2) failed, message: Unsupported Format, channel count "
                                 "is greater than stereo!"},
        OpenFailure{"empty.wav", "(totalFrames <= 0) failed, message: Total frames is 0, it's an invalid audio file: %s"},
        OpenFailure{"", "(path == nullptr || strlen(path) == 0) failed, message: Invalid path!"},
        // Refused before any read: the FIFO would block the open for ever, the rate make 0.1 s 429 MB.
        OpenFailure{"fifo.wav", "(!S_ISREG(status.st_mode)) failed, message: Not a regular file: %s"},
        OpenFailure{"hugerate.wav",
                    "(info.samplerate > MAX_SAMPLE_RATE) failed, message: Unsupported sample rate 2147483647 Hz: %s"}),
    [](const testing::TestParamInfo<OpenFailure>& info) {
        // The empty path needs a name of its own, as gtest rejects an empty one.
        return info.param.file[0] != 0 ? velamo_test::testName(info.param.file) : std::string("empty_path");
    });

TEST(AudioDecoder, MissingFileFailsToOpen) {
    AudioDecoder decoder;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(decoder.open((SoundFixtures::get().dir() + "missing.wav").c_str()));
    // Only the start of the message is matched, leaving the error code open.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ExtAudioFileOpenURL FAILED, Error = "), std::string::npos);
}

TEST(AudioDecoder, ReadFixedFramesZeroFillsPastTheEnd) {
    AudioDecoder decoder;
    ASSERT_TRUE(decoder.open(SoundFixtures::get().path("whole.wav").c_str()));
    const uint32_t total = decoder.getTotalFrames();
    ASSERT_TRUE(decoder.seek(total - 10));
    // The non-zero pattern shows that the zeros were written by the call. Ten frames remain, so
    // samples 0 to 19 hold audio and 20 to 199 must be silence.
    std::vector<int16_t> block(100 * 2, 0x5555);
    EXPECT_EQ(decoder.readFixedFrames(100, reinterpret_cast<char*>(block.data())), 10u);
    EXPECT_TRUE(std::all_of(block.begin() + 20, block.end(), [](int16_t s) { return s == 0; }));
    // The first call left most of the block zero, so the pattern goes back in before the read that
    // starts at the end.
    std::fill(block.begin(), block.end(), 0x5555);
    EXPECT_EQ(decoder.readFixedFrames(100, reinterpret_cast<char*>(block.data())), 0u);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](int16_t s) { return s == 0; }));
}

// Each refused call logs one line, and the expected text lists them in call order; moving a call
// means moving its line.
TEST(AudioDecoder, RefusesCallsBeforeOpenAndBadArguments) {
    AudioDecoder decoder;
    char buffer[64];
    testing::internal::CaptureStdout();
    EXPECT_EQ(decoder.read(4, buffer), 0u);
    EXPECT_FALSE(decoder.seek(0));
    ASSERT_TRUE(decoder.open(SoundFixtures::get().path("short.wav").c_str()));
    EXPECT_FALSE(decoder.seek(AudioDecoder::INVALID_FRAME_INDEX));
    EXPECT_EQ(decoder.readFixedFrames(0, buffer), 0u);
    EXPECT_EQ(decoder.read(4, nullptr), 0u);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(velamo_test::withoutLineNumbers(out),
              "E/AudioDecoder (N): (!isOpened()) failed, message: decoder isn't openned\n"
              "E/AudioDecoder (N): (!isOpened()) failed, message: decoder isn't openned\n"
              "E/AudioDecoder (N): (frameOffset == INVALID_FRAME_INDEX) failed, message: frameIndex is "
              "INVALID_FRAME_INDEX\n"
              "E/AudioDecoder (N): (framesToRead == 0) failed, message: frameToRead is 0\n"
              "E/AudioDecoder (N): (pcmBuf == nullptr) failed, message: pcmBuf is nullptr\n");
}

// A damaged stream must not read as a short file padded with silence.
TEST(AudioDecoder, CutFileReportsAReadErrorNotAnEnd) {
    AudioDecoder decoder;
    ASSERT_TRUE(decoder.open(SoundFixtures::get().path("cut.flac").c_str()));
    testing::internal::CaptureStdout();
    const std::vector<int16_t> samples = decodeAll(decoder);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(decoder.hasReadError());
    // Halving turns stereo samples into frames, the unit of getTotalFrames.
    EXPECT_LT(samples.size() / 2, decoder.getTotalFrames());
    EXPECT_NE(out.find("E/AudioDecoder"), std::string::npos) << out;
}

} // namespace
