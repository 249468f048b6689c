// Reads a sound file through libsndfile as interleaved 16-bit frames. open() gets a descriptor
// from openRegularFile, hands it to the library and checks the format; after that, reads and seeks
// share the library's one position in the file. A failure at any point of open() ends in close(),
// which releases whatever was acquired so far. A read error sets a flag that outlasts close(), so
// callers can tell damage from the end of the file.
#define LOG_TAG "AudioDecoder"

#include "velamo/audio/apple/AudioDecoder.h"

#include "velamo/audio/apple/AudioMacros.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace velamo {

AudioDecoder::~AudioDecoder() { close(); }

bool AudioDecoder::openRegularFile(const char* path) {
    // Non-blocking: a FIFO (or a device) in the sound's place must not stall the open itself.
    _fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (_fd < 0) {
        ALOGE("(status != noErr) failed, message: ExtAudioFileOpenURL FAILED, Error = %ld",
              static_cast<long>(SF_ERR_SYSTEM));
        return false;
    }
    struct stat status {};
    // The check is made on the open descriptor, not the path, so it concerns the very file that
    // will be read. On refusal _fd stays set, and open() closes it.
    const bool regular = fstat(_fd, &status) == 0 && S_ISREG(status.st_mode);
    if (!regular) {
        ALOGE("(!S_ISREG(status.st_mode)) failed, message: Not a regular file: %s", path);
        return false;
    }
    // Reads of a regular file never wait; the decoder reads it in the ordinary blocking way.
    fcntl(_fd, F_SETFL, fcntl(_fd, F_GETFL) & ~O_NONBLOCK);
    return true;
}

// Expects a decoder that holds no file, since the descriptor and the handle are overwritten.
bool AudioDecoder::open(const char* path) {
    bool ret = false;
    do {
        BREAK_IF_ERR_LOG(path == nullptr || strlen(path) == 0, "Invalid path!");
        if (!openRegularFile(path)) {
            break;
        }
        SF_INFO info{};
        // SF_FALSE leaves the descriptor ours to close, which close() does after the library is
        // done with it.
        _sndFile = sf_open_fd(_fd, SFM_READ, &info, SF_FALSE);
        if (_sndFile == nullptr) {
            ALOGE("(status != noErr) failed, message: ExtAudioFileOpenURL FAILED, Error = %ld",
                  static_cast<long>(sf_error(nullptr)));
            break;
        }
        if (info.channels > 2) {
            ALOGE("(fileFormat.mChannelsPerFrame > 2) failed, message: Unsupported Format, channel count is "
                  "greater than stereo!");
            break;
        }
        // Callers divide by the sample rate and by the bytes per frame, so neither may be zero.
        BREAK_IF_ERR_LOG(info.channels < 1 || info.samplerate < 1, "Unsupported Format, no channel or no sample rate!");
        BREAK_IF_ERR_LOG(info.samplerate > MAX_SAMPLE_RATE, "Unsupported sample rate %d Hz: %s", info.samplerate, path);
        // Floating-point files are scaled to the full 16-bit range, as the platform's client format does.
        sf_command(_sndFile, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
        _sampleRate = static_cast<uint32_t>(info.samplerate);
        _channelCount = static_cast<uint32_t>(info.channels);
        // Two bytes per sample: 2 for a mono frame, 4 for a stereo one.
        _bytesPerFrame = 2 * _channelCount;
        const int64_t totalFrames = info.frames;
        BREAK_IF_ERR_LOG(totalFrames <= 0, "Total frames is 0, it's an invalid audio file: %s", path);
        _totalFrames = static_cast<uint32_t>(totalFrames);
        _isOpened = true;
        ret = true;
    } while (false);
    if (!ret) {
        close();
    }
    return ret;
}

uint32_t AudioDecoder::read(uint32_t framesToRead, char* pcmBuf) {
    uint32_t ret = 0;
    do {
        BREAK_IF_ERR_LOG(!isOpened(), "decoder isn't openned");
        BREAK_IF_ERR_LOG(framesToRead == INVALID_FRAME_INDEX, "frameToRead is INVALID_FRAME_INDEX");
        BREAK_IF_ERR_LOG(framesToRead == 0, "frameToRead is 0");
        BREAK_IF_ERR_LOG(pcmBuf == nullptr, "pcmBuf is nullptr");
        // Counts frames, not samples: 100 stereo frames fill 200 shorts, so pcmBuf needs room for
        // 400 bytes.
        const sf_count_t got = sf_readf_short(_sndFile, reinterpret_cast<short*>(pcmBuf), framesToRead);
        // A damaged or cut stream must not pass for the end of the file.
        const int error = sf_error(_sndFile);
        if (error != SF_ERR_NO_ERROR) {
            ALOGE("read error %d: %s", error, sf_error_number(error));
            // Frames that came before the error in this same call are not reported; the caller
            // gets 0.
            _hasReadError = true;
            break;
        }
        ret = got > 0 ? static_cast<uint32_t>(got) : 0;
    } while (false);
    return ret;
}

uint32_t AudioDecoder::readFixedFrames(uint32_t framesToRead, char* pcmBuf) {
    uint32_t framesRead = 0;
    uint32_t n = 0;
    do {
        n = read(framesToRead - framesRead, pcmBuf + framesRead * _bytesPerFrame);
        framesRead += n;
    } while (n > 0 && framesRead < framesToRead);
    // The count returned leaves out the silence added here. With 4000 stereo frames left and 4410
    // asked for, the second read gives 0, the last 1640 bytes are zeroed and 4000 is returned.
    if (framesRead < framesToRead && pcmBuf != nullptr) {
        memset(pcmBuf + framesRead * _bytesPerFrame, 0x00, (framesToRead - framesRead) * _bytesPerFrame);
    }
    return framesRead;
}

bool AudioDecoder::seek(uint32_t frameOffset) {
    bool ret = false;
    do {
        BREAK_IF_ERR_LOG(!isOpened(), "decoder isn't openned");
        BREAK_IF_ERR_LOG(frameOffset == INVALID_FRAME_INDEX, "frameIndex is INVALID_FRAME_INDEX");
        // The total frame count is itself a valid target, the position just past the last reported
        // frame, and readWholeSound seeks there to look for more.
        ret = sf_seek(_sndFile, static_cast<sf_count_t>(frameOffset), SEEK_SET) >= 0;
    } while (false);
    return ret;
}

// The handle goes before the descriptor it reads through. Both are reset, so a second call, such
// as the destructor's, does nothing more.
void AudioDecoder::close() {
    if (_sndFile != nullptr) {
        sf_close(_sndFile);
        _sndFile = nullptr;
        _totalFrames = 0;
        _bytesPerFrame = 0;
        _sampleRate = 0;
        _channelCount = 0;
    }
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
    _isOpened = false;
}

} // namespace velamo
