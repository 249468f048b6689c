/*
 * Takes its items at construction and exposes them only as const, so holders sharing one list
 * through Id see the same contents.
 */
#pragma once

// Immutable ordered list of objects.

#include "shim/objc/Object.h"

#include <vector>

namespace shim::objc {

class Array : public Object {
public:
    explicit Array(std::vector<Id> items) : _items(std::move(items)) {}
    Kind kind() const override { return Kind::Array; }
    std::string description() const override;
    const std::vector<Id>& items() const { return _items; }

private:
    std::vector<Id> _items;
};

} // namespace shim::objc
