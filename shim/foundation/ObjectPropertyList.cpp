/*
 * Converts between property-list nodes and platform objects by walking either tree recursively,
 * down to a fixed depth. The two directions treat a child without a counterpart differently:
 * reading leaves it out and keeps the rest, while writing gives up on the whole tree, so that
 * stored data is never silently incomplete.
 */
#include "shim/foundation/ObjectPropertyList.h"

#include "shim/objc/Array.h"
#include "shim/objc/Dictionary.h"
#include "shim/objc/Number.h"
#include "shim/objc/String.h"

#include <cmath>
#include <map>
#include <vector>

namespace shim {

namespace {

// Deeper trees come only from hostile files; nothing the SDKs store nests beyond a few levels.
constexpr int kMaxDepth = 64;

// Null means that the node has no object form or lies too deep. The root is at depth 0, so a node
// at depth 64 is still converted and one at depth 65 is not.
objc::Id fromNode(PropertyListNode node, int depth) {
    if (depth > kMaxDepth) {
        return nullptr;
    }
    switch (node.kind()) {
    case PropertyListNode::Kind::Dictionary: {
        std::map<std::string, objc::Id> entries;
        node.forEachEntry([&](const std::string& key, PropertyListNode child) {
            // A null child is skipped, so a dictionary with a string and a date yields just the
            // string. In an array the later items move up, and indexes may differ from those in
            // the list.
            if (objc::Id value = fromNode(child, depth + 1)) {
                entries[key] = value;
            }
        });
        return std::make_shared<const objc::Dictionary>(std::move(entries));
    }
    case PropertyListNode::Kind::Array: {
        std::vector<objc::Id> items;
        node.forEachElement([&](PropertyListNode child) {
            if (objc::Id value = fromNode(child, depth + 1)) {
                items.push_back(value);
            }
        });
        return std::make_shared<const objc::Array>(std::move(items));
    }
    case PropertyListNode::Kind::String:
        return std::make_shared<const objc::String>(node.stringValue());
    case PropertyListNode::Kind::Boolean:
        return objc::Number::of(node.boolValue());
    case PropertyListNode::Kind::Integer:
        return objc::Number::of(node.integerValue());
    case PropertyListNode::Kind::Real:
        return objc::Number::of(node.realValue());
    default:
        return nullptr;
    }
}

PropertyList fromNumber(const objc::Number& number) {
    std::string type = number.objCType();
    double value = number.doubleValue();
    if (type == "B") {
        return PropertyList::boolean(number.boolValue());
    }
    // The type code is asked as well as the value, so a double 2.0 stays a real and does not come
    // back as the integer 2.
    if (type == "f" || type == "d" || std::floor(value) != value) {
        return PropertyList::real(value);
    }
    return PropertyList::integer(static_cast<int64_t>(value));
}

// An empty PropertyList is the failure value at each level. A container that is merely without
// entries is not empty in that sense, since it owns a node.
PropertyList fromObject(const objc::Id& object, int depth) {
    if (object == nullptr || depth > kMaxDepth) {
        return PropertyList();
    }
    switch (object->kind()) {
    case objc::Object::Kind::String:
        return PropertyList::string(static_cast<const objc::String&>(*object).text());
    case objc::Object::Kind::Number:
        return fromNumber(static_cast<const objc::Number&>(*object));
    case objc::Object::Kind::Dictionary: {
        PropertyList dictionary = PropertyList::dictionary();
        for (const auto& [key, value] : static_cast<const objc::Dictionary&>(*object).entries()) {
            PropertyList child = fromObject(value, depth + 1);
            // Stops before setValue sees the child: it would drop the entry and only mark the
            // dictionary as unwritable, whereas the caller expects an empty result.
            if (child.isEmpty()) {
                return PropertyList();
            }
            dictionary.setValue(key, std::move(child));
        }
        return dictionary;
    }
    case objc::Object::Kind::Array: {
        PropertyList array = PropertyList::array();
        for (const objc::Id& item : static_cast<const objc::Array&>(*object).items()) {
            PropertyList child = fromObject(item, depth + 1);
            if (child.isEmpty()) {
                return PropertyList();
            }
            array.append(std::move(child));
        }
        return array;
    }
    default:
        return PropertyList();
    }
}

} // namespace

objc::Id objectFromPropertyList(PropertyListNode node) { return fromNode(node, 0); }

PropertyList propertyListFromObject(const objc::Id& object) { return fromObject(object, 0); }

} // namespace shim
