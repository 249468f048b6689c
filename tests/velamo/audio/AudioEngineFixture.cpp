/*
 * Runs the audio engine against a loopback output, so tests pull the mixed sound themselves and
 * move scheduler time by hand. SetUp installs the output before the application becomes active,
 * and TearDown undoes the engine's global state. In between, render waits for the streaming
 * sources to be refilled, appends the mix to a capture and steps the scheduler by the same
 * duration, which keeps sound and callbacks in step; channel then splits the capture.
 */
#include "AudioEngineFixture.h"

#include "shim/uikit/Application.h"
#include "velamo/audio/apple/AudioEngine-inl.h"
#include "base/EngineScheduler.h"

#include <chrono>
#include <thread>

namespace velamo_test {

namespace {

// OpenAL names sources with small integers; the engine's 24 are among the first ones.
bool streamingSourcesRefilled() {
    // A playing source with processed buffers still waits for its refill. With no such source, or
    // no sources at all, the answer is true.
    for (ALuint source = 1; source < 128; ++source) {
        if (!alIsSource(source)) {
            continue;
        }
        ALint state = 0;
        ALint processed = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        if (state == AL_PLAYING && processed > 0) {
            return false;
        }
    }
    return true;
}

// A stream's last block is shorter than a chunk (the test files are not whole chunks long).
bool lastBlockQueued(int chunkBytes) {
    for (ALuint buffer = 1; buffer < 256; ++buffer) {
        ALint size = 0;
        if (alIsBuffer(buffer)) {
            alGetBufferi(buffer, AL_SIZE, &size);
            // Size 0 means a buffer without data, which says nothing about a stream's end.
            if (size > 0 && size < chunkBytes) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

AudioEngineFixture::AudioEngineFixture(int sampleRate, int channels) : _sampleRate(sampleRate), _channels(channels) {}

void AudioEngineFixture::SetUp() {
    SoundFixtures::get();
    _scheduler = std::make_shared<velamo::Scheduler>();
    velamo::EngineScheduler::attach(_scheduler);
    _output = std::make_unique<LoopbackOutput>(_sampleRate, _channels);
    velamo::AudioEngineImpl::setDeviceOpener(_output->opener());
    shim::Application::shared().becomeActive();
}

void AudioEngineFixture::TearDown() {
    // The engine ends first, while its scheduler and output still exist. The settings after it are
    // global and would carry over into the next test, and the opener is cleared before the output
    // it came from is destroyed.
    velamo::AudioEngine::end();
    velamo::AudioEngine::setClock(nullptr);
    velamo::AudioEngine::setMaxAudioInstance(24);
    velamo::AudioEngine::setEnabled(true);
    velamo::AudioEngineImpl::setDeviceOpener({});
    velamo::EngineScheduler::detach();
    _output.reset();
    _scheduler.reset();
}

bool AudioEngineFixture::stepUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // zero timeout.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        // Scheduler time moves on slowly, so the 0.05 s update timer runs now and then.
        step(0.01f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void AudioEngineFixture::render(uint32_t frames) {
    // Bytes in 0.1 s of 16-bit sound: 44100 Hz stereo gives 4410 * 2 * 2 = 17640.
    const int chunkBytes = static_cast<int>(static_cast<float>(_sampleRate) * 0.1f) * 2 * _channels;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Rendering ahead of the refill would put gaps into the capture. After 20 s it renders anyway,
    // so a stalled stream shows up as a failed test and not a hang.
    while (!lastBlockQueued(chunkBytes) && !streamingSourcesRefilled() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const std::vector<int16_t> samples = _output->render(frames);
    _capture.insert(_capture.end(), samples.begin(), samples.end());
    step(static_cast<float>(frames) / static_cast<float>(_sampleRate));
}

bool AudioEngineFixture::renderUntilGone(int audioID, double maxSeconds) {
    // A twentieth of a second per block, 2205 frames at 44100 Hz, matching the 0.05 added to t.
    // The limit therefore counts rendered sound, not wall time.
    const uint32_t frames = static_cast<uint32_t>(_sampleRate / 20);
    for (double t = 0; t < maxSeconds; t += 0.05) {
        if (velamo::AudioEngine::getState(audioID) == velamo::AudioEngine::AudioState::ERROR) {
            return true;
        }
        render(frames);
    }
    return false;
}

std::vector<int16_t> AudioEngineFixture::channel(int index) const {
    std::vector<int16_t> samples;
    // Samples are interleaved: index 1 of a stereo capture picks 1, 3, 5 and so on. The index must
    // be below the channel count.
    for (size_t i = static_cast<size_t>(index); i < _capture.size(); i += static_cast<size_t>(_channels)) {
        samples.push_back(_capture[i]);
    }
    return samples;
}

} // namespace velamo_test
