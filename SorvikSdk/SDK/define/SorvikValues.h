#pragma once

// The channel SDK's dictionaries are platform objects: replies decoded from JSON, request
// members, notification user info. These helpers read and build them.

#include "shim/objc/Dictionary.h"
#include "shim/objc/Object.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace sorvik {

using Dict = std::shared_ptr<const shim::objc::Dictionary>;
using Members = std::map<std::string, shim::objc::Id>;

// The member `key` of a dictionary; nil when the object is not a dictionary or lacks it.
shim::objc::Id member(const shim::objc::Id& object, const std::string& key);
// The value of an integer: a number without fraction (not a boolean), or a text of ASCII digits
// with an optional leading '-' and nothing else (no
// leading zero). Nothing for anything else.
std::optional<long long> integerOf(const shim::objc::Id& object);
// integerOf, 0 when the object is not an integer.
long long integerValue(const shim::objc::Id& object);
// The integer value of a dictionary member.
long long integerMember(const shim::objc::Id& object, const std::string& key);
// The "%@" text of an object, "(null)" for nil.
std::string describe(const shim::objc::Id& object);
// A text member: the member's text when it is a string, nothing otherwise.
std::optional<std::string> textMember(const shim::objc::Id& object, const std::string& key);

shim::objc::Id text(const char* value);
shim::objc::Id text(const std::string& value);
shim::objc::Id text(const std::optional<std::string>& value);
// A dictionary of the members whose value is not nil.
Dict makeDict(const Members& members);
// A copy of `dict` without the member `key` (for log lines that must not show it).
shim::objc::Id withoutMember(const shim::objc::Id& dict, const std::string& key);

} // namespace sorvik
