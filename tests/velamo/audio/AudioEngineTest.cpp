#include "AudioEngineFixture.h"
#include "shim/avfoundation/AudioSession.h"
#include "shim/uikit/Application.h"
#include "velamo/audio/apple/AudioEngine-inl.h"
#include "velamo/scripting/js-bindings/event/EventDispatcher.h"

#include <AL/alc.h>

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

using velamo::AudioEngine;
using velamo::AudioProfile;
using velamo_test::AudioEngineFixture;
using State = velamo::AudioEngine::AudioState;

namespace {

class AudioEngineRules : public AudioEngineFixture {
protected:
    bool waitPlaying(int id) {
        return stepUntil([&] { return AudioEngine::getState(id) == State::PLAYING; });
    }
    // What `action` printed, without the back end's verbose lines: the decode threads print those
    // whenever they run, so they may fall inside the capture.
    static std::string logged(const std::function<void()>& action) {
        testing::internal::CaptureStdout();
        action();
        std::istringstream captured(testing::internal::GetCapturedStdout());
        std::string kept;
        for (std::string line; std::getline(captured, line);) {
            if (line.rfind("V/", 0) != 0) {
                kept += line + "\n";
            }
        }
        return kept;
    }
};

// 24 sounds at once; the 25th is refused with its line until one of them finishes.
TEST_F(AudioEngineRules, TwentyFifthPlayIsRefusedUntilOneFinishes) {
    const std::string looped = path("whole.wav");
    for (int i = 0; i < 23; ++i) {
        ASSERT_EQ(AudioEngine::play2d(looped, true), i);
    }
    const int shortId = AudioEngine::play2d(path("short.wav"));
    ASSERT_EQ(shortId, 23);
    ASSERT_TRUE(waitPlaying(shortId));
    EXPECT_EQ(logged([&] { EXPECT_EQ(AudioEngine::play2d(looped), AudioEngine::INVALID_AUDIO_ID); }),
              "Fail to play " + looped + " cause by limited max instance of AudioEngine\n");
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 24);
    ASSERT_TRUE(renderUntilGone(shortId));
    EXPECT_EQ(AudioEngine::play2d(looped), 24);
}

TEST_F(AudioEngineRules, ProfileCapsItsOwnInstances) {
    AudioProfile profile;
    profile.name = "effects";
    profile.maxInstances = 2;
    const std::string file = path("short.wav");
    EXPECT_GE(AudioEngine::play2d(file, true, 1.0f, &profile), 0);
    EXPECT_GE(AudioEngine::play2d(file, true, 1.0f, &profile), 0);
    EXPECT_EQ(logged([&] { EXPECT_EQ(AudioEngine::play2d(file, true, 1.0f, &profile), -1); }),
              "Fail to play " + file + " cause by limited max instance of AudioProfile\n");
    // The same name with other values replaces them before the caps are tested.
    profile.maxInstances = 0;
    EXPECT_GE(AudioEngine::play2d(file, true, 1.0f, &profile), 0);
    EXPECT_EQ(AudioEngine::getProfile("effects")->maxInstances, 0u);
    // A named profile needs its name.
    AudioProfile unnamed;
    EXPECT_EQ(AudioEngine::play2d(file, true, 1.0f, &unnamed), -1);
}

// minDelay reads the wall clock the test sets; a refused play does not move the last play time.
TEST_F(AudioEngineRules, ProfileMinimumDelayCountsFromTheLastAcceptedPlay) {
    ASSERT_TRUE(AudioEngine::lazyInit());
    double now = 1000.0;
    AudioEngine::setClock([&] { return now; });
    AudioProfile* profile = AudioEngine::getDefaultProfile();
    profile->minDelay = 0.5;
    const std::string file = path("short.wav");
    struct Step {
        double at;
        bool accepted;
    };
    for (const Step& step : {Step{1000.0, true}, Step{1000.3, false}, Step{1000.5, false}, Step{1000.6, true},
                             Step{1000.9, false}, Step{1001.2, true}}) {
        now = step.at;
        const std::string line = logged([&] { EXPECT_EQ(AudioEngine::play2d(file) >= 0, step.accepted) << step.at; });
        const bool refusalLogged = line.find("Fail to play " + file + " cause by limited minimum delay\n") != std::string::npos;
        EXPECT_EQ(refusalLogged, !step.accepted) << step.at;
    }
}

