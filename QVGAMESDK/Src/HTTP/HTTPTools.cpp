/*
 * Turns a list of form fields into a signed text and either posts it or appends it to a page
 * address. Both entry points go through buildPostParams, which sorts and encodes the fields, signs
 * the result and adds the signature at the end. The posting path continues in post, whose
 * completion handler sorts the outcome into transfer failure, HTTP error, refused reply or
 * success, and calls one of the two callbacks. The class keeps no state; the progress indicator
 * and the URL session are shared between requests.
 */
#include "QVGAMESDK/Src/HTTP/HTTPTools.h"

#include "QVGAMESDK/Src/Tools/CharacterTools.h"
#include "QVGAMESDK/Src/Tools/QVSettings.h"
#include "QVGAMESDK/Support/QVProgressIndicator.h"
#include "SorvikSdk/SDK/config/SorvikMsg.h"
#include "SorvikSdk/SDK/api/SorvikURLSession.h"
#include "SorvikSdk/SDK/define/SorvikValues.h"

#include "shim/foundation/JSONSerialization.h"
#include "shim/foundation/MainQueue.h"
#include "shim/objc/PlatformLog.h"
#include "shim/objc/String.h"
#include "shim/systemconfiguration/NetworkReachability.h"
#include "shim/uikit/Window.h"

#include <algorithm>

namespace {

// The game-time report runs in the background of play: it shows no indicator.
bool showsIndicator(const std::string& url) { return url.find("/member/gameDate") == std::string::npos; }

// Failing to create the probe or to read its flags counts as unreachable. The flags start at 0, so
// no bit is tested that getFlags did not supply.
bool probeHostReachable() {
    auto probe = shim::NetworkReachability::createWithName(HTTPTools::kProbeHost);
    uint32_t flags = 0;
    return probe != nullptr && probe->getFlags(&flags) && (flags & shim::NetworkReachability::Reachable) != 0;
}

void notice(const char* text) { SorvikMsg::showMessage(std::string(text), shim::Window::keyWindow()); }

// A failed transfer: the caller first, then the log line, the indicator and the time-out notice.
void transferFailed(const shim::TransferOutcome& outcome, const HTTPTools::Failure& failure) {
    failure(nullptr);
    shim::objc::platformLog("QVGameSDK: 请求失败: %s", outcome.errorText.c_str());
    QVProgressIndicator::dismiss();
    // Only a time-out is told to the user here; other transfer errors reach the log and the
    // caller's failure callback.
    if (outcome.curlCode == CURLE_OPERATION_TIMEDOUT) {
        notice("请求超时，请检查网络");
    }
}

} // namespace

void HTTPTools::getdata(const std::string& url, const Form& param, Success success, Failure failure) {
    std::optional<std::string> body = buildPostParams(param, QVSettings::signKey());
    if (!body) {
        shim::objc::platformLog("QVGameSDK: Info.plist has no \"QVSignKey\": signed requests fail without reply");
        // The failure is queued, not called directly, so it runs after getdata has returned, as a
        // caller expects from a network request.
        shim::MainQueue::post([failure] { failure(nullptr); });
        return;
    }
    post(url, *body, std::move(success), std::move(failure));
}

std::optional<std::string> HTTPTools::buildPostParams(const Form& param, const std::string& key) {
    if (key.empty()) {
        return std::nullopt;
    }
    // The field text keeps its closing "&", so "sign=" can follow directly, while the signature is
    // taken without it. Fields b=2 and a=1 give "a=MQ==&b=Mg==&"; the MD5 covers "a=MQ==&b=Mg=="
    // followed directly by the key.
    std::string fields = sortByKey(param);
    return fields + "sign=" + get32MD5Sign(fields, key);
}

std::string HTTPTools::sortByKey(const Form& param) {
    Form sorted = param;
    // Sorting a copy leaves the caller's form alone. Keys compare by byte value, so capitals come
    // before small letters, and the stable sort keeps repeated keys in the caller's order, which
    // makes the signed text repeatable.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    for (const auto& [key, value] : sorted) {
        if (value.empty()) {
            // A skipped field is missing from the signed text as well as from the body, so both
            // stay in step.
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

void HTTPTools::getH5data(const std::string& url, const Form& param, H5Success success, Failure failure) {
    std::optional<std::string> text = buildPostParams(param, QVSettings::signKey());
    if (!text) {
        shim::objc::platformLog("QVGameSDK: Info.plist has no \"QVSignKey\": signed requests fail without reply");
        // Unlike getdata, this calls back before the function returns, just as postH5 does with
        // its success callback.
        failure(nullptr);
        return;
    }
    postH5(url, *text, std::move(success), std::move(failure));
}

void HTTPTools::postH5(const std::string& url, const std::string& text, H5Success success, Failure failure) {
    (void)failure;
    success(url + "?" + text);
}

void HTTPTools::post(const std::string& url, const std::string& body, Success success, Failure failure) {
    if (showsIndicator(url)) {
        QVProgressIndicator::show();
    }
    // The probe decides only what the user sees. The notice takes the indicator's place, the
    // request is still sent, and its handler dismisses the indicator again when it ends.
    if (!probeHostReachable()) {
        QVProgressIndicator::dismiss();
        notice("无网络连接");
    }
    SorvikURLSession::Request request;
    request.url = url;
    // The signed body goes without a Content-Type, as the server's signed path expects.
    request.headers = {"Content-Type:"};
    request.body = body;
    request.timeoutSeconds = kTimeoutSeconds;
    // The callbacks are captured by copy because the handler may run after post has returned and
    // its parameters are gone.
    SorvikURLSession::shared().post(std::move(request), [success, failure](SorvikURLSession::Response response) {
        if (!response.completed()) {
            transferFailed(response.outcome, failure);
            return;
        }
        // An error page is no answer, whatever its body says.
        if (response.outcome.httpStatus < 200 || response.outcome.httpStatus > 299) {
            shim::objc::platformLog("QVGameSDK: 请求失败 status %ld", response.outcome.httpStatus);
            failure(nullptr);
            QVProgressIndicator::dismiss();
            return;
        }
        shim::objc::Id reply = shim::JSONSerialization::JSONObjectWithData(response.body);
        shim::objc::platformLog("code = %s:%s", sorvik::describe(sorvik::member(reply, "code")).c_str(),
                                sorvik::describe(sorvik::member(reply, "msg")).c_str());
        shim::objc::Id code = sorvik::member(reply, "code");
        // The kind test must come before the cast, since static_cast checks nothing. A reply with
        // "code":"1" succeeds, while a numeric "code":1 or a missing code goes to the failure
        // callback together with the parsed reply.
        bool ok = code != nullptr && code->isKindOf(shim::objc::Object::Kind::String) &&
                  static_cast<const shim::objc::String&>(*code).text() == "1";
        if (ok) {
            success(reply);
        } else {
            failure(reply);
        }
        QVProgressIndicator::dismiss();
    });
}
