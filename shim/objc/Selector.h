#pragma once

// A method name as the object runtime sees it, colons included ("uploadUserData:withContent:").

#include <algorithm>
#include <optional>
#include <string>

namespace shim::objc {

struct Selector {
    std::string name;

    // One parameter per colon.
    size_t parameterCount() const { return static_cast<size_t>(std::count(name.begin(), name.end(), ':')); }
    bool operator<(const Selector& other) const { return name < other.name; }
};

// None for an empty name, which selects nothing.
inline std::optional<Selector> selectorFromString(const std::string& name) {
    if (name.empty()) {
        return std::nullopt;
    }
    return Selector{name};
}

} // namespace shim::objc
