#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace shim {

// A read-only view of one object inside a PropertyList; valid while that list lives.
class PropertyListNode {
public:
    enum class Kind { None, Dictionary, Array, String, Boolean, Integer, Real, Data, Date, Other };

    Kind kind() const;
    std::string stringValue() const;
    bool boolValue() const;
    // Two's complement of the stored 64 bits.
    int64_t integerValue() const;
    double realValue() const;

    // Dictionary entries in file order; an entry whose key is not a string is skipped.
    void forEachEntry(const std::function<void(const std::string&, PropertyListNode)>& visit) const;
    // Array elements in order.
    void forEachElement(const std::function<void(PropertyListNode)>& visit) const;

private:
    friend class PropertyList;
    explicit PropertyListNode(void* node) : _node(node) {}

    void* _node;
};

} // namespace shim
