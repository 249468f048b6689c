#pragma once

#include "shim/foundation/PropertyListNode.h"

#include <cstdint>
#include <string>

namespace shim {

// An owned property-list tree (dictionaries, arrays, strings, numbers, booleans, data, dates),
// read from XML or binary form and written in XML form. An empty PropertyList stands for an
// object that is not a property-list type; a tree that was given one cannot be written.
class PropertyList {
public:
    PropertyList() = default;
    PropertyList(PropertyList&& other) noexcept;
    PropertyList& operator=(PropertyList&& other) noexcept;
    PropertyList(const PropertyList&) = delete;
    PropertyList& operator=(const PropertyList&) = delete;
    ~PropertyList();

    static PropertyList dictionary();
    static PropertyList array();
    // Text that is not valid UTF-8 gives an empty PropertyList.
    static PropertyList string(const std::string& utf8);
    static PropertyList boolean(bool value);
    static PropertyList integer(int64_t value);
    static PropertyList unsignedInteger(uint64_t value);
    static PropertyList real(double value);

    // XML or binary; empty when the bytes are not a property list. Lists the library cannot read
    // safely (nested too deep, see PropertyListScan) are refused before it parses them, and
    // `refusal`, when given, says why.
    static PropertyList fromData(const void* bytes, uint32_t size, std::string* refusal = nullptr);
    static PropertyList fromFile(const std::string& path, std::string* refusal = nullptr);

    bool isEmpty() const { return _node == nullptr; }
    PropertyListNode root() const { return PropertyListNode(_node); }

    // Dictionaries and arrays take the child over.
    void setValue(const std::string& key, PropertyList child);
    void append(PropertyList child);

    // Writes the XML form to a temporary file beside path and renames it over path. False when
    // the tree cannot be written (a string or key holding a character XML cannot hold, a value
    // with no property-list form), path exists and is not a regular file, or any step fails; path
    // is then left as it was and `error`, when given, says why.
    bool writeToFile(const std::string& path, std::string* error = nullptr) const;

private:
    explicit PropertyList(void* node) : _node(node) {}
    bool adopt(PropertyList& child);

    void* _node = nullptr;
    bool _writable = true;
};

} // namespace shim
