#include "shim/uikit/Application.h"

#include <vector>

namespace shim {

uint64_t ApplicationDelegate::supportedInterfaceOrientations() { return kInterfaceOrientationMaskAll; }

Application& Application::shared() {
    static Application application;
    return application;
}

Application::ObserverId Application::addObserver(Notification name, Observer observer) {
    const ObserverId id = _nextObserver++;
    _observers.emplace(id, std::make_pair(name, std::move(observer)));
    return id;
}

void Application::removeObserver(ObserverId id) { _observers.erase(id); }

void Application::becomeActive() {
    if (_active) {
        return;
    }
    _active = true;
    if (_delegate) {
        _delegate->applicationDidBecomeActive();
    }
    post(Notification::DidBecomeActive);
}

void Application::resignActive() {
    if (!_active) {
        return;
    }
    _active = false;
    if (_delegate) {
        _delegate->applicationWillResignActive();
    }
    post(Notification::WillResignActive);
}

void Application::receiveMemoryWarning() {
    if (_delegate) {
        _delegate->applicationDidReceiveMemoryWarning();
    }
}

void Application::enterBackground() {
    if (_inBackground) {
        return;
    }
    resignActive();
    _inBackground = true;
    if (_delegate) {
        _delegate->applicationDidEnterBackground();
    }
}

void Application::enterForeground() {
    if (!_inBackground) {
        return;
    }
    _inBackground = false;
    if (_delegate) {
        _delegate->applicationWillEnterForeground();
    }
}

bool Application::openURL(const std::string& url) { return _delegate != nullptr && _delegate->openURL(url); }

uint64_t Application::supportedInterfaceOrientations() const {
    return _delegate ? _delegate->supportedInterfaceOrientations() : kInterfaceOrientationMaskAll;
}

void Application::changeOrientation(DeviceOrientation orientation) {
    _orientation = orientation;
    post(Notification::DidChangeStatusBarOrientation);
}

void Application::terminate() {
    if (_delegate) {
        _delegate->applicationWillTerminate();
    }
}

void Application::post(Notification name) {
    // Observers may add or remove observers while they run: call a snapshot.
    std::vector<Observer> toCall;
    for (const auto& entry : _observers) {
        if (entry.second.first == name) {
            toCall.push_back(entry.second.second);
        }
    }
    for (const auto& observer : toCall) {
        observer();
    }
}

} // namespace shim
