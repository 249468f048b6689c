#pragma once

#include "shim/objc/Object.h"

#include <memory>
#include <optional>
#include <string>

// The user's real-name state from the login-sync reply.
struct QVGameSDKRealNameModel {
    std::optional<std::string> isAdult;
    std::optional<std::string> thirdUserId;
    std::optional<std::string> age;
};

// The login-sync reply: an absent field reads as "", a null one stays unset, numbers become text.
struct QVGameSDKLogonModel {
    std::optional<std::string> code;
    std::optional<std::string> data;
    std::optional<std::string> msg;
    std::optional<std::string> token;
    std::optional<std::string> thirdData;
    std::shared_ptr<QVGameSDKRealNameModel> realNameInfo;

    static std::shared_ptr<QVGameSDKLogonModel> fromReply(const shim::objc::Id& reply);
};
