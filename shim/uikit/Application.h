#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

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
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground() {}
    // True when the application takes the URL it was opened with.
    virtual bool openURL(const std::string& url) {
        (void)url;
        return false;
    }
    // The interface orientations the application allows (a mask of InterfaceOrientationMask).
    virtual uint64_t supportedInterfaceOrientations();
};

// Interface orientations as masks: the screen's content turns only to those the application and
// its root view controller both allow.
enum InterfaceOrientationMask : uint64_t {
    kInterfaceOrientationMaskPortrait = 2,
    kInterfaceOrientationMaskPortraitUpsideDown = 4,
    kInterfaceOrientationMaskLandscapeRight = 8,
    kInterfaceOrientationMaskLandscapeLeft = 16,
    kInterfaceOrientationMaskAll = 30,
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
    bool isInBackground() const { return _inBackground; }
    DeviceOrientation deviceOrientation() const { return _orientation; }

    // Raising the platform's events. Switching to the state already held does nothing.
    void becomeActive();
    void resignActive();
    void receiveMemoryWarning();
    // Leaving the screen resigns activity first; returning does not make the application active
    // again (that comes with becomeActive).
    void enterBackground();
    void enterForeground();
    // The system opens the application through `url`: the delegate's answer, false without one.
    bool openURL(const std::string& url);
    // What the delegate allows, all four without a delegate.
    uint64_t supportedInterfaceOrientations() const;
    // The status bar follows the device: observers hear of every change request.
    void changeOrientation(DeviceOrientation orientation);
    void terminate();

private:
    void post(Notification name);

    ApplicationDelegate* _delegate = nullptr;
    bool _active = false;
    bool _inBackground = false;
    DeviceOrientation _orientation = DeviceOrientation::Portrait;
    std::map<ObserverId, std::pair<Notification, Observer>> _observers;
    ObserverId _nextObserver = 1;
};

} // namespace shim