TEST_F(AudioEngineRules, StoppedSoundGetsNoFinishCallback) {
    int calls = 0;
    const int id = AudioEngine::play2d(path("short.wav"));
    AudioEngine::setFinishCallback(id, [&](int, const std::string&) { ++calls; });
    ASSERT_TRUE(waitPlaying(id));
    render(2205);
    AudioEngine::stop(id);
    EXPECT_EQ(AudioEngine::getState(id), State::ERROR);
    for (int i = 0; i < 10; ++i) {
        render(4410);
    }
    EXPECT_EQ(calls, 0);
}

// The application going to the background pauses what plays, and only that; getState keeps PLAYING.
TEST_F(AudioEngineRules, PauseAndResumeEventsActOnPlayingSoundsOnly) {
    const int a = AudioEngine::play2d(path("whole.wav"), true);
    const int b = AudioEngine::play2d(path("whole.wav"), true);
    ASSERT_TRUE(waitPlaying(a) && waitPlaying(b));
    AudioEngine::pause(b);
    auto dispatch = [](const char* name) {
        velamo::CustomEvent event;
        event.name = name;
        velamo::EventDispatcher::dispatchCustomEvent(event);
    };
    const size_t before = _capture.size();
    dispatch("event_on_pause");
    EXPECT_EQ(AudioEngine::getState(a), State::PLAYING);
    render(4410);
    EXPECT_TRUE(std::all_of(_capture.begin() + static_cast<long>(before), _capture.end(), [](int16_t s) { return s == 0; }));
    dispatch("event_on_resume");
    render(4410);
    EXPECT_FALSE(std::all_of(_capture.end() - 4410, _capture.end(), [](int16_t s) { return s == 0; }));
    EXPECT_EQ(AudioEngine::getState(b), State::PAUSED);
}

struct SessionStep {
    const char* event; // "began", "ended", "resign", "active"
};

void raise(const std::string& event) {
    if (event == "began") {
        shim::AudioSession::shared().interrupt(shim::AudioSession::InterruptionTypeBegan);
    } else if (event == "ended") {
        shim::AudioSession::shared().interrupt(shim::AudioSession::InterruptionTypeEnded);
    } else if (event == "resign") {
        shim::Application::shared().resignActive();
    } else {
        shim::Application::shared().becomeActive();
    }
}

struct SessionCase {
    const char* name;
    std::vector<std::pair<const char*, bool>> steps; // event, whether the engine's context is current after it
};

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

class AudioSessionEvents : public AudioEngineFixture, public testing::WithParamInterface<SessionCase> {};

