/*
 * Gives typed, read-only access to a libplist node that it does not own. Each accessor checks the
 * node's kind first and answers a mismatch or a null node with an empty string, false, zero or no
 * visits, so callers need not test beforehand. Nothing here frees a node, so a view must not
 * outlive the tree it points into.
 */
#include "shim/foundation/PropertyListNode.h"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

namespace shim {

namespace {

// The library hands out iterators and key copies as plain heap memory, so free releases them.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

} // namespace

PropertyListNode::Kind PropertyListNode::kind() const {
    if (_node == nullptr) {
        return Kind::None;
    }
    switch (plist_get_node_type(_node)) {
    case PLIST_DICT:
        return Kind::Dictionary;
    case PLIST_ARRAY:
        return Kind::Array;
    case PLIST_STRING:
        return Kind::String;
    case PLIST_BOOLEAN:
        return Kind::Boolean;
    case PLIST_UINT:
        return Kind::Integer;
    case PLIST_REAL:
        return Kind::Real;
    case PLIST_DATA:
        return Kind::Data;
    case PLIST_DATE:
        return Kind::Date;
    // Reached by node types without a case above, such as PLIST_UID.
    default:
        return Kind::Other;
    }
}

std::string PropertyListNode::stringValue() const {
    uint64_t length = 0;
    // The pointer leads into the node itself and is not freed; the text is copied out with its
    // stated length.
    const char* text = kind() == Kind::String ? plist_get_string_ptr(_node, &length) : nullptr;
    return text == nullptr ? std::string() : std::string(text, size_t(length));
}

bool PropertyListNode::boolValue() const {
    uint8_t value = 0;
    if (kind() == Kind::Boolean) {
        plist_get_bool_val(_node, &value);
    }
    return value != 0;
}

int64_t PropertyListNode::integerValue() const {
    uint64_t value = 0;
    if (kind() == Kind::Integer) {
        plist_get_uint_val(_node, &value);
    }
    return int64_t(value);
}

double PropertyListNode::realValue() const {
    double value = 0;
    if (kind() == Kind::Real) {
        plist_get_real_val(_node, &value);
    }
    return value;
}

void PropertyListNode::forEachEntry(
    const std::function<void(const std::string&, PropertyListNode)>& visit) const {
    if (kind() != Kind::Dictionary) {
        return;
    }
    plist_dict_iter rawIter = nullptr;
    plist_dict_new_iter(_node, &rawIter);
    // Owned here so that the iterator is released on return and also when visit throws.
    std::unique_ptr<void, FreeDeleter> iter(rawIter);
    while (true) {
        plist_t value = nullptr;
        // The key is fetched apart: a damaged binary list can hold a key that is not a string,
        // on which the library's own key reader aborts the process.
        plist_dict_next_item(_node, iter.get(), nullptr, &value);
        // A null value is how the iterator reports its end.
        if (value == nullptr) {
            return;
        }
        plist_t keyNode = plist_dict_item_get_key(value);
        if (keyNode == nullptr || plist_get_node_type(keyNode) != PLIST_KEY) {
            // The iterator has already moved on, so skipping a damaged entry cannot repeat it.
            continue;
        }
        char* rawKey = nullptr;
        plist_get_key_val(keyNode, &rawKey);
        std::unique_ptr<char, FreeDeleter> key(rawKey);
        // If the library gives no key text, the entry is still visited, under an empty key.
        visit(key ? std::string(key.get()) : std::string(), PropertyListNode(value));
    }
}

void PropertyListNode::forEachElement(const std::function<void(PropertyListNode)>& visit) const {
    if (kind() != Kind::Array) {
        return;
    }
    plist_array_iter rawIter = nullptr;
    plist_array_new_iter(_node, &rawIter);
    std::unique_ptr<void, FreeDeleter> iter(rawIter);
    while (true) {
        plist_t item = nullptr;
        plist_array_next_item(_node, iter.get(), &item);
        if (item == nullptr) {
            return;
        }
        // The item is only lent to the visitor; the array keeps owning it.
        visit(PropertyListNode(item));
    }
}

} // namespace shim
