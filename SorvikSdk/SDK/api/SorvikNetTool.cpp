#include "SorvikSdk/SDK/api/SorvikNetTool.h"

#include "SorvikSdk/SDK/api/SorvikDataFunc.h"
#include "SorvikSdk/SDK/api/SorvikURLSession.h"

#include "shim/foundation/MainQueue.h"

void SorvikNetTool::SV_netPostWithUrl(const std::string& url, const shim::objc::Id& parameter, Completion block) {
    SorvikDataFunc::Alphabet alphabet = SorvikDataFunc::getArray();
    if (url.empty() || alphabet.empty()) {
        // Without the deployment settings there is no server to ask: the no-reply path.
        shim::MainQueue::post([block] { block(nullptr); });
        return;
    }
    SorvikURLSession::Request request;
    request.url = url;
    request.headers = {"Content-Type: text/html"};
    request.body = SorvikDataFunc::codingJSON(parameter, alphabet);
    request.timeoutSeconds = 15;
    SorvikURLSession::shared().post(std::move(request), [block, alphabet](SorvikURLSession::Response response) {
        // The status is not looked at: a scrambled body is read whatever the status.
        block(response.completed() ? SorvikDataFunc::decodingJSON(response.body, alphabet) : nullptr);
    });
}
