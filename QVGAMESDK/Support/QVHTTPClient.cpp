/*
 * Sends forms to the configured server root and hands parsed JSON replies to the caller. POST
 * builds the body with formBody, which escapes each key and value through percentEncode. The reply
 * then passes through judge, which gives either an object for the success handler or a reason for
 * the log and the optional failure handler.
 */
#include "QVGAMESDK/Support/QVHTTPClient.h"

#include "QVGAMESDK/Src/Tools/QVSettings.h"
#include "SorvikSdk/SDK/api/SorvikURLSession.h"

#include "shim/foundation/JSONSerialization.h"
#include "shim/foundation/MainQueue.h"
#include "shim/objc/PlatformLog.h"
#include "shim/transfer/HeaderText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

const char* const kJSONTypes[] = {"application/json", "text/html", "text/plain", "text/json", "text/javascript"};

// Parameters after the first semicolon, outer blanks and letter case are ignored: "Text/HTML;
// charset=utf-8" is compared as "text/html".
bool jsonContentType(const std::string& header) {
    const std::string type = shim::header::lowerCase(shim::header::trimmed(header.substr(0, header.find(';'))));
    return std::any_of(std::begin(kJSONTypes), std::end(kJSONTypes), [&](const char* t) { return type == t; });
}

// Main thread: the reply judged by the reader; nil when it must not reach the caller.
shim::objc::Id judge(const SorvikURLSession::Response& response, QVHTTPClient::Reader reader, std::string* why) {
    if (!response.completed()) {
        *why = "transport failure: " + response.outcome.errorText;
        return nullptr;
    }
    if (response.outcome.httpStatus < 200 || response.outcome.httpStatus > 299) {
        *why = "status " + std::to_string(response.outcome.httpStatus);
        return nullptr;
    }
    // The Raw reader only skips this content type check; its body must still parse as JSON below.
    if (reader == QVHTTPClient::Reader::JSON && !jsonContentType(response.contentType)) {
        *why = "content type \"" + response.contentType + "\"";
        return nullptr;
    }
    shim::objc::Id reply = shim::JSONSerialization::JSONObjectWithData(response.body, why);
    return reply;
}

} // namespace

std::string QVHTTPClient::percentEncode(const std::string& text) {
    std::string out;
    char escape[4];
    // Read as unsigned because std::isalnum is undefined for negative values. Text is escaped byte
    // by byte, so a UTF-8 "é" becomes "%C3%A9", and the buffer holds exactly "%", two digits and
    // the terminator.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '?' || c == '/') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(escape, sizeof(escape), "%%%02X", c);
            out += escape;
        }
    }
    return out;
}

std::string QVHTTPClient::formBody(const Form& form) {
    Form sorted = form;
    // Stable, so repeated keys keep the order the caller gave them. The entries b="2", c absent,
    // a="x y" give "a=x%20y&b=2"; a present but empty value is still sent, as "a=".
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string body;
    for (const auto& [key, value] : sorted) {
        if (!value) {
            continue;
        }
        body += (body.empty() ? "" : "&") + percentEncode(key) + "=" + percentEncode(*value);
    }
    return body;
}

void QVHTTPClient::POST(const std::string& path, const Form& form, Reader reader, Success success, Failure failure) {
    std::string root = QVSettings::serverRoot();
    // Without a root nothing is sent and neither handler is called.
    if (root.empty()) {
        shim::objc::platformLog("QVGameSDK: Info.plist has no valid \"QVServerRoot\": %s not sent", path.c_str());
        return;
    }
    SorvikURLSession::Request request;
    request.url = root + path;
    request.headers = {"Content-Type: application/x-www-form-urlencoded"};
    request.body = formBody(form);
    request.timeoutSeconds = 60;
    // The callback holds its own copies of the path and handlers, so they outlive this call. The
    // success handler must be set, since it is called without a check.
    SorvikURLSession::shared().post(std::move(request), [path, reader, success, failure](SorvikURLSession::Response response) {
        std::string why;
        shim::objc::Id reply = judge(response, reader, &why);
        if (reply == nullptr) {
            shim::objc::platformLog("QVGameSDK: %s failed: %s", path.c_str(), why.c_str());
            if (failure) {
                failure(why);
            }
            return;
        }
        success(reply);
    });
}
