#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace shim {

// A headless media player for one item. Nothing is decoded: tests raise the item's readiness,
// its failure and its end, and read back what the owner asked for (rate, seeks). Main thread only.
class Player {
public:
    enum class Status { Unknown = 0, ReadyToPlay = 1, Failed = 2 };

    // A remote URL or a local file path, as the owner made it.
    Player(std::string location, bool remote) : _location(std::move(location)), _remote(remote) {}

    const std::string& location() const { return _location; }
    bool isRemote() const { return _remote; }
    Status status() const { return _status; }

    double rate() const { return _rate; }
    void play() { _rate = 1.0; }
    void pause() { _rate = 0.0; }

    double currentTime() const { return _currentTime; }
    // The item's duration in seconds; 0 until the item is ready.
    double duration() const { return _duration; }
    // A seek to value / timescale seconds; the tolerances asked for are kept for tests.
    void seekTo(int64_t value, int32_t timescale, double toleranceBefore, double toleranceAfter);
    double lastSeekTolerance() const { return _lastSeekTolerance; }
    int seekCount() const { return _seekCount; }

    // One observer each; replacing or clearing (nullptr) is how the owner stops listening.
    void setStatusObserver(std::function<void()> observer) { _statusObserver = std::move(observer); }
    void setEndObserver(std::function<void()> observer) { _endObserver = std::move(observer); }
    bool hasObservers() const { return _statusObserver || _endObserver; }

    // Raised by tests.
    void becomeReady(double duration);
    void fail();
    // Playback reached the end of the item: the player stops there.
    void reachEnd();
    void advanceTo(double seconds) { _currentTime = seconds; }

private:
    void setStatus(Status status);

    std::string _location;
    bool _remote = false;
    Status _status = Status::Unknown;
    double _rate = 0.0;
    double _currentTime = 0.0;
    double _duration = 0.0;
    double _lastSeekTolerance = -1.0;
    int _seekCount = 0;
    std::function<void()> _statusObserver;
    std::function<void()> _endObserver;
};

} // namespace shim
