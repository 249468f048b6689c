#pragma once

#include "SorvikSdk/SDK/api/SorvikNetTool.h"
#include "SorvikSdk/SDK/define/SorvikSDKGameRoleInfo.h"
#include "SorvikSdk/SDK/define/SorvikSDKPayOrderInfo.h"

#include <optional>
#include <string>

// One operation per channel-server endpoint: gathers the request's members and posts them.
// Every completion runs once, on the main queue, with the decoded reply or nil.
class SorvikApi {
public:
    using Completion = SorvikNetTool::Completion;
    using Text = std::optional<std::string>;

    static void SV_gameLogin(const Text& userName, const shim::objc::Id& extDic, Completion block);
    static void SV_updateRoleInfo(const SorvikSDKGameRoleInfo& role, Completion block);
    static void SV_payOrderInfo(const SorvikSDKPayOrderInfo& order, const SorvikSDKGameRoleInfo& role,
                                Completion block);
    static void SV_chanelLogin(const std::string& userName, const std::string& pwd, Completion block);
    static void SV_channelRegiser(const std::string& userName, const std::string& pwd, Completion block);
    static void SV_channelReal(const std::string& name, const std::string& idCard, Completion block);
    static void SV_channelUpdateRoleInfo(const SorvikSDKGameRoleInfo& role, Completion block);
    static void SV_channelPayOrderInfo(const SorvikSDKPayOrderInfo& order, const SorvikSDKGameRoleInfo& role,
                                       const Text& myOrderId, Completion block);
    static void SV_channelWxPayWithPayOrderInfo(const SorvikSDKPayOrderInfo& order, const SorvikSDKGameRoleInfo& role,
                                                const Text& myOrderId, Completion block);
    static void SV_channelCheckMoneyBlock(Completion block);

    // The amount as the channel writes it in text: at most 7 significant digits, no trailing zeros.
    static std::string amountText(float amount);
};
