/*
 * Turns the loosely typed login reply into optional texts, keeping an absent field apart from a
 * null one.
 */
#include "QVGAMESDK/Src/Controller/LOGON/QVGameSDKLogonModel.h"

#include "SorvikSdk/SDK/define/SorvikValues.h"

#include "shim/objc/Null.h"

namespace {

// For {"code": 1, "msg": null} this gives "1" for code, no value for msg and "" for data. The
// difference counts for the token, where no value makes the login code remove the stored one.
std::optional<std::string> field(const shim::objc::Id& reply, const char* key) {
    shim::objc::Id value = sorvik::member(reply, key);
    if (value == nullptr) {
        return std::string();
    }
    if (shim::objc::isNull(value)) {
        return std::nullopt;
    }
    return sorvik::describe(value);
}

} // namespace

std::shared_ptr<QVGameSDKLogonModel> QVGameSDKLogonModel::fromReply(const shim::objc::Id& reply) {
    auto model = std::make_shared<QVGameSDKLogonModel>();
    model->code = field(reply, "code");
    model->data = field(reply, "data");
    model->msg = field(reply, "msg");
    model->token = field(reply, "token");
    model->thirdData = field(reply, "thirdData");
    shim::objc::Id real = sorvik::member(reply, "realNameInfo");
    // Any other type leaves realNameInfo null, so readers must test the pointer first.
    if (real != nullptr && real->isKindOf(shim::objc::Object::Kind::Dictionary)) {
        model->realNameInfo = std::make_shared<QVGameSDKRealNameModel>();
        model->realNameInfo->isAdult = field(real, "isAdult");
        model->realNameInfo->thirdUserId = field(real, "thirdUserId");
        model->realNameInfo->age = field(real, "age");
    }
    return model;
}
