#pragma once

#include "shim/avfoundation/PlayerViewController.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velamo {

// Who hears of playback: one operation taking the event code.
class VideoPlayerOwner {
public:
    virtual ~VideoPlayerOwner() = default;
    virtual void onPlayEvent(int event) = 0;
};

// Plays one video file or stream in the system player view laid over the GL view and reports
// playback to its owner. Main thread only.
class UIVideoViewWrapperIos {
public:
    enum class State : int64_t { Loaded = 0, Paused = 1, Stopped = 2, Playing = 3, Finished = 4 };
    // Owner event codes; readiness sends MetaLoaded then ReadyToPlay.
    enum Event { Playing = 0, Paused = 1, Stopped = 2, Completed = 3, MetaLoaded = 4, ReadyToPlay = 6 };
    // Source kinds of setURL: anything else is a local file path.
    static constexpr int kRemoteURL = 1;

    // `owner` is not owned and may be null.
    explicit UIVideoViewWrapperIos(VideoPlayerOwner* owner);
    ~UIVideoViewWrapperIos();
    UIVideoViewWrapperIos(const UIVideoViewWrapperIos&) = delete;
    UIVideoViewWrapperIos& operator=(const UIVideoViewWrapperIos&) = delete;

    void setFrame(int32_t x, int32_t y, int32_t width, int32_t height);
    // Full screen is not supported.
    void setFullScreenEnabled(bool) {}
    bool isFullScreenEnabled() const { return false; }
    bool isPlaying() const;
    // Tears down the current media and loads the new one; readiness is reported later.
    void setURL(int sourceKind, const std::string& location);
    void seekTo(float seconds);
    // Seconds; -1 without a player.
    float currentTime() const;
    float duration() const;
    void setVisible(bool visible);
    void setKeepRatioEnabled(bool enabled);
    void play();
    void pause();
    void resume();
    void stop();
    void showPlaybackControls(bool show);

    State state() const { return _state; }
    // Null after cleanup; for the host and tests.
    shim::PlayerViewController* playerController() const { return _playerController.get(); }

private:
    void initPlayerController();
    void cleanup();
    void registerPlayerEventListener();
    void removePlayerEventListener();
    void statusChanged(const shim::Player* player);
    void videoFinished();
    void sendEvent(int event);
    shim::Player* player() const { return _playerController ? _playerController->player() : nullptr; }

    int32_t _left = 0;
    int32_t _top = 0;
    int32_t _width = 0;
    int32_t _height = 0;
    bool _keepRatioEnabled = false;
    State _state = State::Loaded;
    VideoPlayerOwner* _videoPlayer = nullptr;
    std::unique_ptr<shim::PlayerViewController> _playerController;
};

} // namespace velamo
