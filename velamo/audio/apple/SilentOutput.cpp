/*
 * Opens an OpenAL loopback device and has a thread pull samples from it at the wall clock's pace
 * into a buffer nobody reads. Each pass of mix works out the frames due since the thread began,
 * renders those not yet mixed and counts them as done. The context is made between open and start.
 */
#include "velamo/audio/apple/SilentOutput.h"

#include <AL/alext.h>

#include <algorithm>
#include <chrono>

namespace velamo {

namespace {

// Mixed every 10 ms; after a stall at most 0.1 s is mixed at once and the rest skipped.
constexpr std::chrono::milliseconds kPeriod{10};
constexpr int64_t kMaxFramesPerMix = SilentOutput::kSampleRate / 10;

} // namespace

std::unique_ptr<SilentOutput> SilentOutput::open() {
    auto openLoopback =
        reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto renderSamples = reinterpret_cast<RenderSamples>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (openLoopback == nullptr || renderSamples == nullptr) {
        return nullptr;
    }
    ALCdevice* device = openLoopback(nullptr);
    if (device == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<SilentOutput>(new SilentOutput(device, renderSamples));
}

// Stereo 16-bit must match the pairs of int16_t that mix's buffer holds.
SilentOutput::SilentOutput(ALCdevice* device, RenderSamples renderSamples)
    : _device(device), _renderSamples(renderSamples),
      _attributes{ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                  ALC_FREQUENCY,            kSampleRate,     0} {}

SilentOutput::~SilentOutput() {
    stop();
    alcCloseDevice(_device);
}

bool SilentOutput::start() {
    return _mixer.joinable() || _mixer.start("silent output", [this] { mix(); });
}

void SilentOutput::stop() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    _mixer.join();
}

// Mixer thread.
void SilentOutput::mix() {
    using Clock = std::chrono::steady_clock;
    std::vector<int16_t> discarded(static_cast<size_t>(kMaxFramesPerMix) * 2);
    const Clock::time_point started = Clock::now();
    int64_t mixed = 0;
    std::unique_lock<std::mutex> lock(_mutex);
    while (!_wake.wait_for(lock, kPeriod, [this] { return _stopping; })) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        const int64_t due = static_cast<int64_t>(elapsed * kSampleRate);
        // Ten milliseconds after the last pass, 441 frames are due. After a 0.5 s stall, mixed
        // 44100 and due 66150 raise mixed to 61740, so 4410 frames are rendered, just what the
        // buffer holds.
        mixed = std::max(mixed, due - kMaxFramesPerMix);
        const auto frames = static_cast<ALCsizei>(due - mixed);
        mixed = due;
        // Rendering runs unlocked, so stop can set its flag meanwhile.
        lock.unlock();
        _renderSamples(_device, discarded.data(), frames);
        lock.lock();
    }
}

} // namespace velamo
