#pragma once

#include "shim/objc/Object.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The signed form of the maker's server: fields in ascending key order, values base64 (except
// "appType"), empty values left out, then "sign=" and the MD5 of the field text and the signing
// key ("QVSignKey"). Replies count as success only when "code" is the text "1". Main thread only.
class HTTPTools {
public:
    using Form = std::vector<std::pair<std::string, std::string>>;
    using Success = std::function<void(const shim::objc::Id& reply)>;
    // Gets the reply (nil when it is not JSON, or when nothing came back).
    using Failure = std::function<void(const shim::objc::Id& replyOrNothing)>;
    // Gets the page address: the URL, "?" and the signed text.
    using H5Success = std::function<void(const std::string& address)>;
    // The host whose reachability decides the "no network" notice before each signed request.
    static constexpr const char* kProbeHost = "www.example.com";
    static constexpr long kTimeoutSeconds = 15;

    // Posts the signed form; without a signing key logs one line and fails without a request.
    static void getdata(const std::string& url, const Form& param, Success success, Failure failure);
    // The body: field text + "sign=" + signature; nothing without a signing key.
    static std::optional<std::string> buildPostParams(const Form& param, const std::string& key);
    static std::string sortByKey(const Form& param);
    static std::string get32MD5Sign(const std::string& fieldText, const std::string& key);
    // Shows the progress indicator (except for the game-time report), a "no network" notice when
    // the probe host is not reachable (the request goes all the same), and a time-out notice.
    static void post(const std::string& url, const std::string& body, Success success, Failure failure);
    // The signed text as a page address, with no request; without a signing key, like getdata.
    static void getH5data(const std::string& url, const Form& param, H5Success success, Failure failure);
    // Calls `success` at once with url + "?" + text.
    static void postH5(const std::string& url, const std::string& text, H5Success success, Failure failure);
};
