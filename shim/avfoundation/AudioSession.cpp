/*
 * Keeps the process's audio session as plain state and passes interruptions to observers in the
 * order they were added, since ids only grow and the map is sorted by them.
 */
#include "shim/avfoundation/AudioSession.h"

#include <vector>

namespace shim {

AudioSession& AudioSession::shared() {
    static AudioSession session;
    return session;
}

bool AudioSession::setCategory(Category category) {
    if (_categoryChangesFail) {
        return false;
    }
    _category = category;
    return true;
}

bool AudioSession::setActive(bool active) {
    _active = active;
    if (active) {
        // Counts each activating call, even when the session is already active.
        ++_activations;
    }
    return true;
}

AudioSession::ObserverId AudioSession::addInterruptionObserver(InterruptionObserver observer) {
    const ObserverId id = _nextObserver++;
    _observers.emplace(id, std::move(observer));
    return id;
}

void AudioSession::removeInterruptionObserver(ObserverId id) { _observers.erase(id); }

void AudioSession::interrupt(uint64_t type) {
    // Observers may add or remove observers while they run: call a snapshot.
    std::vector<InterruptionObserver> observers;
    for (auto& entry : _observers) {
        observers.push_back(entry.second);
    }
    // An observer removed during this round is still called; one added waits for the next
    // interruption.
    for (auto& observer : observers) {
        observer(type);
    }
}

} // namespace shim
