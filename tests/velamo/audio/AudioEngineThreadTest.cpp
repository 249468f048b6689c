#include "AudioEngineFixture.h"
#include "velamo/audio/apple/AudioCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

using velamo::AudioEngine;
using velamo_test::AudioEngineFixture;
using State = velamo::AudioEngine::AudioState;

namespace {

// The decode pool, reached as the back end reaches it.
struct DecodePool : AudioEngine {
    using AudioEngine::addTask;
};

class AudioEngineThreads : public AudioEngineFixture {
protected:
    // Occupies `count` of the four decode threads until release() (or the end of the test).
    void holdDecodeThreads(int count = 4) {
        std::shared_future<void> released = _release.get_future().share();
        for (int i = 0; i < count; ++i) {
            DecodePool::addTask([released] { released.wait(); });
        }
    }
    void release() {
        if (!_released) {
            _released = true;
            _release.set_value();
        }
    }
    void TearDown() override {
        release();
        AudioEngineFixture::TearDown();
    }
    // Runs the engine call on this thread's behalf and fails (ending the process) when it hangs.
    static void finishesWithin(const char* what, const std::function<void()>& call, int seconds = 20) {
        auto done = std::async(std::launch::async, call);
        if (done.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
            ADD_FAILURE() << what << " did not return";
            std::_Exit(1);
        }
    }

