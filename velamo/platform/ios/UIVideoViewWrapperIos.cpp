/*
 * Wraps a system player and its view controller, turning calls into player operations and player
 * notifications into event codes for the owner. setURL replaces the controller and player as a
 * pair and attaches observers; when the media is ready, the view is shown and the owner told.
 * Until setURL has run there is a controller but no player, and playback calls then do nothing.
 * _state records the last transition made here, while isPlaying asks the player itself.
 */
#include "velamo/platform/ios/UIVideoViewWrapperIos.h"

#include "velamo/base/VLLog.h"

#include <algorithm>
#include <cmath>

namespace velamo {

namespace {

// Time units per second for seeking: 2.5 s becomes 1500 units.
constexpr int32_t kTimescale = 600;

shim::Rect toRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    return {{static_cast<double>(x), static_cast<double>(y)}, {static_cast<double>(width), static_cast<double>(height)}};
}

} // namespace

UIVideoViewWrapperIos::UIVideoViewWrapperIos(VideoPlayerOwner* owner) {
    initPlayerController();
    _videoPlayer = owner;
}

UIVideoViewWrapperIos::~UIVideoViewWrapperIos() {
    // No events to an owner that is going away.
    _videoPlayer = nullptr;
    cleanup();
}

// Applies the stored frame and ratio setting to the new controller, so both survive a change of
// media.
void UIVideoViewWrapperIos::initPlayerController() {
    _playerController = std::make_unique<shim::PlayerViewController>();
    _playerController->setFrame(toRect(_left, _top, _width, _height));
    _playerController->setShowsPlaybackControls(true);
    setKeepRatioEnabled(_keepRatioEnabled);
    _state = State::Loaded;
}

void UIVideoViewWrapperIos::setFrame(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (x == _left && y == _top && width == _width && height == _height) {
        return;
    }
    _left = x;
    _top = y;
    _width = width;
    _height = height;
    if (_playerController) {
        _playerController->setFrame(toRect(x, y, width, height));
    }
}

// A nonzero rate counts as playing, whatever _state says; the two can differ if the rate changes
// without play, pause or stop being called.
bool UIVideoViewWrapperIos::isPlaying() const {
    const shim::Player* current = player();
    return current != nullptr && current->rate() != 0.0;
}

// The old media goes first, so the owner may get Stopped for it before anything is reported for
// the new one. Observers can be attached only once the player is in place.
void UIVideoViewWrapperIos::setURL(int sourceKind, const std::string& location) {
    cleanup();
    initPlayerController();
    _playerController->setPlayer(std::make_unique<shim::Player>(location, sourceKind == kRemoteURL));
    registerPlayerEventListener();
}

// A time that is no number is refused; one beyond what the time value holds is clamped to it
// (converting it as it is would be undefined).
void UIVideoViewWrapperIos::seekTo(float seconds) {
    shim::Player* current = player();
    if (current == nullptr || std::isnan(seconds)) {
        return;
    }
    constexpr double kLimit = 9223372036854774784.0;  // the largest double below 2^63
    // The product is formed in double because float keeps only about 7 digits. Infinity passes the
    // NaN check and ends up at the limit.
    const double value = std::clamp(static_cast<double>(seconds) * kTimescale, -kLimit, kLimit);
    current->seekTo(static_cast<int64_t>(value), kTimescale, 0.0, 0.0);
}

float UIVideoViewWrapperIos::currentTime() const {
    const shim::Player* current = player();
    return current != nullptr ? static_cast<float>(current->currentTime()) : -1.0f;
}

float UIVideoViewWrapperIos::duration() const {
    const shim::Player* current = player();
    return current != nullptr ? static_cast<float>(current->duration()) : -1.0f;
}

void UIVideoViewWrapperIos::setVisible(bool visible) {
    if (_playerController) {
        _playerController->setHidden(!visible);
    }
    // Hiding pauses playback, but showing again does not resume it; that takes resume or play.
    if (!visible) {
        pause();
    }
}

void UIVideoViewWrapperIos::setKeepRatioEnabled(bool enabled) {
    _keepRatioEnabled = enabled;
    if (_playerController) {
        // Aspect fill keeps the proportions and crops what exceeds the frame; plain resize
        // stretches the picture to fit.
        _playerController->setVideoGravity(enabled ? shim::PlayerViewController::VideoGravity::ResizeAspectFill
                                                   : shim::PlayerViewController::VideoGravity::Resize);
    }
}

void UIVideoViewWrapperIos::play() {
    shim::Player* current = player();
    if (current == nullptr || isPlaying()) {
        return;
    }
    current->play();
    // The state is set before the event goes out, so an owner that reads state() in its handler
    // sees the new value. pause and stop keep the same order.
    _state = State::Playing;
    sendEvent(Playing);
}

void UIVideoViewWrapperIos::pause() {
    if (!isPlaying()) {
        return;
    }
    player()->pause();
    _state = State::Paused;
    sendEvent(Paused);
}

// Continues only after pause; from Stopped or Finished, play has to be called.
void UIVideoViewWrapperIos::resume() {
    if (player() != nullptr && _state == State::Paused) {
        play();
    }
}

// Rewinds before pausing, so a later play starts from the beginning. Media that was loaded but
// never played also reports Stopped.
void UIVideoViewWrapperIos::stop() {
    if (player() == nullptr || _state == State::Stopped) {
        return;
    }
    seekTo(0);
    player()->pause();
    _state = State::Stopped;
    sendEvent(Stopped);
}

void UIVideoViewWrapperIos::showPlaybackControls(bool show) {
    if (_playerController) {
        _playerController->setShowsPlaybackControls(show);
    }
}

// stop needs the player, so it runs first. The observers hold a raw pointer to this object and are
// cleared before the controller is let go.
void UIVideoViewWrapperIos::cleanup() {
    stop();
    removePlayerEventListener();
    if (_playerController) {
        _playerController->removeFromSuperview();
    }
    _playerController.reset();
}

void UIVideoViewWrapperIos::registerPlayerEventListener() {
    shim::Player* current = player();
    if (current == nullptr) {
        return;
    }
    current->setEndObserver([this]() { videoFinished(); });
    // The player is captured so that statusChanged can tell a notification for this player from
    // one for a replaced player.
    current->setStatusObserver([this, current]() { statusChanged(current); });
}

void UIVideoViewWrapperIos::removePlayerEventListener() {
    if (shim::Player* current = player()) {
        current->setEndObserver(nullptr);
        current->setStatusObserver(nullptr);
    }
}

void UIVideoViewWrapperIos::statusChanged(const shim::Player* observed) {
    if (observed != player()) {
        return;
    }
    if (observed->status() == shim::Player::Status::ReadyToPlay) {
        // The view joins the screen only now, when there is something to play.
        _playerController->addToSuperview();
        sendEvent(MetaLoaded);
        sendEvent(ReadyToPlay);
    } else if (observed->status() == shim::Player::Status::Failed) {
        log("Failed to load video");
    }
}

void UIVideoViewWrapperIos::videoFinished() {
    sendEvent(Completed);
    _state = State::Finished;
    // Leaves the position at the start, so the next play repeats the video.
    seekTo(0);
}

void UIVideoViewWrapperIos::sendEvent(int event) {
    if (_videoPlayer != nullptr) {
        _videoPlayer->onPlayEvent(event);
    }
}

} // namespace velamo
