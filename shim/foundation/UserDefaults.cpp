/*
 * Keeps values by key in memory, filled from a property-list file on construction and written back
 * only by synchronize(). The standard store is built on first use under its own mutex, apart from
 * the one that guards each store's values.
 */
#include "shim/foundation/UserDefaults.h"

#include "shim/foundation/DocumentsDirectory.h"
#include "shim/foundation/ObjectPropertyList.h"
#include "shim/objc/Dictionary.h"

#include <memory>

namespace shim {

namespace {

std::unique_ptr<UserDefaults>& standardStore() {
    static std::unique_ptr<UserDefaults> store;
    return store;
}

std::mutex s_standardMutex;

} // namespace

UserDefaults& UserDefaults::standard() {
    std::lock_guard<std::mutex> lock(s_standardMutex);
    auto& store = standardStore();
    if (!store) {
        store = std::make_unique<UserDefaults>(documentsDirectory() + "/UserDefaults.plist");
    }
    return *store;
}

void UserDefaults::resetStandard() {
    // Changes not yet synchronized are lost, and a reference got earlier from standard() must not
    // be used afterwards.
    std::lock_guard<std::mutex> lock(s_standardMutex);
    standardStore().reset();
}

UserDefaults::UserDefaults(std::string path) : _path(std::move(path)) { load(); }

void UserDefaults::load() {
    PropertyList list = PropertyList::fromFile(_path);
    // A list that reads as empty leaves the store empty, as does a root other than a dictionary.
    if (list.isEmpty()) {
        return;
    }
    objc::Id root = objectFromPropertyList(list.root());
    if (root != nullptr && root->isKindOf(objc::Object::Kind::Dictionary)) {
        _values = static_cast<const objc::Dictionary&>(*root).entries();
    }
}

objc::Id UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(_mutex);
    auto found = _values.find(key);
    return found == _values.end() ? nullptr : found->second;
}

void UserDefaults::setObject(const objc::Id& object, const std::string& key) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (object == nullptr) {
        _values.erase(key);
    } else {
        _values[key] = object;
    }
}

bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> lock(_mutex);
    // The dictionary takes a copy of the values; the lock is held until the write ends.
    PropertyList list = propertyListFromObject(std::make_shared<const objc::Dictionary>(_values));
    return !list.isEmpty() && list.writeToFile(_path);
}

} // namespace shim
