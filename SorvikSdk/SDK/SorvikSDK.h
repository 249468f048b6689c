#pragma once

#include "SorvikSdk/SDK/define/SorvikSDKGameRoleInfo.h"
#include "SorvikSdk/SDK/define/SorvikSDKInitConfig.h"
#include "SorvikSdk/SDK/define/SorvikSDKPayOrderInfo.h"
#include "SorvikSdk/SDK/define/SorvikValues.h"

#include "shim/foundation/RunLoop.h"
#include "velamo/base/WeakPtr.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class SorvikRealView;

extern const char* const kSorvikSDKNotiInitDidFinished;
extern const char* const kSorvikSDKNotiLogin;
extern const char* const kSorvikSDKNotiLogout;
extern const char* const kSorvikSDKNotiRecharge;
extern const char* const kSorvikSDKNotiRealAuth;
extern const char* const kSorvikSDKKeyError;
extern const char* const kSorvikSDKKeyMsg;
extern const double SorvikSdkVersionNumber;
extern const char SorvikSdkVersionString[];

// The channel SDK's one entry point. Calls answer a result code at once; later outcomes are
// notifications on the default centre, always posted from the main queue. Main thread only.
class SorvikSDK {
    // Only defaultInstance makes the SDK: the key keeps the constructor out of other hands.
    struct Key {
        explicit Key() = default;
    };

public:
    using Text = std::optional<std::string>;

    explicit SorvikSDK(Key) {}

    static SorvikSDK& defaultInstance();

    int32_t initWithConfig(const std::shared_ptr<SorvikSDKInitConfig>& config);
    int32_t login();
    int32_t logout();
    void updateRoleInfoWith(const std::shared_ptr<SorvikSDKGameRoleInfo>& roleInfo, bool isCreate);
    int32_t payOrderInfo(const std::shared_ptr<SorvikSDKPayOrderInfo>& orderInfo,
                         const std::shared_ptr<SorvikSDKGameRoleInfo>& roleInfo);

    const Text& userId() const { return _userid; }
    const Text& userToken() const { return _userToken; }
    const Text& loginTime() const { return _loginTime; }
    const sorvik::Dict& realNameInfo() const { return _realNameInfo; }
    bool isInitialised() const { return _sdkIsInit; }
    const std::shared_ptr<SorvikSDKInitConfig>& config() const { return _config; }

    int32_t realAuth() { return -100; }
    shim::objc::Id channelType();
    int32_t showToolBar(int32_t place);
    int32_t hideToolBar();
    int32_t enterUserCenter() { return 0; }
    // 24 (both landscapes) or 2 (portrait).
    uint64_t supportedInterfaceOrientationsForWindow();
    bool continueUserActivity() { return false; }
    // The URL and life-cycle forwards: nothing to do, 0.
    int32_t openURL(const std::string& url);
    int32_t applicationDidBecomeActive() { return 0; }
    int32_t applicationWillResignActive() { return 0; }
    int32_t applicationDidEnterBackground() { return 0; }
    int32_t applicationWillEnterForeground() { return 0; }
    int32_t applicationWillTerminate() { return 0; }

    // Back to the state of a fresh process (tests, and the host at exit): the SDK is made again on
    // its next use, and callbacks of the old one (replies, views) no longer reach anything.
    static void reset();

private:
    // Callbacks from views, replies and the main queue reach the SDK through this: they may come
    // after it is gone (at exit).
    velamo::WeakPtr<SorvikSDK> weakSelf() { return _weakFactory.getWeakPtr(); }

    void sendSorvikInitNoti(const sorvik::Members& info);
    void sendSorvikLoginNoti(const sorvik::Members& info);
    void sendSorvikLogoutNoti(const sorvik::Members& info);
    void sendSorvikPayNoti(const sorvik::Members& info, const shim::objc::Id& order);
    void sendSorvikRealNoti(const sorvik::Members& info);
    void send(const char* name, const char* label, const sorvik::Members& info, const shim::objc::Id& object = nullptr);
    void requestForNetSwitch();
    void _initChannelSdk();

    void loginViewFinished(const sorvik::Dict& result);
    void showRzView();
    void checkRzWithDic(const shim::objc::Id& dic);
    void doSignUserWithDic();
    void signInReplied(const shim::objc::Id& reply);
    void setRealInfoWithAge(const std::string& age);
    void showFloat();
    void orderReplied(const shim::objc::Id& reply, const std::shared_ptr<SorvikSDKPayOrderInfo>& order,
                      const std::shared_ptr<SorvikSDKGameRoleInfo>& role);
    void doShowPay(const std::shared_ptr<SorvikSDKPayOrderInfo>& order, const std::shared_ptr<SorvikSDKGameRoleInfo>& role,
                   const Text& orderId);
    void doPayNotiWithResult(const sorvik::Dict& result, const std::shared_ptr<SorvikSDKPayOrderInfo>& order,
                             const Text& orderId);

    Text _userid;
    Text _userToken;
    Text _loginTime;
    sorvik::Dict _realNameInfo;
    bool _sdkIsInit = false;
    std::shared_ptr<SorvikSDKInitConfig> _config;
    Text _orderid;
    std::shared_ptr<SorvikSDKPayOrderInfo> _orderInfo;
    std::shared_ptr<SorvikSDKGameRoleInfo> _roleInfo;
    std::weak_ptr<SorvikRealView> _rzView;
    sorvik::Dict _loginData;
    shim::RunLoop::TimerId _netTimer = 0;
    // Last: callbacks stop reaching the SDK before any other member goes.
    velamo::WeakPtrFactory<SorvikSDK> _weakFactory{this};
};
