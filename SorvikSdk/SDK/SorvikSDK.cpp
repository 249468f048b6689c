/*
 * Joins the channel's dialogs and the server requests into the calls a game makes: each call
 * returns a code at once, and the outcome follows as a notification on the main queue. Start-up
 * polls the network until it is reachable and then marks the SDK ready. Login runs from the dialog
 * through the real-name step to the server sign-in, which sets the user id. Payment first places
 * an order with the server and then opens the pay view. The ready flag and the user id decide
 * which calls are accepted, and callbacks check a weak reference so that they do nothing after a
 * reset.
 */
#include "SorvikSdk/SDK/SorvikSDK.h"

#include "SorvikSdk/SDK/Channel/SorvikFloatView.h"
#include "SorvikSdk/SDK/Channel/SorvikLoginView.h"
#include "SorvikSdk/SDK/Channel/SorvikPayView.h"
#include "SorvikSdk/SDK/Channel/SorvikRealView.h"
#include "SorvikSdk/SDK/api/SorvikApi.h"
#include "SorvikSdk/SDK/config/SorvikSDKGameConfig.h"

#include "shim/foundation/MainQueue.h"
#include "shim/foundation/NotificationCenter.h"
#include "shim/objc/Null.h"
#include "shim/objc/Number.h"
#include "shim/objc/PlatformLog.h"
#include "shim/systemconfiguration/NetworkReachability.h"
#include "shim/uikit/Screen.h"
#include "shim/uikit/Window.h"

#include <optional>

using shim::objc::Id;
using sorvik::text;

const char* const kSorvikSDKNotiInitDidFinished = "kSorvikSDKNotiInitDidFinished";
const char* const kSorvikSDKNotiLogin = "kSorvikSDKNotiLogin";
const char* const kSorvikSDKNotiLogout = "kSorvikSDKNotiLogout";
const char* const kSorvikSDKNotiRecharge = "kSorvikSDKNotiRecharge";
const char* const kSorvikSDKNotiRealAuth = "kSorvikSDKNotiRealAuth";
const char* const kSorvikSDKKeyError = "error";
const char* const kSorvikSDKKeyMsg = "msg";
const double SorvikSdkVersionNumber = 1.0;
const char SorvikSdkVersionString[] = "@(#)PROGRAM:SorvikSdk  PROJECT:SorvikSdk-1\n";

namespace {

// The public host whose reachability the start-up poll reads.
constexpr const char* kPollHost = "www.apple.com";

Id code(int32_t value) { return shim::objc::Number::of(value); }

// Common shape of the real-name results. The error is 0 even when the player cancelled;
// "isRealName" of "0" and an age of "-1" tell that case apart.
sorvik::Members realInfo(const char* msg, const std::string& isRealName, const std::string& age) {
    return {{kSorvikSDKKeyError, code(0)}, {kSorvikSDKKeyMsg, text(msg)}, {"isRealName", text(isRealName)},
            {"age", text(age)}, {"isResumeGame", text("1")}, {"realOther", text("")}};
}

// The sign-in reply as logged: the login token in member "c" left out.
Id withoutToken(const Id& reply) {
    Id c = sorvik::member(reply, "c");
    if (c == nullptr) {
        return reply;
    }
    // The cast relies on "c" having been found, which takes a dictionary. The entries are copied,
    // so the reply itself keeps its token for signInReplied.
    sorvik::Members entries = static_cast<const shim::objc::Dictionary&>(*reply).entries();
    entries["c"] = sorvik::withoutMember(c, "token");
    return sorvik::makeDict(entries);
}

// A reply member as a text: its "%@" form, nothing when absent or null.
std::optional<std::string> memberText(const Id& dict, const char* key) {
    Id value = sorvik::member(dict, key);
    if (value == nullptr || shim::objc::isNull(value)) {
        return std::nullopt;
    }
    return sorvik::describe(value);
}

// Puts the dialog on the key window and returns it so the caller can set its callbacks. Callers do
// not store a strong reference, so from then on the window is what keeps it.
template <typename View>
std::shared_ptr<View> showDialog() {
    auto view = View::create(shim::Screen::mainBounds());
    shim::Window::keyWindow()->addSubview(view);
    return view;
}

// The process's one SDK: empty until its first use, and again after a reset.
std::optional<SorvikSDK>& holder() {
    static std::optional<SorvikSDK> instance;
    return instance;
}

} // namespace

SorvikSDK& SorvikSDK::defaultInstance() {
    std::optional<SorvikSDK>& instance = holder();
    if (!instance) {
        instance.emplace(Key());
    }
    return *instance;
}

