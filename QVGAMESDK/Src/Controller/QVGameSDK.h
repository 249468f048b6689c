/*
 * Declares the facade through which a game initialises the SDK, logs on, pays, switches account
 * and logs out, along with hooks for the application's lifecycle. Results return by two routes:
 * channel notifications reach the sorvik handlers, while server replies reach the methods ending
 * in Replied. Login and order details live in fields shared by these steps; logonForm and
 * orderDictionary take no arguments and build from that state, so the order of calls matters. The
 * class also implements the delegate interface itself, which lets it receive the logout result
 * that forms part of an account switch.
 */
#pragma once

#include "QVGAMESDK/Src/Controller/INIT/QVGameSDKInitConfigure.h"
#include "QVGAMESDK/Src/Controller/LOGON/QVGameSDKLogonModel.h"
#include "QVGAMESDK/Src/Controller/PAY/QVGameSDKPayOrderInfo.h"
#include "QVGAMESDK/Src/Controller/QVGameSDKDelegate.h"
#include "QVGAMESDK/Src/Controller/ROLE/QVGameSDKGameRoleInfo.h"
#include "QVGAMESDK/Src/Controller/ROLE/QVGameSDKHarbelRoleInfo.h"

#include "shim/foundation/NotificationCenter.h"
#include "shim/uikit/View.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A forward declaration is enough because this header only holds and returns the view through a
// shared_ptr; code that calls into the view must include its header.
class QVGameSDKWebView;

// Without extern, a const at namespace scope would have internal linkage; with it, every includer
// shares the single definition.
extern const char QVGAMESDKVersionString[];
extern const double QVGAMESDKVersionNumber;

// The game SDK's one entry point: drives the channel SDK for each step, mirrors it to the
// maker's server and answers its delegate. Main thread only.
class QVGameSDK : public QVGameSDKDelegate, public std::enable_shared_from_this<QVGameSDK> {
public:
    using Text = std::optional<std::string>;
    using Delegate = std::shared_ptr<QVGameSDKDelegate>;
    // The presenting controller's view: the real-name form is shown over it.
    using Controller = std::shared_ptr<shim::View>;

    // Hands out a reference to the shared pointer rather than a copy, so a caller that needs the
    // instance to outlive resetShared must copy it.
    static const std::shared_ptr<QVGameSDK>& shareInstance();
    // Tests: a fresh instance (observers of the old one removed).
    static void resetShared();
    ~QVGameSDK() override;

    // The caller must keep its own strong reference to the delegate: a temporary passed here is
    // gone once the call returns, and later results then have no receiver.
    void initWithConfig(const QVGameSDKInitConfigure& config, const Delegate& delegate);
    void logonWithController(const Controller& controller, bool isAutoLogon, const Delegate& delegate);
    void logoutWithController(const Controller& controller, const Delegate& delegate);
    void switchAccountWithController(const Controller& controller, const Delegate& delegate);
    void updateWithRoleInfo(const QVGameSDKGameRoleInfo& roleInfo);
    void payWithOrderInfo(const QVGameSDKPayOrderInfo& orderInfo, const QVGameSDKGameRoleInfo& roleInfo,
                          const Delegate& delegate);
    void openActPageWithController(const Controller& controller, const std::string& entryId,
                                   const std::string& entryType, const std::string& showScreen, const Delegate& delegate);
    void openWithHarbelRoleInfo(const QVGameSDKHarbelRoleInfo& info, const Delegate& delegate) {
        (void)info;
        (void)delegate;
    }

    bool applicationDidFinishLaunching() { return true; }
    int32_t openURL(const std::string& url);
    int32_t applicationWillResignActive();
    int32_t applicationDidEnterBackground();
    int32_t applicationWillEnterForeground();
    int32_t applicationDidBecomeActive();
    int32_t applicationWillTerminate();
    uint64_t supportedInterfaceOrientationsForWindow();
    bool continueUserActivity() { return true; }

    const shim::objc::Id& logonSuccesscallBack() const { return _logonSuccesscallBack; }
    const shim::objc::Id& creatSuccesscallBack() const { return _creatSuccesscallBack; }
    const shim::objc::Id& paymentCallBack() const { return _paymentCallBack; }
    const std::shared_ptr<QVGameSDKLogonModel>& logonModel() const { return _logonModel; }
    const std::shared_ptr<QVGameSDKWebView>& qvGameSDKWebView() const { return _webView; }

