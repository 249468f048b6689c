#include "SorvikSdk/SDK/define/SorvikValues.h"

#include "shim/objc/Number.h"
#include "shim/objc/String.h"

#include <cctype>
#include <climits>

namespace sorvik {

using shim::objc::Id;
using shim::objc::Object;

namespace {

long long leadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        if (value > (LLONG_MAX - 9) / 10) {
            return negative ? LLONG_MIN : LLONG_MAX;
        }
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

} // namespace

Id member(const Id& object, const std::string& key) {
    if (object == nullptr || !object->isKindOf(Object::Kind::Dictionary)) {
        return nullptr;
    }
    const auto& entries = static_cast<const shim::objc::Dictionary&>(*object).entries();
    auto found = entries.find(key);
    return found == entries.end() ? nullptr : found->second;
}

long long integerValue(const Id& object) {
    if (object == nullptr) {
        return 0;
    }
    if (object->isKindOf(Object::Kind::String)) {
        return leadingInteger(static_cast<const shim::objc::String&>(*object).text());
    }
    if (object->isKindOf(Object::Kind::Number)) {
        double value = static_cast<const shim::objc::Number&>(*object).doubleValue();
        if (!(value > static_cast<double>(LLONG_MIN) && value < static_cast<double>(LLONG_MAX))) {
            return 0;
        }
        return static_cast<long long>(value);
    }
    return 0;
}

long long integerMember(const Id& object, const std::string& key) { return integerValue(member(object, key)); }

std::string describe(const Id& object) { return shim::objc::describe(object); }

std::optional<std::string> textMember(const Id& object, const std::string& key) {
    Id value = member(object, key);
    if (value == nullptr || !value->isKindOf(Object::Kind::String)) {
        return std::nullopt;
    }
    return static_cast<const shim::objc::String&>(*value).text();
}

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
    Members entries = static_cast<const shim::objc::Dictionary&>(*dict).entries();
    entries.erase(key);
    return makeDict(entries);
}

} // namespace sorvik
