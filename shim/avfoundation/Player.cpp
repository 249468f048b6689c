/*
 * Plays nothing: it stores the state it is given, then calls the owner's observer, which therefore
 * reads the new values.
 */
#include "shim/avfoundation/Player.h"

#include <algorithm>

namespace shim {

void Player::seekTo(int64_t value, int32_t timescale, double toleranceBefore, double toleranceAfter) {
    if (timescale <= 0) {
        return;
    }
    // 1500 at timescale 600 is 2.5 seconds.
    _currentTime = static_cast<double>(value) / timescale;
    _lastSeekTolerance = std::max(toleranceBefore, toleranceAfter);
    ++_seekCount;
}

void Player::becomeReady(double duration) {
    _duration = duration;
    setStatus(Status::ReadyToPlay);
}

void Player::fail() { setStatus(Status::Failed); }

void Player::reachEnd() {
    _currentTime = _duration;
    _rate = 0.0;
    if (_endObserver) {
        // Called through a copy, as the observer may clear or replace itself while it runs.
        std::function<void()> observer = _endObserver;
        observer();
    }
}

void Player::setStatus(Status status) {
    _status = status;
    if (_statusObserver) {
        std::function<void()> observer = _statusObserver;
        observer();
    }
}

} // namespace shim
