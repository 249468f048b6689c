/*
 * Reads and builds the platform dictionaries that carry requests, replies and settings. The
 * readers check an object's kind before casting it and answer nil, nothing or 0 for a mismatch, so
 * lookups can be chained without checks in between. The builders work on the same terms: text
 * turns an unset optional into nil, and makeDict leaves nil members out, so an unset property
 * never reaches the dictionary.
 */
#include "SorvikSdk/SDK/define/SorvikValues.h"

#include "shim/objc/Number.h"
#include "shim/objc/String.h"

#include <climits>
#include <cstring>

namespace sorvik {

using shim::objc::Id;
using shim::objc::Object;

namespace {

// Only ASCII digits with an optional leading '-': no blanks, no '+', no leading zero, nothing after.
std::optional<long long> decimalInteger(const std::string& text) {
    // A lone "-" is not skipped as a sign, so the digit check below refuses it.
    size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
    if (i == text.size() || (text[i] == '0' && text.size() > i + 1)) {
        return std::nullopt;
    }
    long long value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        // Tests for overflow before multiplying. With 922337203685477580 read so far, a final 7
        // still fits and an 8 is refused. The sign is applied at the end, so the lowest long long,
        // whose magnitude is one larger, is refused too.
        if (c < '0' || c > '9' || value > (LLONG_MAX - (c - '0')) / 10) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return text[0] == '-' ? -value : value;
}

// A number read from JSON as an integer; true/false and numbers written with a fraction are not.
bool isIntegerEncoding(const char* type) { return type[0] != '\0' && std::strchr("cislqCISLQ", type[0]) != nullptr; }

} // namespace

Id member(const Id& object, const std::string& key) {
    if (object == nullptr || !object->isKindOf(Object::Kind::Dictionary)) {
        return nullptr;
    }
    const auto& entries = static_cast<const shim::objc::Dictionary&>(*object).entries();
    auto found = entries.find(key);
    return found == entries.end() ? nullptr : found->second;
}

std::optional<long long> integerOf(const Id& object) {
    if (object == nullptr) {
        return std::nullopt;
    }
    if (object->isKindOf(Object::Kind::String)) {
        return decimalInteger(static_cast<const shim::objc::String&>(*object).text());
    }
    if (object->isKindOf(Object::Kind::Number)) {
        const auto& number = static_cast<const shim::objc::Number&>(*object);
        double value = number.doubleValue();
        // LLONG_MAX rounds up to 2^63 as a double, so the upper comparison must be strict: casting
        // 2^63 itself would be undefined. NaN fails both comparisons.
        bool inRange = value > static_cast<double>(LLONG_MIN) && value < static_cast<double>(LLONG_MAX);
        if (!isIntegerEncoding(number.objCType()) || !inRange) {
            return std::nullopt;
        }
        return static_cast<long long>(value);
    }
    return std::nullopt;
}

// A missing member, a malformed text and a real 0 all give 0; use integerOf where the difference
// matters.
long long integerValue(const Id& object) { return integerOf(object).value_or(0); }

long long integerMember(const Id& object, const std::string& key) { return integerValue(member(object, key)); }

std::string describe(const Id& object) { return shim::objc::describe(object); }

std::optional<std::string> textMember(const Id& object, const std::string& key) {
    Id value = member(object, key);
    // Numbers are not converted here, unlike in describe: a setting written as a number gives
    // nothing.
    if (value == nullptr || !value->isKindOf(Object::Kind::String)) {
        return std::nullopt;
    }
    return static_cast<const shim::objc::String&>(*value).text();
}

// Keeps calls with a literal unambiguous, since it would convert equally well to a string or an
// optional.
Id text(const char* value) { return std::make_shared<const shim::objc::String>(value); }

Id text(const std::string& value) { return std::make_shared<const shim::objc::String>(value); }

Id text(const std::optional<std::string>& value) { return value ? text(*value) : nullptr; }

Dict makeDict(const Members& members) {
    Members present;
    for (const auto& [key, value] : members) {
        if (value != nullptr) {
            present.emplace(key, value);
        }
    }
    return std::make_shared<const shim::objc::Dictionary>(std::move(present));
}

Id withoutMember(const Id& dict, const std::string& key) {
    if (dict == nullptr || !dict->isKindOf(Object::Kind::Dictionary)) {
        return dict;
    }
    // Works on a copy of the entries, so the caller's dictionary keeps the member; erasing an
    // absent key changes nothing.
    Members entries = static_cast<const shim::objc::Dictionary&>(*dict).entries();
    entries.erase(key);
    return makeDict(entries);
}

} // namespace sorvik
