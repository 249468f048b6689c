#pragma once

#include <cstdint>

struct sf_private_tag;

namespace velamo {

// Reads one audio file (WAV, FLAC, Ogg Vorbis, Opus, MP3) as interleaved 16-bit signed PCM at the
// file's own rate, mono or stereo only. Reads and seeks count frames. One thread per decoder.
class AudioDecoder {
public:
    static const uint32_t INVALID_FRAME_INDEX = UINT32_MAX;
    // The highest rate audio uses; a higher one would make every time-based buffer enormous.
    static const int MAX_SAMPLE_RATE = 384000;

    AudioDecoder() = default;
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // False (with an E line, decoder closed) for an empty path, a path that is not a regular file
    // or does not open (never waiting on a FIFO), more than two channels, a rate above
    // MAX_SAMPLE_RATE or a length of 0 frames.
    bool open(const char* path);
    // At most framesToRead frames into pcmBuf; 0 at the end, on a bad argument or a read error.
    uint32_t read(uint32_t framesToRead, char* pcmBuf);
    // Reads until framesToRead frames arrived or a read gives none; zero-fills the rest.
    uint32_t readFixedFrames(uint32_t framesToRead, char* pcmBuf);
    bool seek(uint32_t frameOffset);
    void close();

    bool isOpened() const { return _isOpened; }
    // True once a read failed inside the file (damaged or cut data), as opposed to its end.
    bool hasReadError() const { return _hasReadError; }
    uint32_t getTotalFrames() const { return _totalFrames; }
    uint32_t getBytesPerFrame() const { return _bytesPerFrame; }
    uint32_t getSampleRate() const { return _sampleRate; }
    uint32_t getChannelCount() const { return _channelCount; }

private:
    // Opens _fd on `path` without blocking and keeps it only for a regular file.
    bool openRegularFile(const char* path);

    bool _isOpened = false;
    int _fd = -1;
    bool _hasReadError = false;
    sf_private_tag* _sndFile = nullptr;
    uint32_t _totalFrames = 0;
    uint32_t _bytesPerFrame = 0;
    uint32_t _sampleRate = 0;
    uint32_t _channelCount = 0;
};

} // namespace velamo
