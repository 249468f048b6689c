#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace shim {

// The system keyboard's will-show and will-hide notifications. Tests raise them with the
// keyboard's height in points; a text input that resigns while the keyboard is up lowers it.
// Main thread only.
class Keyboard {
public:
    using ShowObserver = std::function<void(double height)>;
    using HideObserver = std::function<void()>;
    // 0 never names an observer.
    using ObserverId = uint64_t;

    static Keyboard& shared();

    ObserverId addObservers(ShowObserver willShow, HideObserver willHide);
    void removeObservers(ObserverId id);
    size_t observerCount() const { return _observers.size(); }

    bool isVisible() const { return _visible; }
    // Tells the observers registered now; an observer may remove itself or others meanwhile.
    void show(double height);
    void hide();

private:
    struct Observers {
        ShowObserver willShow;
        HideObserver willHide;
    };
    std::map<ObserverId, Observers> _observers;
    ObserverId _nextId = 1;
    bool _visible = false;
};

} // namespace shim
