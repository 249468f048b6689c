// The video wrapper's states and owner events as the headless player raises readiness, failure
// and the end of the media.

#include "velamo/platform/ios/UIVideoViewWrapperIos.h"

#include <gtest/gtest.h>

#include <functional>

#include <limits>

#include <memory>
#include <vector>

namespace {

using velamo::UIVideoViewWrapperIos;
using State = UIVideoViewWrapperIos::State;
using Gravity = shim::PlayerViewController::VideoGravity;

// Keeps event numbers in order of arrival. In these tests 0 follows play or resume, 1 pause, 2
// stop and 3 the end of the media, while 4 and then 6 announce readiness.
class RecordingOwner : public velamo::VideoPlayerOwner {
public:
    void onPlayEvent(int event) override { events.push_back(event); }
    // Returns the events so far and empties the list, so the next check sees just what came after
    // this one.
    std::vector<int> take() { return std::exchange(events, {}); }
    std::vector<int> events;
};

class UIVideoViewWrapperIosTest : public ::testing::Test {
protected:
    // Sets the media and raises readiness by hand, as the headless player does not get there by
    // itself. The two readiness events are then discarded so that a test starts with an empty
    // list.
    void load(const char* location = "movies/intro.mp4", int kind = 0) {
        wrapper->setURL(kind, location);
        player()->becomeReady(12.5);
        owner.take();
    }
    // Looked up on each call instead of being stored, so after setURL a test talks to the player
    // the controller holds at that moment.
    shim::Player* player() { return wrapper->playerController()->player(); }

    // Declared before the wrapper, and therefore destroyed after it: the wrapper holds a plain
    // pointer to the owner.
    RecordingOwner owner;
    std::unique_ptr<UIVideoViewWrapperIos> wrapper = std::make_unique<UIVideoViewWrapperIos>(&owner);
};

// Loaded is also the state before any URL is set, so it does not mean that media exists. The times
// are -1 to tell "no media" from position 0.
TEST_F(UIVideoViewWrapperIosTest, WithoutMediaTimesAreMinusOneAndControlsDoNothing) {
    EXPECT_EQ(wrapper->currentTime(), -1.0f);
    EXPECT_EQ(wrapper->duration(), -1.0f);
    wrapper->play();
    wrapper->stop();
    EXPECT_FALSE(wrapper->isPlaying());
    EXPECT_EQ(wrapper->state(), State::Loaded);
    EXPECT_TRUE(owner.events.empty());
    EXPECT_TRUE(wrapper->playerController()->showsPlaybackControls());
    EXPECT_FALSE(wrapper->isFullScreenEnabled());
}

// Frame and ratio are set before the URL and must already show on the controller before the media
// is ready. Only readiness puts the view into its superview. Keeping the ratio selects
// ResizeAspectFill.
TEST_F(UIVideoViewWrapperIosTest, ReadinessAttachesTheViewThenSendsMetaLoadedAndReady) {
    wrapper->setFrame(10, 20, 320, 180);
    wrapper->setKeepRatioEnabled(true);
    wrapper->setURL(UIVideoViewWrapperIos::kRemoteURL, "https://example.test/v.m3u8");
    EXPECT_TRUE(player()->isRemote());
    EXPECT_EQ(wrapper->state(), State::Loaded);
    EXPECT_FALSE(wrapper->playerController()->isInSuperview());
    EXPECT_EQ(wrapper->playerController()->frame().size.width, 320);
    EXPECT_EQ(wrapper->playerController()->videoGravity(), Gravity::ResizeAspectFill);

    player()->becomeReady(12.5);
    EXPECT_TRUE(wrapper->playerController()->isInSuperview());
    EXPECT_EQ(owner.take(), (std::vector<int>{4, 6}));
    EXPECT_FLOAT_EQ(wrapper->duration(), 12.5f);
}

TEST_F(UIVideoViewWrapperIosTest, FailureIsLoggedAndSendsNothing) {
    wrapper->setURL(0, "missing.mp4");
    EXPECT_FALSE(player()->isRemote());
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    player()->fail();
    // Both streams were captured and are joined, so the check does not depend on which of them the
    // log uses.
    const std::string logged = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("Failed to load video"), std::string::npos);
    EXPECT_TRUE(owner.events.empty());
    EXPECT_FALSE(wrapper->playerController()->isInSuperview());
}

// Each step gives the action, the state after it and the events it alone may send. A repeated
// action changes nothing and sends nothing. After a stop, resume has no effect, while play starts
// again.
TEST_F(UIVideoViewWrapperIosTest, PlayPauseResumeStopMoveThroughTheStates) {
    load();
    struct Step {
        void (UIVideoViewWrapperIos::*action)();
        State state;
        std::vector<int> events;
    };
    const Step steps[] = {
        {&UIVideoViewWrapperIos::play, State::Playing, {0}},
        {&UIVideoViewWrapperIos::play, State::Playing, {}},
        {&UIVideoViewWrapperIos::pause, State::Paused, {1}},
        {&UIVideoViewWrapperIos::pause, State::Paused, {}},
        {&UIVideoViewWrapperIos::resume, State::Playing, {0}},
        {&UIVideoViewWrapperIos::stop, State::Stopped, {2}},
        {&UIVideoViewWrapperIos::stop, State::Stopped, {}},
        {&UIVideoViewWrapperIos::resume, State::Stopped, {}},
        {&UIVideoViewWrapperIos::play, State::Playing, {0}},
    };
    size_t i = 0;
    for (const Step& step : steps) {
        std::invoke(step.action, *wrapper);
        EXPECT_EQ(wrapper->state(), step.state) << "step " << i;
        EXPECT_EQ(owner.take(), step.events) << "step " << i;
        ++i;
    }
}

