// Sound files come with a game's bundle or a hot update: any bytes are opened by the audio decoder
// (WAV, FLAC, Ogg Vorbis, Opus, MP3), read to their end in blocks, sought to places the input
// picks and read again. An open decoder reports what it promises (one or two channels, two bytes
// per sample, a rate it accepts); a read never delivers more than asked and readFixedFrames zero-fills
// exactly the frames it did not deliver.
#include "quiet_stdout.h"
#include "scratch_file.h"
#include "velamo/audio/apple/AudioDecoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

// libsndfile's Ogg Vorbis reader leaves what libvorbis allocated for a stream it refuses (about
// 5.7 KB per failed open, Debian's 1.2.0); the engine keeps it from growing (see tests/lsan.supp).
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }

namespace {

constexpr uint32_t kBlockFrames = 4096;
// Bounds the work per input: a header may claim hours of sound.
constexpr int kMaxBlocks = 64;

void readAndCheck(velamo::AudioDecoder& decoder, std::vector<char>& block, uint32_t frames) {
    const size_t bytes = size_t(frames) * decoder.getBytesPerFrame();
    std::memset(block.data(), 0x5a, bytes);
    const uint32_t got = decoder.readFixedFrames(frames, block.data());
    if (got > frames) {
        std::abort();
    }
    for (size_t i = size_t(got) * decoder.getBytesPerFrame(); i < bytes; ++i) {
        if (block[i] != 0) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::scratchFile();
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                   std::streamsize(size));
    velamo::AudioDecoder decoder;
    if (!decoder.open(path.c_str())) {
        if (decoder.isOpened()) {
            std::abort();
        }
        return 0;
    }
    const uint32_t channels = decoder.getChannelCount();
    // The length is the low 32 bits of the file's count: a header may claim 2^32 frames and read as 0.
    if ((channels != 1 && channels != 2) || decoder.getBytesPerFrame() != 2 * channels || decoder.getSampleRate() == 0 ||
        decoder.getSampleRate() > uint32_t(velamo::AudioDecoder::MAX_SAMPLE_RATE)) {
        std::abort();
    }
    std::vector<char> block(size_t(kBlockFrames) * decoder.getBytesPerFrame());
    for (int i = 0; i < kMaxBlocks; ++i) {
        const uint32_t got = decoder.read(kBlockFrames, block.data());
        if (got > kBlockFrames) {
            std::abort();
        }
        if (got == 0) {
            break;
        }
    }
    // Places picked by the input's last bytes, the end and past it included (the cache reads on
    // from the reported length).
    const uint32_t total = decoder.getTotalFrames();
    uint32_t pick = 0;
    std::memcpy(&pick, data + (size >= 4 ? size - 4 : 0), size >= 4 ? 4 : 0);
    const uint32_t past = total + 1 + pick % 1000;
    for (uint32_t offset : {uint32_t(0), total / 2, total, past, uint32_t(pick % (uint64_t(total) + 1))}) {
        if (decoder.seek(offset)) {
            readAndCheck(decoder, block, 1 + pick % kBlockFrames);
        }
    }
    if (decoder.seek(velamo::AudioDecoder::INVALID_FRAME_INDEX) || decoder.read(0, block.data()) != 0) {
        std::abort();
    }
    return 0;
}
