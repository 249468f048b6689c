/*
 * Connects the game scripts to QVGameSDK. Script calls arrive as class methods, several with a
 * JSON string that is parsed, copied into the SDK's structs and passed to its shared instance,
 * with the shared KestrunSDKN as delegate. Answers return through the delegate methods; some go on
 * through `send` and `callJS`, which look up the event in the table given to `initSdk` and
 * evaluate a jsb.__CALLGAME call. That table, the app id and key, and a waiting network type share
 * one BridgeState. `init` or `initFromScript` must run before `initSdk`, which passes on the id
 * and key they load.
 */
#include "ios/KestrunSDKN.h"

#include "QVGAMESDK/Src/Controller/QVGameSDK.h"
#include "SorvikSdk/SDK/define/SorvikValues.h"

#include "shim/foundation/Bundle.h"
#include "shim/foundation/JSONSerialization.h"
#include "shim/foundation/ObjectPropertyList.h"
#include "shim/objc/Array.h"
#include "shim/objc/ClassRegistry.h"
#include "shim/objc/Number.h"
#include "shim/objc/PlatformLog.h"
#include "shim/objc/String.h"
#include "shim/uikit/DeviceStatus.h"
#include "shim/uikit/Screen.h"
#include "shim/uikit/URLOpener.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

using shim::objc::Id;

