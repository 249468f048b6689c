#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace shim {

// The application's audio session: its category, whether it is active, and the interruptions
// (a call, an alarm) that the platform raises; here the host and tests raise them. Main thread only.
class AudioSession {
public:
    enum class Category { SoloAmbient, Ambient, Playback };
    // Interruption types as the platform numbers them; observers may receive other values.
    static const uint64_t InterruptionTypeEnded = 0;
    static const uint64_t InterruptionTypeBegan = 1;

    using InterruptionObserver = std::function<void(uint64_t type)>;
    using ObserverId = uint64_t;

    // The process-wide session; exists from the first call on.
    static AudioSession& shared();

    // False, keeping the category, while category changes are made to fail.
    bool setCategory(Category category);
    Category category() const { return _category; }
    bool setActive(bool active);
    bool isActive() const { return _active; }
    int activationCount() const { return _activations; }

    // 0 never names an observer.
    ObserverId addInterruptionObserver(InterruptionObserver observer);
    void removeInterruptionObserver(ObserverId id);

    // Raising the platform's events.
    void interrupt(uint64_t type);
    void setCategoryChangesFail(bool fail) { _categoryChangesFail = fail; }

private:
    Category _category = Category::SoloAmbient;
    bool _active = false;
    bool _categoryChangesFail = false;
    int _activations = 0;
    std::map<ObserverId, InterruptionObserver> _observers;
    ObserverId _nextObserver = 1;
};

} // namespace shim
