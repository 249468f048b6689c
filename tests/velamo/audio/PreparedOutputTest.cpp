// The default sound output opened ahead of the first sound, off the main thread: the engine plays
// in it, a test's own device still wins over it, and one nobody took closes with the engine.
#include "AudioEngineFixture.h"
#include "velamo/audio/apple/AudioEngine-inl.h"
#include "velamo/audio/apple/PreparedOutput.h"
#include "velamo/base/EngineScheduler.h"

#include <AL/alc.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using velamo::AudioEngine;
using velamo::AudioEngineImpl;
using velamo::PreparedOutput;

namespace {

class PreparedOutputWithOwnDevice : public velamo_test::AudioEngineFixture {};

TEST_F(PreparedOutputWithOwnDevice, TheTestsDeviceIsUsedAndTheOutputOpenedAheadIsClosed) {
    velamo::AudioDeviceOpener opener = _output->opener();
    ALCdevice* opened = nullptr;
    const auto openLoopback = opener.openDevice;
    opener.openDevice = [&opened, openLoopback] { return opened = openLoopback(); };
    AudioEngineImpl::setDeviceOpener(opener);

    PreparedOutput::start();
    ASSERT_TRUE(AudioEngine::lazyInit());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(alcGetContextsDevice(AudioEngineImpl::getALContext()), opened);
    EXPECT_EQ(PreparedOutput::take().device, nullptr);
}

TEST(PreparedOutput, TheEngineTakesItAndEndClosesOneNobodyTook) {
    // OpenAL's output that goes nowhere, as the headless program uses.
    setenv("ALSOFT_DRIVERS", "null", 1);
    auto scheduler = std::make_shared<velamo::Scheduler>();
    velamo::EngineScheduler::attach(scheduler);

    PreparedOutput::start();
    ASSERT_TRUE(AudioEngine::lazyInit());
    EXPECT_NE(AudioEngineImpl::getALContext(), nullptr);
    EXPECT_EQ(PreparedOutput::take().device, nullptr) << "the engine opened an output of its own";
    AudioEngine::end();

    PreparedOutput::start();
    AudioEngine::end();
    EXPECT_EQ(PreparedOutput::take().device, nullptr) << "an output nobody took outlived the engine";
    velamo::EngineScheduler::detach();
}

} // namespace
