#pragma once

#include <optional>
#include <string>

namespace shim {

// The keychain's generic-password items, by name. NOT ENCRYPTED: the items are kept in a
// property-list file ("Keychain.plist") in the Documents directory, like the user defaults.
// Safe from any thread.
class Keychain {
public:
    static std::optional<std::string> stringForKey(const std::string& key);
    static bool setString(const std::string& value, const std::string& key);
    static bool remove(const std::string& key);
    // Tests: forgets what was read, so the next use reads the file again.
    static void reset();
};

} // namespace shim
