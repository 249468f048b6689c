#include "shim/uikit/Keyboard.h"

#include <vector>

namespace shim {

Keyboard& Keyboard::shared() {
    static Keyboard keyboard;
    return keyboard;
}

Keyboard::ObserverId Keyboard::addObservers(ShowObserver willShow, HideObserver willHide) {
    const ObserverId id = _nextId++;
    _observers[id] = {std::move(willShow), std::move(willHide)};
    return id;
}

void Keyboard::removeObservers(ObserverId id) { _observers.erase(id); }

void Keyboard::show(double height) {
    _visible = true;
    std::vector<ObserverId> ids;
    for (const auto& entry : _observers) {
        ids.push_back(entry.first);
    }
    for (ObserverId id : ids) {
        auto it = _observers.find(id);
        if (it != _observers.end() && it->second.willShow) {
            ShowObserver observer = it->second.willShow;
            observer(height);
        }
    }
}

void Keyboard::hide() {
    _visible = false;
    std::vector<ObserverId> ids;
    for (const auto& entry : _observers) {
        ids.push_back(entry.first);
    }
    for (ObserverId id : ids) {
        auto it = _observers.find(id);
        if (it != _observers.end() && it->second.willHide) {
            HideObserver observer = it->second.willHide;
            observer();
        }
    }
}

} // namespace shim