void SorvikSDK::reset() {
    std::optional<SorvikSDK>& instance = holder();
    if (instance) {
        // The poll repeats until it is cancelled, so it has to be stopped while its id can still
        // be read.
        shim::MainQueue::cancel(instance->_netTimer);
        instance.reset();
    }
}

void SorvikSDK::send(const char* name, const char* label, const sorvik::Members& info, const shim::objc::Id& object) {
    shim::objc::platformLog("SorvikLog:%s", label);
    shim::NotificationCenter::Notification notification{name, object, sorvik::makeDict(info)};
    // Observers run on a later turn of the main queue, after the caller has returned: a bad
    // configuration gives -10 as the return value first and as a notification afterwards. The
    // block holds its own copy of the notification.
    shim::MainQueue::post([notification] { shim::NotificationCenter::defaultCenter().post(notification); });
}

void SorvikSDK::sendSorvikInitNoti(const sorvik::Members& info) { send(kSorvikSDKNotiInitDidFinished, "聚合初始化通知", info); }
void SorvikSDK::sendSorvikLoginNoti(const sorvik::Members& info) { send(kSorvikSDKNotiLogin, "聚合登录通知", info); }
void SorvikSDK::sendSorvikPayNoti(const sorvik::Members& info, const shim::objc::Id& order) {
    send(kSorvikSDKNotiRecharge, "聚合支付通知", info, order);
}
void SorvikSDK::sendSorvikRealNoti(const sorvik::Members& info) { send(kSorvikSDKNotiRealAuth, "聚合实名通知", info); }

void SorvikSDK::sendSorvikLogoutNoti(const sorvik::Members& info) {
    // Cleared at once, not when the notification is delivered, so by the time observers run a
    // payment or a second logout already gets -301.
    _userid.reset();
    send(kSorvikSDKNotiLogout, "聚合登出通知", info);
}

// A return of 0 only means that start-up has begun; the notification with error 0 tells the game
// that it may log in. A missing or empty game id is refused before anything is stored.
int32_t SorvikSDK::initWithConfig(const std::shared_ptr<SorvikSDKInitConfig>& config) {
    if (config == nullptr || !config->gameid || config->gameid->empty()) {
        sendSorvikInitNoti({{kSorvikSDKKeyError, code(-10)}});
        return -10;
    }
    _config = config;
    shim::objc::platformLog("渠道名 = %s", sorvik::describe(SorvikSDKGameConfig::getChannel()).c_str());
    shim::objc::platformLog("游戏id = %s", sorvik::describe(SorvikSDKGameConfig::getGameId()).c_str());
    SorvikSDKGameConfig::checkServerSettings();
    // A repeated call replaces the running poll, so two timers never run side by side.
    shim::MainQueue::cancel(_netTimer);
    _netTimer = shim::MainQueue::every(1.0, [weak = weakSelf()] {
        if (SorvikSDK* self = weak.get()) {
            self->requestForNetSwitch();
        }
    });
    // The first check is made right away, so a working network does not cost a second of waiting.
    requestForNetSwitch();
    return 0;
}

void SorvikSDK::requestForNetSwitch() {
    auto probe = shim::NetworkReachability::createWithName(kPollHost);
    uint32_t flags = 0;
    // No probe, no flags or no reachable bit all mean "not yet": the timer is left running and the
    // next second tries again.
    if (probe == nullptr || !probe->getFlags(&flags) || (flags & shim::NetworkReachability::Reachable) == 0) {
        return;
    }
    shim::objc::platformLog("SorvikLog:%s", "网络正常了");
    // The poll stops before the finish is posted, so later ticks cannot finish the same start-up
    // again.
    shim::MainQueue::cancel(_netTimer);
    _netTimer = 0;
    shim::MainQueue::post([weak = weakSelf()] {
        if (SorvikSDK* self = weak.get()) {
            shim::objc::platformLog("SorvikLog:%s", "主线程里初始化");
            self->_initChannelSdk();
        }
    });
}

void SorvikSDK::_initChannelSdk() {
    // Raised before the notification goes out, so an observer can call login directly from its
    // handler.
    _sdkIsInit = true;
    sendSorvikInitNoti({{kSorvikSDKKeyError, code(0)}});
}

Id SorvikSDK::channelType() { return SorvikSDKGameConfig::getChannel(); }

int32_t SorvikSDK::showToolBar(int32_t place) {
    (void)place;
    shim::objc::platformLog("调用显示工具栏");
    return 0;
}