    std::promise<void> _release;
    bool _released = false;
};

// Decodes that never started are dropped by end(); the sounds waiting for them must not hang it.
TEST_F(AudioEngineThreads, EndWithQueuedDecodesReturns) {
    ASSERT_TRUE(AudioEngine::lazyInit());
    holdDecodeThreads();
    int answered = 0;
    for (const char* file : {"whole.wav", "whole.flac", "streamed.wav", "short.wav", "tone.ogg", "tone.mp3"}) {
        AudioEngine::preload(path(file), [&](bool) { ++answered; });
    }
    AudioEngine::play2d(path("mono11025.wav"));
    release();
    finishesWithin("end()", [] { AudioEngine::end(); });
    step();
    EXPECT_EQ(answered, 0);
    // The engine starts again afterwards.
    const int id = AudioEngine::play2d(path("short.wav"));
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(stepUntil([&] { return AudioEngine::getState(id) == State::PLAYING; }));
}

// Uncaching a sound whose decode is queued or running drops it: no preload answer, no player left.
TEST_F(AudioEngineThreads, UncacheDuringDecodeDropsTheSound) {
    ASSERT_TRUE(AudioEngine::lazyInit());
    int answered = 0;
    const std::string queued = path("whole.flac");
    holdDecodeThreads();
    AudioEngine::preload(queued, [&](bool) { ++answered; });
    const int id = AudioEngine::play2d(queued);
    // The cache waits for a decode thread to take its task: let them go meanwhile.
    auto releaser = std::async(std::launch::async, [this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release();
    });
    finishesWithin("uncache() of a queued decode", [&] { AudioEngine::uncache(queued); });
    releaser.wait();
    EXPECT_EQ(AudioEngine::getState(id), State::ERROR);

    const std::string running = path("streamed.flac");
    AudioEngine::preload(running, [&](bool) { ++answered; });
    const int streamed = AudioEngine::play2d(running);
    finishesWithin("uncache() of a running decode", [&] { AudioEngine::uncache(running); });
    EXPECT_EQ(AudioEngine::getState(streamed), State::ERROR);
    for (int i = 0; i < 5; ++i) {
        step();
    }
    EXPECT_EQ(answered, 0);
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
}

// A preload answer that a finished decode posted is dropped when its sound was uncached before the
// main loop ran it; the answer of a sound still cached arrives.
TEST_F(AudioEngineThreads, PreloadAnswerPostedBeforeUncacheIsDropped) {
    ASSERT_TRUE(AudioEngine::lazyInit());
    // One decode thread left: both decodes, then the marker, run on it in turn.
    holdDecodeThreads(3);
    int keptAnswers = 0;
    int droppedAnswers = 0;
    const std::string kept = path("short.wav");
    const std::string dropped = path("whole.wav");
    AudioEngine::preload(kept, [&](bool ok) { keptAnswers += ok ? 1 : 100; });
    AudioEngine::preload(dropped, [&](bool) { ++droppedAnswers; });
    std::promise<void> decoded;
    DecodePool::addTask([&decoded] { decoded.set_value(); });
    ASSERT_EQ(decoded.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    finishesWithin("uncache() after the decode", [&] { AudioEngine::uncache(dropped); });
    for (int i = 0; i < 5; ++i) {
        step();
    }
    EXPECT_EQ(keptAnswers, 1);
    EXPECT_EQ(droppedAnswers, 0);
}

// A play of a sound whose decode has just failed, made after the decode ran its play callbacks
// (and before the decode thread is done), is removed like the plays before it: it holds no instance
// and no source.
TEST_F(AudioEngineThreads, PlayAfterAFailedDecodeRanItsCallbacksIsRemoved) {
    // The decode thread waits in the hook (the first time only) while this thread plays.
    struct Window {
        std::promise<void> reached;
        std::promise<void> resume;
        std::shared_future<void> resumed = resume.get_future().share();
        std::atomic<bool> first{true};
    };
    auto window = std::make_shared<Window>();
    velamo::AudioCache::setAfterPlayCallbacksHook([window] {
        if (window->first.exchange(false)) {
            window->reached.set_value();
            window->resumed.wait_for(std::chrono::seconds(20));
        }
    });
    struct HookReset {
        ~HookReset() { velamo::AudioCache::setAfterPlayCallbacksHook({}); }
    } hookReset;
    const std::string file = path("three.wav");
    const int before = AudioEngine::play2d(file);
    ASSERT_GE(before, 0);
    const bool inWindow =
        window->reached.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    const int slipped = inWindow ? AudioEngine::play2d(file) : AudioEngine::INVALID_AUDIO_ID;
    window->resume.set_value();
    ASSERT_TRUE(inWindow) << "the decode never ran its play callbacks";
    ASSERT_GE(slipped, 0);
    EXPECT_TRUE(stepUntil([] { return AudioEngine::getPlayingAudioCount() == 0; }, 5.0))
        << AudioEngine::getPlayingAudioCount() << " sound(s) left";
    EXPECT_EQ(AudioEngine::getState(before), State::ERROR);
    EXPECT_EQ(AudioEngine::getState(slipped), State::ERROR);
}

// Stopping streamed sounds ends their refill threads while they run.
TEST_F(AudioEngineThreads, StopEndsStreamingPlayers) {
    const int first = AudioEngine::play2d(path("streamed.wav"), true);
    const int second = AudioEngine::play2d(path("counter.wav"));
    ASSERT_TRUE(stepUntil([&] {
        return AudioEngine::getState(first) == State::PLAYING && AudioEngine::getState(second) == State::PLAYING;
    }));
    for (int i = 0; i < 10; ++i) {
        render(2205);
    }
    finishesWithin("stop()", [&] { AudioEngine::stop(first); });
    render(2205);
    finishesWithin("stopAll()", [] { AudioEngine::stopAll(); });
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
}

// A decode that would block for ever (a FIFO) or run for half a minute over gigabytes (a rate of
// 2^31-1) is refused when the file is opened: nothing on the engine thread waits on it.
TEST_F(AudioEngineThreads, StopUncacheAndEndNeverWaitOnAStuckFile) {
    for (const char* file : {"fifo.wav", "hugerate.wav"}) {
        SCOPED_TRACE(file);
        const int id = AudioEngine::play2d(path(file));
        ASSERT_NE(id, AudioEngine::INVALID_AUDIO_ID);
        AudioEngine::play2d(path(file));
        // The decode threads take both tasks meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finishesWithin("stop()", [&] { AudioEngine::stop(id); }, 5);
        finishesWithin("uncache()", [&] { AudioEngine::uncache(path(file)); }, 5);
        AudioEngine::play2d(path(file));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finishesWithin("end()", [] { AudioEngine::end(); }, 5);
        EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
    }
}

} // namespace
