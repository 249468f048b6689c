#include "QVGAMESDK/Src/HTTP/HTTPTools.h"

#include "QVGAMESDK/Src/Tools/CharacterTools.h"
#include "QVGAMESDK/Src/Tools/QVSettings.h"
#include "SorvikSdk/SDK/api/SorvikURLSession.h"
#include "SorvikSdk/SDK/define/SorvikValues.h"

#include "shim/foundation/JSONSerialization.h"
#include "shim/foundation/MainQueue.h"
#include "shim/objc/PlatformLog.h"
#include "shim/objc/String.h"

#include <algorithm>

void HTTPTools::getdata(const std::string& url, const Form& param, Success success, Failure failure) {
    std::optional<std::string> body = buildPostParams(param, QVSettings::signKey());
    if (!body) {
        shim::objc::platformLog("QVGameSDK: Info.plist has no \"QVSignKey\": signed requests fail without reply");
        shim::MainQueue::post([failure] { failure(nullptr); });
        return;
    }
    post(url, *body, std::move(success), std::move(failure));
}

std::optional<std::string> HTTPTools::buildPostParams(const Form& param, const std::string& key) {
    if (key.empty()) {
        return std::nullopt;
    }
    std::string fields = sortByKey(param);
    return fields + "sign=" + get32MD5Sign(fields, key);
}

std::string HTTPTools::sortByKey(const Form& param) {
    Form sorted = param;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    for (const auto& [key, value] : sorted) {
        if (value.empty()) {
            continue;
        }
        text += key + "=" + (key == "appType" ? value : CharacterTools::encodeBase64(value)) + "&";
    }
    return text;
}

std::string HTTPTools::get32MD5Sign(const std::string& fieldText, const std::string& key) {
    // An empty field text has no "&" to drop: the key alone is signed.
    std::string text = fieldText.empty() ? fieldText : fieldText.substr(0, fieldText.size() - 1);
    return CharacterTools::md5Hex(text + key);
}

void HTTPTools::post(const std::string& url, const std::string& body, Success success, Failure failure) {
    SorvikURLSession::Request request;
    request.url = url;
    // The signed body goes without a Content-Type, as the server's signed path expects.
    request.headers = {"Content-Type:"};
    request.body = body;
    request.timeoutSeconds = 15;
    SorvikURLSession::shared().post(std::move(request), [success, failure](SorvikURLSession::Response response) {
        if (!response.completed()) {
            shim::objc::platformLog("QVGameSDK: 请求失败: %s", response.outcome.errorText.c_str());
            failure(nullptr);
            return;
        }
        // An error page is no answer, whatever its body says.
        if (response.outcome.httpStatus < 200 || response.outcome.httpStatus > 299) {
            shim::objc::platformLog("QVGameSDK: 请求失败 status %ld", response.outcome.httpStatus);
            failure(nullptr);
            return;
        }
        shim::objc::Id reply = shim::JSONSerialization::JSONObjectWithData(response.body);
        shim::objc::platformLog("code = %s:%s", sorvik::describe(sorvik::member(reply, "code")).c_str(),
                                sorvik::describe(sorvik::member(reply, "msg")).c_str());
        shim::objc::Id code = sorvik::member(reply, "code");
        bool ok = code != nullptr && code->isKindOf(shim::objc::Object::Kind::String) &&
                  static_cast<const shim::objc::String&>(*code).text() == "1";
        if (ok) {
            success(reply);
        } else {
            failure(reply);
        }
    });
}
