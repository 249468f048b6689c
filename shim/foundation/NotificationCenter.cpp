/*
 * Keeps observers in a map ordered by id and delivers each post synchronously, in order of
 * registration. A post first collects the matching ids, then looks each one up again before
 * calling it, so observers may change the map during delivery.
 */
#include "shim/foundation/NotificationCenter.h"

#include "shim/foundation/NeverDestroyed.h"

#include <vector>

namespace shim {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Views and SDK objects that go at exit still remove their observers here.
    static NeverDestroyed<NotificationCenter> center;
    return center.get();
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const std::string& name, Observer observer) {
    ObserverId id = _nextId++;
    _observers.emplace(id, std::make_pair(name, std::move(observer)));
    return id;
}

void NotificationCenter::removeObserver(ObserverId id) { _observers.erase(id); }

void NotificationCenter::post(const Notification& notification) {
    std::vector<ObserverId> ids;
    for (const auto& [id, entry] : _observers) {
        if (entry.first.empty() || entry.first == notification.name) {
            ids.push_back(id);
        }
    }
    for (ObserverId id : ids) {
        auto found = _observers.find(id);
        if (found != _observers.end()) {
            // Called through a copy, because an observer that removes itself destroys the stored
            // function while it is still running.
            Observer observer = found->second.second;
            observer(notification);
        }
    }
}

} // namespace shim