// Which events drop and restore the engine's OpenAL context.
TEST_P(AudioSessionEvents, ToggleTheCurrentContext) {
    ASSERT_TRUE(AudioEngine::lazyInit());
    ASSERT_EQ(alcGetCurrentContext(), velamo::AudioEngineImpl::getALContext());
    EXPECT_EQ(shim::AudioSession::shared().category(), shim::AudioSession::Category::Ambient);
    for (const auto& step : GetParam().steps) {
        raise(step.first);
        EXPECT_EQ(alcGetCurrentContext() == velamo::AudioEngineImpl::getALContext(), step.second) << step.first;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, AudioSessionEvents,
    testing::Values(SessionCase{"CallInBackground", {{"resign", true}, {"began", false}, {"ended", false}, {"active", true}}},
                    SessionCase{"CallWhileActive", {{"began", true}, {"resign", false}, {"ended", false}, {"active", true}}},
                    SessionCase{"EndedWhileActive", {{"began", true}, {"ended", true}, {"resign", true}, {"active", true}}},
                    SessionCase{"NoInterruption", {{"resign", true}, {"active", true}}}),
    [](const testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

// A pause the source refuses (no context during an interruption) leaves the sound PLAYING.
TEST_F(AudioEngineRules, RefusedPauseKeepsThePlayingState) {
    const int id = AudioEngine::play2d(path("whole.wav"), true);
    ASSERT_TRUE(waitPlaying(id));
    raise("resign");
    raise("began");
    ASSERT_EQ(alcGetCurrentContext(), nullptr);
    logged([&] { AudioEngine::pause(id); });
    EXPECT_EQ(AudioEngine::getState(id), State::PLAYING);
    raise("ended");
    raise("active");
    AudioEngine::pause(id);
    EXPECT_EQ(AudioEngine::getState(id), State::PAUSED);
}

// OpenAL names buffers with small integers; the engine's are among the first ones.
int liveBuffers() {
    int count = 0;
    for (ALuint buffer = 1; buffer < 256; ++buffer) {
        count += alIsBuffer(buffer) ? 1 : 0;
    }
    return count;
}

// A stop is a stop during an interruption too: the streamed sound is silent once the interruption
// ends, its three stream buffers are gone, and its source plays the next sound given to it.
TEST_F(AudioEngineRules, StopDuringAnInterruptionStopsTheSourceForGood) {
    const int streamed = AudioEngine::play2d(path("counter.wav"));
    ASSERT_TRUE(waitPlaying(streamed));
    render(4410);
    const int buffersWhilePlaying = liveBuffers();
    raise("resign");
    raise("began");
    ASSERT_EQ(alcGetCurrentContext(), nullptr);
    const std::string out = logged([&] { AudioEngine::stop(streamed); });
    EXPECT_EQ(out.find("OpenAL error"), std::string::npos) << out;
    raise("ended");
    raise("active");
    EXPECT_EQ(liveBuffers(), buffersWhilePlaying - 3);
    _capture.clear();
    render(13230);
    EXPECT_TRUE(std::all_of(_capture.begin(), _capture.end(), [](int16_t s) { return s == 0; }))
        << "the stopped stream plays on";

    // The free list hands sources out in order: the stopped one comes back with the 24th sound.
    const std::string file = path("short.wav");
    const std::vector<int16_t> sox = velamo_test::SoundFixtures::soxDecode(file);
    for (int i = 0; i < AudioEngine::getMaxAudioInstance(); ++i) {
        _capture.clear();
        const int id = AudioEngine::play2d(file);
        ASSERT_TRUE(waitPlaying(id)) << "sound " << i;
        ASSERT_TRUE(renderUntilGone(id)) << "sound " << i;
        ASSERT_GE(_capture.size(), sox.size());
        EXPECT_TRUE(std::equal(sox.begin(), sox.end(), _capture.begin())) << "sound " << i << " is not its own";
    }
}

// A sound first decoded during an interruption fails for lack of a context; once the context is
// back the next play decodes it again and plays.
TEST_F(AudioEngineRules, SoundThatFailedDuringAnInterruptionPlaysAfterIt) {
    ASSERT_TRUE(AudioEngine::lazyInit());
    raise("resign");
    raise("began");
    const std::string file = path("short.wav");
    // The decode pool may log the failure before play2d returns, so the capture spans the call.
    int failed = -1;
    const std::string out = logged([&] {
        failed = AudioEngine::play2d(file);
        ASSERT_GE(failed, 0);
        EXPECT_TRUE(stepUntil([&] { return AudioEngine::getState(failed) == State::ERROR; }));
    });
    ASSERT_GE(failed, 0);
    EXPECT_NE(out.find("void velamo::AudioCache::readDataTask(unsigned int): attaching audio to buffer fail: a004"),
              std::string::npos)
        << out;
    raise("ended");
    raise("active");
    const int retried = AudioEngine::play2d(file);
    EXPECT_TRUE(waitPlaying(retried));
}

} // namespace