// Zero tolerance asks the player for the exact position instead of a nearby one that is cheaper to
// reach. Stop also returns to 0, which pause does not promise here.
TEST_F(UIVideoViewWrapperIosTest, StopRewindsExactly) {
    load();
    wrapper->play();
    wrapper->seekTo(3.25f);
    EXPECT_FLOAT_EQ(wrapper->currentTime(), 3.25f);
    EXPECT_EQ(player()->lastSeekTolerance(), 0.0);
    wrapper->stop();
    EXPECT_EQ(wrapper->currentTime(), 0.0f);
    EXPECT_FALSE(wrapper->isPlaying());
}

// Converting such times to the player's 64-bit time value as they are would be undefined.
TEST_F(UIVideoViewWrapperIosTest, SeekToNoNumberIsRefusedAndTimesBeyondTheTimeValueAreClamped) {
    load();
    wrapper->seekTo(2.0f);
    // The count shows that NaN is turned away before it reaches the player; an unchanged time
    // alone could also come from a seek that ended at the same place.
    const int seeks = player()->seekCount();
    wrapper->seekTo(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(player()->seekCount(), seeks);
    EXPECT_FLOAT_EQ(wrapper->currentTime(), 2.0f);

    // 9223372036854774784 is 2^63 - 1024, the largest double below 2^63. The 64-bit maximum itself
    // would round up to 2^63 as a double and no longer fit. Dividing by 600 turns the time value
    // into seconds.
    const double largest = 9223372036854774784.0 / 600;
    const struct {
        float seconds;
        double expected;
    } cases[] = {{1e30f, largest}, {std::numeric_limits<float>::infinity(), largest}, {-1e30f, -largest}};
    for (const auto& c : cases) {
        wrapper->seekTo(c.seconds);
        EXPECT_EQ(player()->currentTime(), c.expected) << c.seconds;
    }
}

// Reaching the end sends 3 without a 2 and leaves the state Finished, not Stopped, although the
// position goes back to 0 as it does after a stop. Play works from there without loading again.
TEST_F(UIVideoViewWrapperIosTest, EndOfMediaCompletesAndRewindsWithoutAStop) {
    load();
    wrapper->play();
    owner.take();
    player()->reachEnd();
    EXPECT_EQ(owner.take(), (std::vector<int>{3}));
    EXPECT_EQ(wrapper->state(), State::Finished);
    EXPECT_EQ(wrapper->currentTime(), 0.0f);
    wrapper->play();
    EXPECT_EQ(owner.take(), (std::vector<int>{0}));
}

// Hiding goes through the same change as pause and sends 1. Showing the view again does not resume
// playback, so the caller has to do that.
TEST_F(UIVideoViewWrapperIosTest, HidingWhilePlayingPauses) {
    load();
    wrapper->play();
    owner.take();
    wrapper->setVisible(false);
    EXPECT_TRUE(wrapper->playerController()->isHidden());
    EXPECT_EQ(owner.take(), (std::vector<int>{1}));
    EXPECT_EQ(wrapper->state(), State::Paused);
    wrapper->setVisible(true);
    EXPECT_FALSE(wrapper->playerController()->isHidden());
    EXPECT_TRUE(owner.events.empty());
}

// Replacing media that is playing sends 2 for the old one. The state then returns to Loaded, and
// the view stays out of its superview until the new media becomes ready.
TEST_F(UIVideoViewWrapperIosTest, NewURLStopsTheOldMediaAndIgnoresItsEvents) {
    load("first.mp4");
    wrapper->play();
    owner.take();
    wrapper->setURL(0, "second.mp4");
    EXPECT_EQ(owner.take(), (std::vector<int>{2}));
    EXPECT_EQ(player()->location(), "second.mp4");
    EXPECT_EQ(wrapper->state(), State::Loaded);
    EXPECT_FALSE(wrapper->playerController()->isInSuperview());
}

// Destroying the wrapper during playback sends no 2, unlike setURL: the owner may itself be going
// away by then.
TEST_F(UIVideoViewWrapperIosTest, ReleaseSendsNothingToTheOwner) {
    load();
    wrapper->play();
    owner.take();
    wrapper.reset();
    EXPECT_TRUE(owner.events.empty());
}

// Here the options change after loading and must reach the controller at once. Turning the ratio
// off selects Resize, the counterpart of ResizeAspectFill above.
TEST_F(UIVideoViewWrapperIosTest, FrameAndDisplayOptionsReachTheView) {
    load();
    wrapper->setFrame(1, 2, 3, 4);
    EXPECT_EQ(wrapper->playerController()->frame().origin.y, 2);
    wrapper->setKeepRatioEnabled(false);
    EXPECT_EQ(wrapper->playerController()->videoGravity(), Gravity::Resize);
    wrapper->showPlaybackControls(false);
    EXPECT_FALSE(wrapper->playerController()->showsPlaybackControls());
}

} // namespace
