/*
 * Holds entries sorted by key and fixed at construction; the reference from entries() lasts only
 * as long as the dictionary, so copy the map to keep it.
 */
#pragma once

// Immutable map from text keys to objects.

#include "shim/objc/Object.h"

#include <map>
#include <string>

namespace shim::objc {

class Dictionary : public Object {
public:
    explicit Dictionary(std::map<std::string, Id> entries) : _entries(std::move(entries)) {}
    Kind kind() const override { return Kind::Dictionary; }
    std::string description() const override;
    const std::map<std::string, Id>& entries() const { return _entries; }

private:
    std::map<std::string, Id> _entries;
};

} // namespace shim::objc
