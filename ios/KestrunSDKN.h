#pragma once

// The application's SDK class, reached by scripts through JavaScriptObjCBridge (class name
// "KestrunSDKN") and by the host at launch and on reachability changes. Until the game SDK is
// wired in, every class method only records its call. Main thread only.

#include "shim/objc/Object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KestrunSDKN : public shim::objc::Object {
public:
    // One recorded call: the selector and each argument's text form ("(null)" for nil).
    struct Call {
        std::string selector;
        std::vector<std::string> arguments;
        bool operator==(const Call& other) const {
            return selector == other.selector && arguments == other.arguments;
        }
    };

    // Enters the class and its class methods in the object runtime's registry; true also when
    // already there.
    static bool registerClass();

    static const std::vector<Call>& calls();
    static void clearCalls();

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
    static void init(shim::objc::Id controller);                              // init:
    static shim::objc::Id josnToDictionary(shim::objc::Id json, bool retain); // josnToDictionary:retain:
    static shim::objc::Id dictionaryToJson(shim::objc::Id map);               // dictionaryToJson:
    static void callJS(shim::objc::Id event, shim::objc::Id param);           // callJS:param:

    std::string description() const override;
};
