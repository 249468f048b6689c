#pragma once

#include "shim/objc/Dictionary.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace shim {

// The process's default notification centre: named notifications with a user-info dictionary,
// delivered synchronously to the observers registered when the post begins. Main thread only.
class NotificationCenter {
public:
    struct Notification {
        std::string name;
        objc::Id object;
        std::shared_ptr<const objc::Dictionary> userInfo;
    };
    using Observer = std::function<void(const Notification&)>;
    // 0 never names an observer.
    using ObserverId = uint64_t;

    static NotificationCenter& defaultCenter();

    // An empty name observes every notification.
    ObserverId addObserver(const std::string& name, Observer observer);
    void removeObserver(ObserverId id);
    size_t observerCount() const { return _observers.size(); }

    // An observer may remove itself or others meanwhile; removed ones are not called.
    void post(const Notification& notification);

private:
    std::map<ObserverId, std::pair<std::string, Observer>> _observers;
    ObserverId _nextId = 1;
};

} // namespace shim
