#pragma once

// The application's SDK class: scripts reach its class methods through JavaScriptObjCBridge
// (class name "KestrunSDKN"), the host calls init: at launch and networkChange: on reachability
// changes. It drives the game SDK with the shared instance as delegate and forwards selected
// answers to the scripts through jsb.__CALLGAME. Main thread only.

#include "QVGAMESDK/Src/Controller/QVGameSDKDelegate.h"
#include "shim/objc/Object.h"
#include "shim/uikit/View.h"

#include <cstdint>
#include <memory>
#include <string>

class KestrunSDKN : public shim::objc::Object, public QVGameSDKDelegate {
public:
    // Enters the class and its class methods in the object runtime's registry; true also when
    // already there.
    static bool registerClass();
    // Tests: the file-level state of a fresh process.
    static void reset();

    // Class methods, by selector.
    static shim::objc::Id initSdk(shim::objc::Id json);                       // initSdk:
    static void login();                                                      // login
    static void logout();                                                     // logout
    static void exit();                                                       // exit
    static void setNotchScreenHeight();                                       // setNotchScreenHeight
    static void uploadUserData(int32_t type, shim::objc::Id json);            // uploadUserData:withContent:
    static void pay(shim::objc::Id json);                                     // pay:
    static void openWebPage(shim::objc::Id url);                              // openWebPage:
    static void networkChange(int32_t type);                                  // networkChange:
    static shim::objc::Id sharedInstance();                                   // sharedInstance
    // The host's init: with the root view controller (its view), which the SDK's forms go on.
    static void init(const std::shared_ptr<shim::View>& controller);
    // init: from a script, which holds no controller: the one stored stays.
    static void initFromScript(shim::objc::Id controller);                    // init:
    static shim::objc::Id josnToDictionary(shim::objc::Id json, bool retain); // josnToDictionary:retain:
    static shim::objc::Id dictionaryToJson(shim::objc::Id map);               // dictionaryToJson:
    static void callJS(shim::objc::Id event, shim::objc::Id param);           // callJS:param:

    // The script source that delivers `param` to the callback expression `callback`.
    static std::string callGameSource(const std::string& callback, const std::string& param);

    std::string description() const override;

    const std::shared_ptr<shim::View>& viewController() const { return _viewController; }
    void setViewController(const std::shared_ptr<shim::View>& controller) { _viewController = controller; }

    void onLoginSuccess(const Dict& dict) override;
    void onLoginFailure(const Dict& dict) override;
    void onInitSuccess(const Dict& dict) override;
    void onInitFailure(const Dict& dict) override;
    void onPaySuccessCallback(const Dict& dict) override;
    void onPayFaildCallback(const Dict& dict) override;
    void onCreatedOrderSuccess(const Dict& dict) override;
    void onCreatedOrderFailure(const Dict& dict) override;
    void onLogoutLoginSuccess(const Dict& dict) override;
    void onLogoutLoginFailure(const Dict& dict) override;
    void onSwitchAccountSuccess(const Dict& dict) override;
    void onSwitchAccountFailure(const Dict& dict) override;
    void openRechargePageSuccess(const Dict& dict) override;
    void openRechargePageFailure(const Dict& dict) override;
    void openWithHarbelSuccess(const Dict& dict) override;
    void openWithHarbelFailure(const Dict& dict) override;

private:
    std::shared_ptr<shim::View> _viewController;
};
