#pragma once

// Sound files for the audio tests, made by sox (python3 for the frame counter) in a temporary
// folder on first use, and what sox itself decodes from a file; plus OpenAL's loopback device,
// which renders the engine's output on demand so captures are exact and need no sound card.

#include "velamo/audio/apple/AudioEngine-inl.h"

#include <AL/alc.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velamo_test {

class SoundFixtures {
public:
    // Stereo 44.1 kHz WAV and FLAC at 262,144 frames (1 MiB of PCM: loaded whole) and 262,145
    // (streamed), mono 11,025 Hz, Ogg Vorbis, MP3, Opus (encoded by libsndfile from tone48k.wav), a 3-channel and a 0-frame WAV, a FLAC cut in
    // the middle, and the frame counter (left sample = frame index mod 65536, right = index / 65536);
    // mono at 384 kHz, a WAV claiming 2^31-1 Hz, and a FIFO no one writes to.
    static const SoundFixtures& get();

    std::string path(const std::string& name) const { return _dir + name; }
    const std::string& dir() const { return _dir; }

    // sox's decode of the file: interleaved 16-bit signed samples.
    static std::vector<int16_t> soxDecode(const std::string& path);

    static constexpr uint32_t kCounterFrames = 300000;

private:
    SoundFixtures();
    static void make(const std::string& dir);
    std::string _dir;
};

// Loopback devices at a fixed rate and channel count: each initialisation of the engine opens a
// new one through the opener (and owns and closes it); render() mixes the latest.
class LoopbackOutput {
public:
    LoopbackOutput(int sampleRate, int channels);
    LoopbackOutput(const LoopbackOutput&) = delete;
    LoopbackOutput& operator=(const LoopbackOutput&) = delete;

    velamo::AudioDeviceOpener opener();
    // Mixes the next frames and returns them as 16-bit samples (exact for unscaled sources).
    std::vector<int16_t> render(uint32_t frames);
    int channels() const { return _channels; }

private:
    int _sampleRate;
    int _channels;
    ALCdevice* _device = nullptr;
};

// A file name as a test name: every character but letters and digits becomes '_'.
std::string testName(const std::string& file);

// Audio log text with the line numbers of its lines ("E/Tag (123): ") written as "(N)".
std::string withoutLineNumbers(const std::string& text);

} // namespace velamo_test