namespace {

// The SDK answers initSdk: with its bridge version.
constexpr int32_t kGameSdkVersion = 1;
constexpr const char* kStars = "**************************";

// What the class methods share between calls. `reset` replaces the whole struct, so a field added
// here is reset with the others.
struct BridgeState {
    std::optional<std::string> appId;
    std::optional<std::string> appKey;
    // -1 means that nothing waits; otherwise the last network type reported before `sdkEvts` was
    // set.
    int32_t curNetType = -1;
    // Event names such as "loginSucceed", each with the script's callback expression; null until
    // `initSdk` receives a JSON object.
    Id sdkEvts;
};

// Built on first use, so it does not depend on the order in which static objects are initialized.
BridgeState& state() {
    static BridgeState s;
    return s;
}

// One object for the life of the process: `reset` clears its controller but keeps the object, so
// references taken earlier still mean the current instance.
std::shared_ptr<KestrunSDKN>& shared() {
    static std::shared_ptr<KestrunSDKN> instance = std::make_shared<KestrunSDKN>();
    return instance;
}

// Reads the file anew on each call. A missing Info.plist becomes an empty list and a null root.
std::optional<std::string> infoValue(const char* key) {
    std::string path = shim::Bundle::mainBundle().pathForResource("Info.plist", "");
    shim::PropertyList list = path.empty() ? shim::PropertyList() : shim::PropertyList::fromFile(path);
    Id root = list.isEmpty() ? nullptr : shim::objectFromPropertyList(list.root());
    return sorvik::textMember(root, key);
}

std::string textOf(const Id& object) { return shim::objc::describe(object); }

// Text form of a member: a string itself, a number in decimal, "(null)" when missing.
std::string field(const Id& json, const char* key) { return textOf(sorvik::member(json, key)); }

// A raw member (a string as is; other JSON values by their text); nothing when missing.
std::optional<std::string> raw(const Id& json, const char* key) {
    Id value = sorvik::member(json, key);
    return value ? std::optional<std::string>(textOf(value)) : std::nullopt;
}

// The role of a report (names raw, guild "role_party_name") or of a payment (all text forms,
// guild "guild_name").
QVGameSDKGameRoleInfo roleFrom(const Id& json, bool report) {
    // The two text helpers differ on a missing member: without "golds" the balance is the text
    // "(null)", while a report without "server_name" leaves that name unset.
    QVGameSDKGameRoleInfo role;
    role.serverId = field(json, "server_id");
    role.serverName = report ? raw(json, "server_name") : field(json, "server_name");
    role.gameRoleName = report ? raw(json, "role_name") : field(json, "role_name");
    role.gameRoleID = field(json, "role_id");
    role.gameUserBalance = field(json, "golds");
    role.vipLevel = field(json, "role_vip_level");
    role.gameUserLevel = field(json, "role_level");
    role.partyName = report ? raw(json, "role_party_name") : field(json, "guild_name");
    role.creatTime = field(json, "role_create_time");
    role.gameAreaId = field(json, "server_id");
    role.fightPower = field(json, "score");
    role.profession = " ";
    return role;
}

// Null and anything that is not a string object give "", so callers need no check of their own
// before logging or parsing.
std::string jsonText(const Id& json) {
    return json != nullptr && json->isKindOf(shim::objc::Object::Kind::String) ? textOf(json) : "";
}

void logResult(const char* outcome, const QVGameSDKDelegate::Dict& dict) {
    shim::objc::platformLog("%sQVGameSDK%s%s%s", kStars, outcome, kStars, textOf(dict).c_str());
}

void send(const char* event, const std::string& param) {
    KestrunSDKN::callJS(sorvik::text(event), sorvik::text(param));
}

// The selector strings are what scripts name in their calls, so their spelling is part of the
// interface, "josnToDictionary:retain:" included.
bool addClassMethods(shim::objc::Class* cls) {
    return cls->addClassMethod("initSdk:", &KestrunSDKN::initSdk) && cls->addClassMethod("login", &KestrunSDKN::login) &&
           cls->addClassMethod("logout", &KestrunSDKN::logout) && cls->addClassMethod("exit", &KestrunSDKN::exit) &&
           cls->addClassMethod("setNotchScreenHeight", &KestrunSDKN::setNotchScreenHeight) &&
           cls->addClassMethod("uploadUserData:withContent:", &KestrunSDKN::uploadUserData) &&
           cls->addClassMethod("pay:", &KestrunSDKN::pay) &&
           cls->addClassMethod("openWebPage:", &KestrunSDKN::openWebPage) &&
           cls->addClassMethod("networkChange:", &KestrunSDKN::networkChange) &&
           cls->addClassMethod("sharedInstance", &KestrunSDKN::sharedInstance) &&
           cls->addClassMethod("init:", &KestrunSDKN::initFromScript) &&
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

void KestrunSDKN::reset() {
    state() = BridgeState();
    shared()->setViewController(nullptr);
}

// `initFromScript` ignores its argument, so the null passed here clears nothing; the controller is
// stored by the line after it.
void KestrunSDKN::init(const std::shared_ptr<shim::View>& controller) {
    initFromScript(nullptr);
    shared()->setViewController(controller);
}

void KestrunSDKN::initFromScript(Id controller) {
    (void)controller;
    shim::objc::platformLog("-- 调用初始化 --");
    state().appKey = infoValue("AppKey");
    state().appId = infoValue("AppId");
}

// The order matters. The event table is stored first because the steps after it send through it:
// the waiting network type, then the screen metrics. The SDK is started last, so its answer to the
// delegate finds the table in place.
Id KestrunSDKN::initSdk(Id json) {
    Id events = josnToDictionary(json, true);
    // Every call replaces the table: JSON that is not an object clears one set earlier.
    state().sdkEvts = events != nullptr && events->isKindOf(shim::objc::Object::Kind::Dictionary) ? events : nullptr;
    if (state().curNetType != -1) {
        int32_t waiting = state().curNetType;
        // Taken out before delivery, so a type is delivered once: `networkChange(2)` ahead of
        // `initSdk` stores 2, and a valid `initSdk` then resets the field to -1 and sends "2".
        state().curNetType = -1;
        if (state().sdkEvts) {
            networkChange(waiting);
        }
    }
    setNotchScreenHeight();
    QVGameSDKInitConfigure config;
    config.appId = state().appId;
    config.appKey = state().appKey;
    QVGameSDK::shareInstance()->initWithConfig(config, shared());
    return shim::objc::Number::of(kGameSdkVersion);
}

// Width and height are multiplied by the scale, so 375 at scale 2 is sent as 750. The safe area
// insets go out unscaled; a script that mixes the two has to apply `screenScale` itself.
void KestrunSDKN::setNotchScreenHeight() {
    const shim::DeviceStatus& device = shim::DeviceStatus::current();
    shim::Size screen = shim::Screen::mainBounds().size;
    float scale = device.screenScale;
    Id map = sorvik::makeDict({{"screenWidth", shim::objc::Number::of(static_cast<float>(screen.width * scale))},
                               {"screenHeight", shim::objc::Number::of(static_cast<float>(screen.height * scale))},
                               {"screenScale", shim::objc::Number::of(scale)},
                               {"topSpace", shim::objc::Number::of(static_cast<float>(device.safeAreaInsets.top))},
                               {"bottomSpace", shim::objc::Number::of(static_cast<float>(device.safeAreaInsets.bottom))}});
    send("setNotchScreenHeight", textOf(dictionaryToJson(map)));
}

// Returns nothing to the script: the outcome arrives at `onLoginSuccess` or `onLoginFailure` of
// the shared instance. The controller passed along is the one `init` stored.
void KestrunSDKN::login() {
    shim::objc::platformLog("-- 调用登录 --");
    QVGameSDK::shareInstance()->logonWithController(shared()->viewController(), true, shared());
}

void KestrunSDKN::logout() {
    QVGameSDK::shareInstance()->logoutWithController(shared()->viewController(), shared());
}

// Only writes a log line; neither the process nor the SDK session is ended here.
void KestrunSDKN::exit() { shim::objc::platformLog("exit 退出游戏"); }

void KestrunSDKN::uploadUserData(int32_t type, Id json) {
    shim::objc::platformLog("上报数据 ：%s", jsonText(json).c_str());
    Id role = josnToDictionary(json, true);
    // A report that does not parse carries nothing true: it is refused, not sent with "(null)".
    if (role == nullptr || !role->isKindOf(shim::objc::Object::Kind::Dictionary)) {
        shim::objc::platformLog("错误的上报参数");
        return;
    }
    QVGameSDKGameRoleInfo info = roleFrom(role, true);
    // `roleFrom` does not set the type: it comes from the selector's first argument, not from the
    // JSON.
    info.type = std::to_string(type);
    QVGameSDK::shareInstance()->updateWithRoleInfo(info);
}

// Parameters that do not parse to a JSON object are logged and dropped before the SDK is called.
// The order's outcome comes back through the delegate methods, which log it.
void KestrunSDKN::pay(Id json) {
    shim::objc::platformLog("支付参数 ：%s", jsonText(json).c_str());
    Id p = josnToDictionary(json, true);
    if (p == nullptr || !p->isKindOf(shim::objc::Object::Kind::Dictionary)) {
        shim::objc::platformLog("错误的支付参数");
        return;
    }
    QVGameSDKGameRoleInfo role = roleFrom(p, false);
    QVGameSDKPayOrderInfo order;
    order.goodsID = field(p, "item_id");
    order.productName = raw(p, "item_name");
    order.cpOrderID = raw(p, "order_id");
    order.count = 1;
    order.amount = field(p, "amount");
    order.productDesc = raw(p, "item_desc");
    order.callbackUrl = raw(p, "recharge_callback_url");
    // App id and order id joined by "_": app "1001" and order "A7" give "1001_A7". The remark
    // below carries the same text.
    order.extrasParams = state().appId.value_or("(null)") + "_" + field(p, "order_id");
    // With a count of 1 the unit price equals the total, so both come from "amount": "6.50" is
    // passed as that text and as 6.5. Text that does not start with a number gives 0.
    order.price = std::strtof(field(p, "amount").c_str(), nullptr);
    order.quantifier = "";
    order.remarkInfo = order.extrasParams;
    shim::objc::platformLog("%sQVGameSDK开始拉起支付%sroleInfo:%s,orderInfo:%s", kStars, kStars,
                            role.gameRoleID.value_or("(null)").c_str(), order.cpOrderID.value_or("(null)").c_str());
    QVGameSDK::shareInstance()->payWithOrderInfo(order, role, shared());
}

void KestrunSDKN::openWebPage(Id url) { shim::URLOpener::shared().openURL(jsonText(url)); }

// Reachability can change before the scripts have called `initSdk`. Until then each call
// overwrites the stored type, so only the latest one is delivered.
void KestrunSDKN::networkChange(int32_t type) {
    if (state().sdkEvts == nullptr) {
        state().curNetType = type;
        return;
    }
    shim::objc::platformLog("网络类型 ：%d", type);
    send("networkChange", std::to_string(type));
}

Id KestrunSDKN::sharedInstance() { return shared(); }

// The result can be any JSON value, not just a dictionary, or null when nothing parses; callers
// that need an object check its kind themselves.
Id KestrunSDKN::josnToDictionary(Id json, bool retain) {
    (void)retain;
    std::string text = jsonText(json);
    // Fragments are allowed: a top-level string or number parses too.
    Id parsed = shim::JSONSerialization::JSONObjectWithData(text);
    // A second try for a bare value the parser refused: `5` becomes `[5]` and its one item is
    // returned. The size check turns away `1,2`, which would wrap into two items, and empty text,
    // which wraps into none.
    if (parsed == nullptr) {
        Id wrapped = shim::JSONSerialization::JSONObjectWithData("[" + text + "]");
        if (wrapped != nullptr && wrapped->isKindOf(shim::objc::Object::Kind::Array)) {
            const auto& items = static_cast<const shim::objc::Array&>(*wrapped).items();
            parsed = items.size() == 1 ? items[0] : nullptr;
        }
    }
    return parsed;
}

Id KestrunSDKN::dictionaryToJson(Id map) {
    // Compact JSON: no formatting whitespace, values (user names, tokens) kept as they are.
    std::string json;
    std::string error;
    if (!shim::JSONSerialization::dataWithJSONObject(map, &json, &error)) {
        shim::objc::platformLog("dictionaryToJson: %s", error.c_str());
        // An empty string object rather than null: callers take the result's text with `textOf`,
        // which would turn null into "(null)".
        return sorvik::text("");
    }
    return sorvik::text(json);
}

// Puts `param` into a single-quoted JavaScript literal: callback `f` and param `it's` give
// `jsb.__CALLGAME(f,'it\'s');`. The callback goes in unescaped because it is an expression to
// evaluate, not a string. One pass over the input means that backslashes added by an escape are
// not escaped again.
std::string KestrunSDKN::callGameSource(const std::string& callback, const std::string& param) {
    std::string literal;
    for (size_t i = 0; i < param.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(param[i]);
        if (c == '\\') {
            literal += "\\\\";
        } else if (c == '\'') {
            literal += "\\'";
        } else if (c == '\r') {
            literal += "\\r";
        } else if (c == '\n') {
            literal += "\\n";
        } else if (c == 0xE2 && i + 2 < param.size() && static_cast<unsigned char>(param[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(param[i + 2]) == 0xA8 || static_cast<unsigned char>(param[i + 2]) == 0xA9)) {
            // U+2028 and U+2029 are the bytes E2 80 A8 and E2 80 A9 in UTF-8. JavaScript before
            // ES2019 takes them as line ends, which may not stand inside a string literal.
            literal += static_cast<unsigned char>(param[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // Passes two of the three bytes; the loop's own increment passes the third.
            i += 2;
        } else {
            literal += static_cast<char>(c);
        }
    }
    return "jsb.__CALLGAME(" + callback + ",'" + literal + "');";
}

// An event for which the table has no callback is dropped silently, so scripts receive only the
// events they named. A null `param` is delivered as an empty string.
void KestrunSDKN::callJS(Id event, Id param) {
    Id callback = sorvik::member(state().sdkEvts, jsonText(event));
    if (callback == nullptr) {
        return;
    }
    std::string source = callGameSource(textOf(callback), param ? textOf(param) : "");
    se::ScriptEngine::getInstance()->evalString(source.c_str(), static_cast<ssize_t>(source.size()), nullptr, nullptr);
}

std::string KestrunSDKN::description() const {
    char text[48];
    std::snprintf(text, sizeof(text), "<KestrunSDKN: %p>", static_cast<const void*>(this));
    return text;
}

void KestrunSDKN::onInitSuccess(const Dict& dict) {
    logResult("", dict);
    send("initSucceed", "");
}

void KestrunSDKN::onInitFailure(const Dict& dict) { logResult("", dict); }

void KestrunSDKN::onLoginSuccess(const Dict& dict) {
    // The token is the player's credential: it goes to the game, not to the log.
    logResult("登录成功", sorvik::withoutMember(dict, "token"));
    sorvik::Members map{{"bundle_id", sorvik::text(infoValue("CFBundleIdentifier"))},
                        {"user_id", sorvik::text(field(dict, "userId"))},
                        {"token", sorvik::text(field(dict, "token"))}};
    // Without an app id the member is left out, so the script sees it as absent and not as the
    // text "(null)".
    if (state().appId) {
        map["app_id"] = sorvik::text(*state().appId);
    }
    // The map travels as JSON text inside the string literal; `callGameSource` escapes its quotes
    // and backslashes, so the script gets the same JSON back and can parse it.
    send("loginSucceed", textOf(dictionaryToJson(sorvik::makeDict(map))));
}

// This answer and the four below it end in the log; no event goes to the scripts.
void KestrunSDKN::onLoginFailure(const Dict& dict) { logResult("登录失败", dict); }
void KestrunSDKN::onCreatedOrderSuccess(const Dict& dict) { logResult("创建订单成功", dict); }
void KestrunSDKN::onCreatedOrderFailure(const Dict& dict) { logResult("创建订单失败", dict); }
void KestrunSDKN::onPaySuccessCallback(const Dict& dict) { logResult("支付成功", dict); }
void KestrunSDKN::onPayFaildCallback(const Dict& dict) { logResult("支付失败", dict); }

void KestrunSDKN::onLogoutLoginSuccess(const Dict& dict) {
    logResult("退出成功", dict);
    send("logoutSucceed", "");
}

void KestrunSDKN::onLogoutLoginFailure(const Dict& dict) { logResult("退出失败", dict); }

// Scripts get the same event as for a logout, without the new account's data. The token is kept
// out of the log, as at login.
void KestrunSDKN::onSwitchAccountSuccess(const Dict& dict) {
    logResult("切换账号成功", sorvik::withoutMember(dict, "token"));
    send("logoutSucceed", "");
}

void KestrunSDKN::onSwitchAccountFailure(const Dict& dict) { logResult("切换账号失败", dict); }
void KestrunSDKN::openRechargePageSuccess(const Dict& dict) { logResult("拉起活动页面成功", dict); }
void KestrunSDKN::openRechargePageFailure(const Dict& dict) { logResult("拉起活动页面失败", dict); }
void KestrunSDKN::openWithHarbelSuccess(const Dict& dict) { logResult("拉起Harbel成功", dict); }
void KestrunSDKN::openWithHarbelFailure(const Dict& dict) { logResult("拉起Harbel失败", dict); }
