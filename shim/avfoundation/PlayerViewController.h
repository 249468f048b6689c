#pragma once

#include "shim/avfoundation/Player.h"
#include "shim/coregraphics/Geometry.h"

#include <memory>

namespace shim {

// The system player view with its controls: a frame, visibility, its place over the GL view and
// how the picture fills it. Owns the player it shows. Main thread only.
class PlayerViewController {
public:
    enum class VideoGravity { Resize, ResizeAspect, ResizeAspectFill };

    Player* player() const { return _player.get(); }
    void setPlayer(std::unique_ptr<Player> player) { _player = std::move(player); }

    const Rect& frame() const { return _frame; }
    void setFrame(const Rect& frame) { _frame = frame; }
    bool isHidden() const { return _hidden; }
    void setHidden(bool hidden) { _hidden = hidden; }
    bool isInSuperview() const { return _inSuperview; }
    void addToSuperview() { _inSuperview = true; }
    void removeFromSuperview() { _inSuperview = false; }
    bool showsPlaybackControls() const { return _showsControls; }
    void setShowsPlaybackControls(bool shows) { _showsControls = shows; }
    VideoGravity videoGravity() const { return _gravity; }
    void setVideoGravity(VideoGravity gravity) { _gravity = gravity; }

private:
    std::unique_ptr<Player> _player;
    Rect _frame;
    bool _hidden = false;
    bool _inSuperview = false;
    bool _showsControls = true;
    VideoGravity _gravity = VideoGravity::ResizeAspect;
};

} // namespace shim
