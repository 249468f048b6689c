/*
 * Stores strings by key in a property-list file of its own, through a UserDefaults store opened on
 * first use. Setting or removing a string writes the file before returning, and the result tells
 * whether that worked.
 */
#include "shim/security/Keychain.h"

#include "shim/foundation/DocumentsDirectory.h"
#include "shim/foundation/UserDefaults.h"
#include "shim/objc/String.h"

#include <memory>
#include <mutex>

namespace shim {

namespace {

std::mutex s_mutex;

// Call with s_mutex held, since the pointer is created here and cleared by reset().
std::unique_ptr<UserDefaults>& store() {
    static std::unique_ptr<UserDefaults> items;
    if (!items) {
        items = std::make_unique<UserDefaults>(documentsDirectory() + "/Keychain.plist");
    }
    return items;
}

} // namespace

std::optional<std::string> Keychain::stringForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(s_mutex);
    objc::Id value = store()->objectForKey(key);
    // A value of another kind counts as absent, which also makes the cast below valid.
    if (value == nullptr || !value->isKindOf(objc::Object::Kind::String)) {
        return std::nullopt;
    }
    return static_cast<const objc::String&>(*value).text();
}

bool Keychain::setString(const std::string& value, const std::string& key) {
    std::lock_guard<std::mutex> lock(s_mutex);
    store()->setObject(std::make_shared<const objc::String>(value), key);
    return store()->synchronize();
}

bool Keychain::remove(const std::string& key) {
    std::lock_guard<std::mutex> lock(s_mutex);
    store()->setObject(nullptr, key);
    return store()->synchronize();
}

void Keychain::reset() {
    std::lock_guard<std::mutex> lock(s_mutex);
    store().reset();
}

} // namespace shim
