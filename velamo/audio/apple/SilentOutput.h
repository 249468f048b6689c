#pragma once

#include "shim/foundation/Thread.h"

#include <AL/alc.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace velamo {

// An OpenAL output that goes nowhere at the pace of a real one, for a machine without a sound
// device: a loopback device that a thread of its own mixes on the wall clock, so sounds still
// play, end and report their end. Owns the device; the context made on it must be destroyed first.
class SilentOutput {
public:
    static constexpr int kSampleRate = 44100;

    // Null when OpenAL offers no loopback device.
    static std::unique_ptr<SilentOutput> open();
    ~SilentOutput();
    SilentOutput(const SilentOutput&) = delete;
    SilentOutput& operator=(const SilentOutput&) = delete;

    ALCdevice* device() const { return _device; }
    // Zero-terminated: the format a context on this device must be made with.
    const ALCint* contextAttributes() const { return _attributes.data(); }
    // Starts mixing once the context exists; stop() ends it before the context goes. False when
    // the system refused the mixing thread: sounds on the device would never advance.
    bool start();
    void stop();

private:
    using RenderSamples = void (*)(ALCdevice* device, ALCvoid* buffer, ALCsizei samples);

    SilentOutput(ALCdevice* device, RenderSamples renderSamples);
    void mix();

    ALCdevice* _device;
    RenderSamples _renderSamples;
    std::vector<ALCint> _attributes;
    shim::Thread _mixer;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
};

} // namespace velamo
