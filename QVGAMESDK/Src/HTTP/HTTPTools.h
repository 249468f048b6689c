#pragma once

#include "shim/objc/Object.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The signed form of the maker's server: fields in ascending key order, values base64 (except
// "appType"), empty values left out, then "sign=" and the MD5 of the field text and the signing
// key ("QVSignKey"). Replies count as success only when "code" is the text "1".
class HTTPTools {
public:
    using Form = std::vector<std::pair<std::string, std::string>>;
    using Success = std::function<void(const shim::objc::Id& reply)>;
    // Gets the reply (nil when it is not JSON, or when nothing came back).
    using Failure = std::function<void(const shim::objc::Id& replyOrNothing)>;

    // Posts the signed form; without a signing key logs one line and fails without a request.
    static void getdata(const std::string& url, const Form& param, Success success, Failure failure);
    // The body: field text + "sign=" + signature; nothing without a signing key.
    static std::optional<std::string> buildPostParams(const Form& param, const std::string& key);
    static std::string sortByKey(const Form& param);
    static std::string get32MD5Sign(const std::string& fieldText, const std::string& key);
    static void post(const std::string& url, const std::string& body, Success success, Failure failure);
};
