#pragma once

#include "shim/objc/Object.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The form client of the maker's server: "application/x-www-form-urlencoded" bodies, keys in
// ascending order, keys and values percent-encoded; absent values are not sent. Only replies
// with status 200-299 that parse as JSON (and, for the JSON reader, carry a JSON-like content
// type) reach the success handler; every other outcome is logged and ends the flow.
class QVHTTPClient {
public:
    enum class Reader { Raw, JSON };
    using Form = std::vector<std::pair<std::string, std::optional<std::string>>>;
    using Success = std::function<void(const shim::objc::Id& reply)>;
    // Hears why a reply was not handed on (the flows leave it unset: they only log).
    using Failure = std::function<void(const std::string& why)>;

    static void POST(const std::string& path, const Form& form, Reader reader, Success success,
                     Failure failure = nullptr);
    static std::string formBody(const Form& form);
    static std::string percentEncode(const std::string& text);
};