int32_t SorvikSDK::hideToolBar() {
    shim::objc::platformLog("调用隐藏工具栏");
    return 0;
}

uint64_t SorvikSDK::supportedInterfaceOrientationsForWindow() {
    std::optional<std::string> flag = SorvikSDKGameConfig::defaultInstance().getIsLandscape();
    // A flag reading as 1 gives the mask 24; any other value, or no flag, gives 2.
    return (flag && sorvik::integerValue(text(*flag)) == 1) ? 24 : 2;
}

int32_t SorvikSDK::openURL(const std::string& url) {
    (void)url;
    return 0;
}

int32_t SorvikSDK::login() {
    // The device id may be the advertising identifier: the line says only whether there is one.
    shim::objc::platformLog("SorvikLog:设备码 = %s", SorvikSDKGameConfig::getUUID().empty() ? "(null)" : "<hidden>");
    // Until start-up has finished the answer is -20 and no dialog appears. The 0 below means only
    // that the dialog is up; the result comes as the login notification.
    if (!_sdkIsInit) {
        return -20;
    }
    auto view = showDialog<SorvikLoginView>();
    view->completionBlock = [weak = weakSelf()](const sorvik::Dict& result) {
        if (SorvikSDK* self = weak.get()) {
            self->loginViewFinished(result);
        }
    };
    return 0;
}

// The dialog's code is a text, "0" or "-1", read here as a number. A failure is announced as -2
// and ends the login.
void SorvikSDK::loginViewFinished(const sorvik::Dict& result) {
    if (sorvik::integerMember(result, "code") != 0) {
        SorvikSDKGameConfig::showWarningMsg(sorvik::textMember(result, "msg"));
        sendSorvikLoginNoti({{kSorvikSDKKeyError, code(-2)}, {kSorvikSDKKeyMsg, sorvik::member(result, "msg")}});
        return;
    }
    // Kept because the real-name step may come in between, and doSignUserWithDic needs this result
    // after it.
    _loginData = result;
    Id rzdic = sorvik::member(result, "rzdic");
    // A non-zero "nrz" means the reply already carries a real-name state, so it is used directly;
    // with 0 the player is asked.
    if (sorvik::integerMember(rzdic, "nrz") != 0) {
        checkRzWithDic(rzdic);
    } else {
        showRzView();
    }
}

void SorvikSDK::showRzView() {
    auto view = showDialog<SorvikRealView>();
    view->completionBlock = [weak = weakSelf()](const Id& reply) {
        shim::objc::platformLog("实名回调 resultDic = %s", sorvik::describe(reply).c_str());
        if (SorvikSDK* self = weak.get()) {
            self->checkRzWithDic(reply);
        }
    };
    // Held weakly, just so that checkRzWithDic can remove the dialog after a successful check.
    _rzView = view;
}

// Takes either the channel's login reply or the real-name dialog's reply, with null for a cancel.
// With "z" at 1, an "nrz" of 1 gives real name "1" and age "20", 2 gives "1" and "10", and other
// values give "0" and "-1".
void SorvikSDK::checkRzWithDic(const Id& dic) {
    if (dic != nullptr && sorvik::integerMember(dic, "z") == 1) {
        long long nrz = sorvik::integerMember(dic, "nrz");
        bool real = nrz == 1 || nrz == 2;
        auto info = realInfo("成功", real ? "1" : "0", nrz == 1 ? "20" : (nrz == 2 ? "10" : "-1"));
        if (nrz > 0) {
            _realNameInfo = sorvik::makeDict(info);
        }
        if (auto view = _rzView.lock()) {
            view->removeFromSuperview();
        }
    } else {
        _realNameInfo = sorvik::makeDict(realInfo("用户取消认证", "0", "-1"));
    }
    // Reached on both branches: a cancelled real-name check does not stop the sign-in.
    doSignUserWithDic();
}

// Sends the channel result stored by loginViewFinished, which therefore has to run first.
void SorvikSDK::doSignUserWithDic() {
    sorvik::Dict data = _loginData;
    SorvikApi::SV_gameLogin(sorvik::textMember(data, "name"), data, [weak = weakSelf()](const Id& reply) {
        if (SorvikSDK* self = weak.get()) {
            self->signInReplied(reply);
        }
    });
}

