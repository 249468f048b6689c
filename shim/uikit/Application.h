#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace shim {

// What the host's application controller hears from the platform, in the order the platform
// tells it. The host and tests raise these events through Application.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationWillResignActive() = 0;
    virtual void applicationDidBecomeActive() = 0;
    virtual void applicationDidReceiveMemoryWarning() = 0;
    virtual void applicationWillTerminate() = 0;
};

// Device orientations as the platform numbers them.
enum class DeviceOrientation : int {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6,
};

// The application object: its activity state, the device orientation, and the notifications
// that engine parts observe. The delegate hears each event before the observers. Main thread only.
class Application {
public:
    enum class Notification { DidBecomeActive, WillResignActive, DidChangeStatusBarOrientation };
    using Observer = std::function<void()>;
    using ObserverId = uint64_t;

    // The process-wide object; exists from the first call on.
    static Application& shared();

    void setDelegate(ApplicationDelegate* delegate) { _delegate = delegate; }

    // 0 never names an observer.
    ObserverId addObserver(Notification name, Observer observer);
    void removeObserver(ObserverId id);

    bool isActive() const { return _active; }
    DeviceOrientation deviceOrientation() const { return _orientation; }

    // Raising the platform's events. Switching to the state already held does nothing.
    void becomeActive();
    void resignActive();
    void receiveMemoryWarning();
    // The status bar follows the device: observers hear of every change request.
    void changeOrientation(DeviceOrientation orientation);
    void terminate();

private:
    void post(Notification name);

    ApplicationDelegate* _delegate = nullptr;
    bool _active = false;
    DeviceOrientation _orientation = DeviceOrientation::Portrait;
    std::map<ObserverId, std::pair<Notification, Observer>> _observers;
    ObserverId _nextObserver = 1;
};

} // namespace shim