    // The facade is its own delegate during an account switch: it answers the logout success.
    void onLogoutLoginSuccess(const Dict& dict) override;
    // These empty overrides are required because the interface is pure virtual: removing one would
    // make the facade abstract and impossible to instantiate. The facade acts on the logout
    // success and ignores the other results.
    void onLoginSuccess(const Dict&) override {}
    void onLoginFailure(const Dict&) override {}
    void onInitSuccess(const Dict&) override {}
    void onInitFailure(const Dict&) override {}
    void onPaySuccessCallback(const Dict&) override {}
    void onPayFaildCallback(const Dict&) override {}
    void onCreatedOrderSuccess(const Dict&) override {}
    void onCreatedOrderFailure(const Dict&) override {}
    void onLogoutLoginFailure(const Dict&) override {}
    void onSwitchAccountSuccess(const Dict&) override {}
    void onSwitchAccountFailure(const Dict&) override {}
    void openRechargePageSuccess(const Dict&) override {}
    void openRechargePageFailure(const Dict&) override {}
    void openWithHarbelSuccess(const Dict&) override {}
    void openWithHarbelFailure(const Dict&) override {}

    // An instance must be owned by a shared_ptr before anything calls shared_from_this on it,
    // otherwise that call throws.
    QVGameSDK() = default;

private:
    // Yields null once the application has released its delegate, so test the result before use;
    // the returned pointer keeps the delegate alive during the callback.
    Delegate delegate() const { return _delegate.lock(); }
    void observeChannel();
    void channelInitWithChannelParam(const shim::objc::Id& data);
    void sorvikInitResult(const shim::NotificationCenter::Notification& note);
    void sorvikLoginResult(const shim::NotificationCenter::Notification& note);
    void sorvikLogoutResult(const shim::NotificationCenter::Notification& note);
    void sorvikRechargeResult(const shim::NotificationCenter::Notification& note);
    // A vector of pairs keeps the fields in the order they were added, and an optional value lets
    // a field be listed without a value.
    std::vector<std::pair<std::string, Text>> logonForm() const;
    void logonReplied(const shim::objc::Id& reply);
    void checkWithVerifiedParam();
    void verifiedReplied(const shim::objc::Id& reply);
    void showRealNameView();
    void reportLoginSuccess();
    void reportLoginFailure(const shim::objc::Id& dict);
    void kestrunLogoutParameterConfig();
    // The order and role travel with the reply as arguments, so they belong to the request being
    // answered.
    void createOrderReplied(const shim::objc::Id& reply, const QVGameSDKPayOrderInfo& order,
                            const QVGameSDKGameRoleInfo& role);
    void channelPaymentWithOrderInfo(const QVGameSDKPayOrderInfo& order, const QVGameSDKGameRoleInfo& role,
                                     const shim::objc::Id& created);
    shim::objc::Id orderDictionary() const;
    bool isLoggedIn() const;
    void reportPayFailure();
    std::string joinedOrderId(const Text& cpOrderID) const;

    // Weak because the facade can be its own delegate: a strong pointer to itself would keep it
    // alive for good.
    std::weak_ptr<QVGameSDKDelegate> _delegate;
    // A separate slot, so the delegate of a switch need not share _delegate with the facade.
    std::weak_ptr<QVGameSDKDelegate> _switchAccountDelegate;
    std::shared_ptr<QVGameSDKWebView> _webView;
    std::shared_ptr<QVGameSDKLogonModel> _logonModel;
    Controller _viewController;
    shim::objc::Id _logonSuccesscallBack, _creatSuccesscallBack, _paymentCallBack;
    bool _isSwitchAccount = false;
    // An unset optional means no value has been recorded, which differs from an empty string.
    Text _thirdType, _gameId, _gameName, _token, _userId, _userName;
    Text _orderId, _gameRole, _gameArea, _productName, _productDesc, _remark, _cpOrderId;
    bool _isPaying = false;
    // The created-order dictionaries of the payments still open, by the channel order each one
    // handed to the channel SDK (its recharge notifications name it as their object): the game's
    // order ids may repeat or be absent.
    std::map<shim::objc::Id, shim::objc::Id> _openOrders;
    // Removing an observer later needs its id, so each registration has to be recorded here.
    std::vector<shim::NotificationCenter::ObserverId> _observers;
};
