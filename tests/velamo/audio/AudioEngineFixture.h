#pragma once

// The audio engine on OpenAL's loopback device with a scheduler of the test's own: the test
// renders the mix itself (exact and fast), steps the scheduler as the main loop would, and reads
// what came out.

#include "SoundFixtures.h"
#include "velamo/audio/AudioEngine.h"
#include "velamo/base/VLScheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace velamo_test {

class AudioEngineFixture : public testing::Test {
protected:
    explicit AudioEngineFixture(int sampleRate = 44100, int channels = 2);
    void SetUp() override;
    void TearDown() override;

    const SoundFixtures& sounds() const { return SoundFixtures::get(); }
    std::string path(const char* name) const { return sounds().path(name); }

    // Steps the scheduler by dt seconds: timers, then work posted from other threads.
    void step(float dt = 0.05f) { _scheduler->update(dt); }
    // Steps the scheduler until the condition holds; false after the time-out (a hang guard).
    bool stepUntil(const std::function<bool()>& condition, double timeoutSeconds = 20.0);
    // Waits until every streaming source has its played-out buffers refilled (until the last,
    // short block of a stream is queued: nothing refills after it), then mixes the next frames into
    // the capture and steps the scheduler by their duration.
    void render(uint32_t frames);
    // Renders in steps of 50 ms until the id is gone (finished or removed).
    bool renderUntilGone(int audioID, double maxSeconds = 30.0);
    // The left (or only) channel of the capture.
    std::vector<int16_t> channel(int index) const;

    std::shared_ptr<velamo::Scheduler> _scheduler;
    std::unique_ptr<LoopbackOutput> _output;
    std::vector<int16_t> _capture;
    int _sampleRate;
    int _channels;
};

} // namespace velamo_test
