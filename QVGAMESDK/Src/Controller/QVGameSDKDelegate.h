#pragma once

#include "shim/objc/Object.h"

// Every result of the game SDK reaches the application through one of these, each with one
// dictionary. The SDK holds its delegate weakly. Main thread only.
class QVGameSDKDelegate {
public:
    using Dict = shim::objc::Id;
    virtual ~QVGameSDKDelegate() = default;
    virtual void onLoginSuccess(const Dict& dict) = 0;
    virtual void onLoginFailure(const Dict& dict) = 0;
    virtual void onInitSuccess(const Dict& dict) = 0;
    virtual void onInitFailure(const Dict& dict) = 0;
    virtual void onPaySuccessCallback(const Dict& dict) = 0;
    virtual void onPayFaildCallback(const Dict& dict) = 0;
    virtual void onCreatedOrderSuccess(const Dict& dict) = 0;
    virtual void onCreatedOrderFailure(const Dict& dict) = 0;
    virtual void onLogoutLoginSuccess(const Dict& dict) = 0;
    virtual void onLogoutLoginFailure(const Dict& dict) = 0;
    virtual void onSwitchAccountSuccess(const Dict& dict) = 0;
    virtual void onSwitchAccountFailure(const Dict& dict) = 0;
    virtual void openRechargePageSuccess(const Dict& dict) = 0;
    virtual void openRechargePageFailure(const Dict& dict) = 0;
    virtual void openWithHarbelSuccess(const Dict& dict) = 0;
    virtual void openWithHarbelFailure(const Dict& dict) = 0;
};
