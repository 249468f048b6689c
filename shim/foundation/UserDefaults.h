#pragma once

#include "shim/objc/Object.h"

#include <map>
#include <mutex>
#include <string>

namespace shim {

// A user-defaults store: values by key, kept in a property-list file in the writable area and
// written atomically on synchronize. Safe from any thread.
class UserDefaults {
public:
    // The standard store: "UserDefaults.plist" in the Documents directory, read on first use.
    static UserDefaults& standard();
    // Tests: forgets the standard store's values, so the next use reads the file again.
    static void resetStandard();

    explicit UserDefaults(std::string path);

    objc::Id objectForKey(const std::string& key) const;
    // Nil removes the key.
    void setObject(const objc::Id& object, const std::string& key);
    // False when the file could not be written.
    bool synchronize();

private:
    void load();

    mutable std::mutex _mutex;
    std::string _path;
    std::map<std::string, objc::Id> _values;
};

} // namespace shim
