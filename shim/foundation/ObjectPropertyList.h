#pragma once

#include "shim/foundation/PropertyList.h"
#include "shim/objc/Object.h"

namespace shim {

// Property-list values as platform objects and back: dictionaries, arrays, strings, numbers and
// booleans. Data and dates have no object form here and are left out.

// Nil for an empty node or one nested deeper than the depth limit.
objc::Id objectFromPropertyList(PropertyListNode node);
// An empty PropertyList when the object (or anything inside it) has no property-list form.
PropertyList propertyListFromObject(const objc::Id& object);

} // namespace shim