void SorvikSDK::signInReplied(const Id& reply) {
    Id c = sorvik::member(reply, "c");
    shim::objc::platformLog("SorvikLog:聚合登录结果 = %s", sorvik::describe(withoutToken(reply)).c_str());
    sorvik::Members info;
    std::string age = "-1";
    // Three outcomes: a reply that is not a dictionary gives error -2, an "a" of 1 gives 0 with
    // the user's data, and anything else gives -3 with the server's text from "b".
    if (reply == nullptr || !reply->isKindOf(shim::objc::Object::Kind::Dictionary)) {
        SorvikSDKGameConfig::showWarningMsg(std::string("接口异常"));
        info = {{kSorvikSDKKeyError, code(-2)}};
    } else if (sorvik::integerMember(reply, "a") == 1) {
        // This id is what marks a player as signed in for payment, role reports and logout. A
        // missing or null name leaves it empty, and those calls then treat the player as signed
        // out.
        _userid = memberText(c, "username");
        _userToken = memberText(c, "token");
        _loginTime = memberText(c, "logintime");
        info = {{kSorvikSDKKeyError, code(0)}, {"uid", sorvik::member(c, "username")},
                {"user_token", sorvik::member(c, "token")}, {"user_logintime", sorvik::member(c, "logintime")}};
        Id cAge = sorvik::member(c, "age");
        // A missing, null or empty age ends up as "-1", the value setRealInfoWithAge takes for not
        // verified; an age of 18 stays "18" and counts as verified.
        age = (cAge == nullptr || shim::objc::isNull(cAge)) ? "" : sorvik::describe(cAge);
        if (age.empty()) {
            age = "-1";
        }
        showFloat();
    } else {
        SorvikSDKGameConfig::showWarningMsg(sorvik::textMember(reply, "b"));
        info = {{kSorvikSDKKeyError, code(-3)}, {kSorvikSDKKeyMsg, sorvik::member(reply, "b")}};
    }
    // The login notification is queued before the real-name one, and both are sent after a failed
    // sign-in too, then with an age of "-1".
    sendSorvikLoginNoti(info);
    setRealInfoWithAge(age);
}

void SorvikSDK::showFloat() {
    const auto& floatView = SorvikFloatView::shareInstance();
    floatView->showFloat();
    // Set anew on each sign-in, because the button is shared and outlives a single login. The
    // button hides itself after running the block.
    floatView->clickBlock = [weak = weakSelf()] {
        SorvikSDK* self = weak.get();
        // Only a signed-in player can be switched out.
        if (self != nullptr && self->_userid) {
            self->sendSorvikLogoutNoti({{kSorvikSDKKeyError, code(0)}});
        }
    };
}

void SorvikSDK::setRealInfoWithAge(const std::string& age) {
    auto info = realInfo("成功", age == "-1" ? "0" : "1", age);
    // Replaces what checkRzWithDic stored, so the age from the server's sign-in has the last word.
    _realNameInfo = sorvik::makeDict(info);
    sendSorvikRealNoti(info);
}

int32_t SorvikSDK::logout() {
    if (!_sdkIsInit) {
        return -20;
    }
    // A second logout ends here with -301, since sendSorvikLogoutNoti has already cleared the user
    // id.
    if (!_userid) {
        return -301;
    }
    _realNameInfo = nullptr;
    SorvikFloatView::shareInstance()->hideFloat();
    sendSorvikLogoutNoti({{kSorvikSDKKeyError, code(0)}});
    return 0;
}

void SorvikSDK::updateRoleInfoWith(const std::shared_ptr<SorvikSDKGameRoleInfo>& roleInfo, bool isCreate) {
    (void)isCreate;
    if (!_userid) {
        shim::objc::platformLog("SorvikLog:%s", "渠道sdk用户已退出，上报没有意义了");
        return;
    }
    SorvikSDKGameRoleInfo role = roleInfo ? *roleInfo : SorvikSDKGameRoleInfo();
    // The role goes out in two independent requests. Their replies are only logged, so a failure
    // of either does not reach the game.
    SorvikApi::SV_channelUpdateRoleInfo(role, [](const Id& reply) {
        if (reply != nullptr) {
            shim::objc::platformLog("SorvikLog:角色上报结果 = %s", sorvik::describe(reply).c_str());
        }
    });
    SorvikApi::SV_updateRoleInfo(role, [](const Id& reply) {
        if (reply != nullptr) {
            shim::objc::platformLog("SorvikLog:角色上报结果2 = %s", sorvik::describe(reply).c_str());
        }
    });
}

