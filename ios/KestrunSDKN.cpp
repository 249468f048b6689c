#include "ios/KestrunSDKN.h"

#include "shim/objc/ClassRegistry.h"
#include "shim/objc/Number.h"

#include <cstdio>

using shim::objc::Id;

namespace {

// The SDK answers initSdk: with its bridge version.
constexpr int32_t kGameSdkVersion = 1;

std::vector<KestrunSDKN::Call>& record() {
    static std::vector<KestrunSDKN::Call> calls;
    return calls;
}

void recordCall(const char* selector, std::vector<std::string> arguments = {}) {
    record().push_back({selector, std::move(arguments)});
}

bool addClassMethods(shim::objc::Class* cls) {
    return cls->addClassMethod("initSdk:", &KestrunSDKN::initSdk) && cls->addClassMethod("login", &KestrunSDKN::login) &&
           cls->addClassMethod("logout", &KestrunSDKN::logout) && cls->addClassMethod("exit", &KestrunSDKN::exit) &&
           cls->addClassMethod("setNotchScreenHeight", &KestrunSDKN::setNotchScreenHeight) &&
           cls->addClassMethod("uploadUserData:withContent:", &KestrunSDKN::uploadUserData) &&
           cls->addClassMethod("pay:", &KestrunSDKN::pay) &&
           cls->addClassMethod("openWebPage:", &KestrunSDKN::openWebPage) &&
           cls->addClassMethod("networkChange:", &KestrunSDKN::networkChange) &&
           cls->addClassMethod("sharedInstance", &KestrunSDKN::sharedInstance) &&
           cls->addClassMethod("init:", &KestrunSDKN::init) &&
           cls->addClassMethod("josnToDictionary:retain:", &KestrunSDKN::josnToDictionary) &&
           cls->addClassMethod("dictionaryToJson:", &KestrunSDKN::dictionaryToJson) &&
           cls->addClassMethod("callJS:param:", &KestrunSDKN::callJS);
}

} // namespace

bool KestrunSDKN::registerClass() {
    auto& registry = shim::objc::ClassRegistry::shared();
    if (registry.classFromString("KestrunSDKN") != nullptr) {
        return true;
    }
    shim::objc::Class* cls = registry.registerClass("KestrunSDKN");
    return cls != nullptr && addClassMethods(cls);
}

const std::vector<KestrunSDKN::Call>& KestrunSDKN::calls() { return record(); }

void KestrunSDKN::clearCalls() { record().clear(); }

Id KestrunSDKN::initSdk(Id json) {
    recordCall("initSdk:", {shim::objc::describe(json)});
    return shim::objc::Number::of(kGameSdkVersion);
}

void KestrunSDKN::login() { recordCall("login"); }

void KestrunSDKN::logout() { recordCall("logout"); }

void KestrunSDKN::exit() { recordCall("exit"); }

void KestrunSDKN::setNotchScreenHeight() { recordCall("setNotchScreenHeight"); }

void KestrunSDKN::uploadUserData(int32_t type, Id json) {
    recordCall("uploadUserData:withContent:", {std::to_string(type), shim::objc::describe(json)});
}

void KestrunSDKN::pay(Id json) { recordCall("pay:", {shim::objc::describe(json)}); }

void KestrunSDKN::openWebPage(Id url) { recordCall("openWebPage:", {shim::objc::describe(url)}); }

void KestrunSDKN::networkChange(int32_t type) { recordCall("networkChange:", {std::to_string(type)}); }

Id KestrunSDKN::sharedInstance() {
    recordCall("sharedInstance");
    static const Id instance = std::make_shared<const KestrunSDKN>();
    return instance;
}

void KestrunSDKN::init(Id controller) { recordCall("init:", {shim::objc::describe(controller)}); }

Id KestrunSDKN::josnToDictionary(Id json, bool retain) {
    recordCall("josnToDictionary:retain:", {shim::objc::describe(json), retain ? "1" : "0"});
    return nullptr;
}

Id KestrunSDKN::dictionaryToJson(Id map) {
    recordCall("dictionaryToJson:", {shim::objc::describe(map)});
    return nullptr;
}

void KestrunSDKN::callJS(Id event, Id param) {
    recordCall("callJS:param:", {shim::objc::describe(event), shim::objc::describe(param)});
}

std::string KestrunSDKN::description() const {
    char text[48];
    std::snprintf(text, sizeof(text), "<KestrunSDKN: %p>", static_cast<const void*>(this));
    return text;
}