int32_t SorvikSDK::payOrderInfo(const std::shared_ptr<SorvikSDKPayOrderInfo>& orderInfo,
                                const std::shared_ptr<SorvikSDKGameRoleInfo>& roleInfo) {
    if (!_sdkIsInit) {
        return -20;
    }
    if (!_userid) {
        return -301;
    }
    // A null order becomes a default one, so the steps below always have an object to work on.
    std::shared_ptr<SorvikSDKPayOrderInfo> order = orderInfo ? orderInfo : std::make_shared<SorvikSDKPayOrderInfo>();
    if (!order->productDesc || order->productDesc->empty()) {
        // An empty description is filled with count and product name, "(null)" standing in for a
        // missing name. This writes into the caller's own order object, which is also the one
        // attached to the payment notifications.
        order->productDesc = std::to_string(order->count) + order->productName.value_or("(null)");
    }
    _orderInfo = order;
    _roleInfo = roleInfo;
    SorvikSDKGameRoleInfo role = roleInfo ? *roleInfo : SorvikSDKGameRoleInfo();
    // Order and role travel with the request instead of being read from the members on reply,
    // because another payment may have replaced those by then.
    SorvikApi::SV_payOrderInfo(*order, role, [weak = weakSelf(), order, roleInfo](const Id& reply) {
        if (SorvikSDK* self = weak.get()) {
            self->orderReplied(reply, order, roleInfo);
        }
    });
    return 0;
}

void SorvikSDK::orderReplied(const Id& reply, const std::shared_ptr<SorvikSDKPayOrderInfo>& order,
                             const std::shared_ptr<SorvikSDKGameRoleInfo>& role) {
    shim::objc::platformLog("SorvikLog:聚合订单提交 = %s", sorvik::describe(reply).c_str());
    // No reply and a refusal both end in -400; they differ in the message, a fixed text here and
    // the server's "b" in the last branch. The game's order id goes along so that the game can
    // match the failure to its order.
    if (reply == nullptr) {
        SorvikSDKGameConfig::showWarningMsg(std::string("接口异常"));
        sendSorvikPayNoti({{kSorvikSDKKeyError, code(-400)}, {kSorvikSDKKeyMsg, text("服务器连接错误")},
                           {"cpOrderId", text(order->cpOrderID)}},
                          order);
    } else if (sorvik::integerMember(reply, "a") == 1) {
        _orderid = memberText(sorvik::member(reply, "c"), "orderid");
        // Each pay view keeps its own order: a later payment must not change what this one reports.
        shim::MainQueue::post([weak = weakSelf(), order, role, orderId = _orderid] {
            if (SorvikSDK* self = weak.get()) {
                self->doShowPay(order, role, orderId);
            }
        });
    } else {
        SorvikSDKGameConfig::showWarningMsg(sorvik::textMember(reply, "b"));
        sendSorvikPayNoti({{kSorvikSDKKeyError, code(-400)}, {kSorvikSDKKeyMsg, sorvik::member(reply, "b")},
                           {"cpOrderId", text(order->cpOrderID)}},
                          order);
    }
}

void SorvikSDK::doShowPay(const std::shared_ptr<SorvikSDKPayOrderInfo>& order,
                          const std::shared_ptr<SorvikSDKGameRoleInfo>& role, const Text& orderId) {
    auto view = showDialog<SorvikPayView>();
    // The view's controls already exist at this point, so setting the order fills their texts at
    // once.
    view->setOrderInfo(order);
    view->roleInfo = role;
    view->myOrderId = orderId;
    view->completionBlock = [weak = weakSelf(), order, orderId](const sorvik::Dict& result) {
        if (SorvikSDK* self = weak.get()) {
            self->doPayNotiWithResult(result, order, orderId);
        }
    };
}

void SorvikSDK::doPayNotiWithResult(const sorvik::Dict& result, const std::shared_ptr<SorvikSDKPayOrderInfo>& order,
                                    const Text& orderId) {
    long long value = sorvik::integerMember(result, "code");
    // Turns the pay view's code into the game's: "0" stays 0, "-1" becomes -400, and anything
    // else, such as the "-2" of the close button, becomes -401. The message below follows the same
    // three cases.
    int32_t error = value == 0 ? 0 : (value == -1 ? -400 : -401);
    const char* msg = value == 0 ? "Pay success" : (value == -1 ? "Pay fail" : "Pay cancel");
    sendSorvikPayNoti({{kSorvikSDKKeyError, code(error)}, {kSorvikSDKKeyMsg, text(msg)},
                       {"cpOrderId", text(order ? order->cpOrderID : std::nullopt)}, {"orderId", text(orderId)}},
                      order);
}
