/*
 * Joins a game to two back ends: the channel SDK, which runs the login and payment screens, and
 * the maker's server, which confirms accounts and creates orders. Calls go out directly, while
 * channel answers return as notifications and server answers as replies; both end in the delegate
 * given with the latest call. Init must come first, because it stores the game id and registers
 * the notification handlers. A login then passes through channel, account sync and real-name
 * check, and a payment through server order and channel payment. Pending replies hold the instance
 * weakly, so they lapse once it is gone.
 */
#include "QVGAMESDK/Src/Controller/QVGameSDK.h"

#include "QVGAMESDK/Src/Controller/LOGON/QVGameSDKRealNameView.h"
#include "QVGAMESDK/Src/Controller/WEB/QVGameSDKWebView.h"
#include "QVGAMESDK/Src/Tools/CharacterTools.h"
#include "QVGAMESDK/Src/Tools/QVSettings.h"
#include "QVGAMESDK/Support/QVHTTPClient.h"
#include "SorvikSdk/SDK/SorvikSDK.h"
#include "SorvikSdk/SDK/config/SorvikMsg.h"

#include "shim/objc/PlatformLog.h"
#include "shim/security/Keychain.h"
#include "shim/uikit/Screen.h"
#include "shim/uikit/Window.h"

#include <cstdlib>

using shim::objc::Id;
using sorvik::text;

// The "@(#)" mark is what the Unix what command searches for in a binary.
const char QVGAMESDKVersionString[] = "@(#)PROGRAM:QVGAMESDK  PROJECT:QVGAMESDK-3.2.0\n";
const double QVGAMESDKVersionNumber = 3.2;

namespace {

constexpr const char* kThirdType = "velamo";

// Returns a reference to the slot itself, so shareInstance can fill it and resetShared can empty
// it.
std::shared_ptr<QVGameSDK>& sharedSlot() {
    static std::shared_ptr<QVGameSDK> instance;
    return instance;
}

// A dictionary from a key list that ends just before its first absent value.
Id orderedDict(const std::vector<std::pair<const char*, std::optional<std::string>>>& entries) {
    sorvik::Members members;
    for (const auto& [key, value] : entries) {
        if (!value) {
            break;
        }
        members[key] = text(*value);
    }
    return sorvik::makeDict(members);
}

Id codeMsg(const char* code, const char* msg) { return sorvik::makeDict({{"code", text(code)}, {"msg", text(msg)}}); }

void toast(const Id& reply) { SorvikMsg::showMessage(sorvik::textMember(reply, "msg")); }

std::string orNone(const std::optional<std::string>& value) { return value.value_or("无"); }

void logRole(const QVGameSDKGameRoleInfo& r) {
    // The temporary strings from orNone live until this whole call ends, so the c_str pointers
    // stay valid while the line is formatted.
    shim::objc::platformLog("QVGameSDK role: serverId=%s serverName=%s roleName=%s roleId=%s balance=%s vip=%s level=%s "
                            "party=%s creatTime=%s area=%s power=%s profession=%s attach=%s type=%s",
                            orNone(r.serverId).c_str(), orNone(r.serverName).c_str(), orNone(r.gameRoleName).c_str(),
                            orNone(r.gameRoleID).c_str(), orNone(r.gameUserBalance).c_str(), orNone(r.vipLevel).c_str(),
                            orNone(r.gameUserLevel).c_str(), orNone(r.partyName).c_str(), orNone(r.creatTime).c_str(),
                            orNone(r.gameAreaId).c_str(), orNone(r.fightPower).c_str(), orNone(r.profession).c_str(),
                            orNone(r.attach).c_str(), orNone(r.type).c_str());
}

// The life-cycle events go on to the channel SDK, whose answer is not read.
int32_t forward(int32_t (SorvikSDK::*event)()) {
    (SorvikSDK::defaultInstance().*event)();
    return 1;
}

// An absent value stays absent, so its key is left out of the form rather than sent empty.
std::optional<std::string> base64(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    // An empty string is a value, not an absence: its key stays in the form with empty text, as
    // with "thirdOrderNo" in a payment.
    return CharacterTools::encodeBase64(*value);
}

// The role fields the channel SDK is given both with a role report and with a payment.
std::shared_ptr<SorvikSDKGameRoleInfo> channelRoleOf(const QVGameSDKGameRoleInfo& r) {
    // Holds only what both callers share. Each adds its own party and balance values afterwards,
    // so a field set here would reach both reports and payments.
    auto role = std::make_shared<SorvikSDKGameRoleInfo>();
    role->gameRoleID = r.gameRoleID;
    role->serverId = r.serverId;
    role->serverName = r.serverName;
    role->gameRoleName = r.gameRoleName;
    role->gameUserLevel = r.gameUserLevel;
    role->vipLevel = r.vipLevel;
    return role;
}

} // namespace

// The result refers to the slot, not to a copy. A caller that must keep the instance across
// resetShared has to copy the pointer.
const std::shared_ptr<QVGameSDK>& QVGameSDK::shareInstance() {
    auto& instance = sharedSlot();
    if (instance == nullptr) {
        instance = std::make_shared<QVGameSDK>();
    }
    return instance;
}

// Drops the slot's own reference only; the instance lives on while others hold it, and the next
// shareInstance makes a new one.
void QVGameSDK::resetShared() { sharedSlot().reset(); }

QVGameSDK::~QVGameSDK() {
    // The notification centre outlives this object, so its registrations have to be taken back
    // here.
    for (auto id : _observers) {
        shim::NotificationCenter::defaultCenter().removeObserver(id);
    }
}

// --- init -----------------------------------------------------------------------------------------

void QVGameSDK::initWithConfig(const QVGameSDKInitConfigure& config, const Delegate& delegate) {
    // Stored before the request goes out, since the answer comes later through the channel and is
    // reported to this delegate.
    _delegate = delegate;
    _thirdType = kThirdType;
    _gameId = config.appId;
    // The server is given the id in place of a name as well.
    _gameName = config.appId;
    // The weak pointer keeps a slow request from prolonging the life of the instance; a reply that
    // comes too late is ignored.
    std::weak_ptr<QVGameSDK> weak = weak_from_this();
    QVHTTPClient::POST("/api/packageConfig/getConfigInfo", {{"thirdType", _thirdType}, {"gameId", _gameId}},
                       QVHTTPClient::Reader::Raw, [weak](const Id& reply) {
                           auto self = weak.lock();
                           if (!self) {
                               return;
                           }
                           // Code 1 means the configuration was found, and its "data" carries the
                           // channel's parameters. Any other code shows the server's message and
                           // the channel SDK is not started.
                           if (sorvik::integerMember(reply, "code") == 1) {
                               self->channelInitWithChannelParam(sorvik::member(reply, "data"));
                           } else {
                               toast(reply);
                           }
                       });
}

void QVGameSDK::observeChannel() {
    // One registration for the life of the instance: a second init must not double every answer.
    if (!_observers.empty()) {
        return;
    }
    std::weak_ptr<QVGameSDK> weak = weak_from_this();
    // Wraps a member function as a notification handler. Each handler holds the instance weakly,
    // because the instance stores the registrations and a strong pointer would keep it alive
    // through the notification centre.
    auto route = [weak](void (QVGameSDK::*handler)(const shim::NotificationCenter::Notification&)) {
        return [weak, handler](const shim::NotificationCenter::Notification& note) {
            if (auto self = weak.lock()) {
                ((*self).*handler)(note);
            }
        };
    };
    auto& center = shim::NotificationCenter::defaultCenter();
    _observers = {center.addObserver(kSorvikSDKNotiInitDidFinished, route(&QVGameSDK::sorvikInitResult)),
                  center.addObserver(kSorvikSDKNotiLogin, route(&QVGameSDK::sorvikLoginResult)),
                  center.addObserver(kSorvikSDKNotiLogout, route(&QVGameSDK::sorvikLogoutResult)),
                  center.addObserver(kSorvikSDKNotiRecharge, route(&QVGameSDK::sorvikRechargeResult))};
}

void QVGameSDK::channelInitWithChannelParam(const Id& data) {
    // The handlers are registered before the channel SDK starts, so its init answer cannot arrive
    // unheard.
    observeChannel();
    auto config = std::make_shared<SorvikSDKInitConfig>();
    Id gameId = sorvik::member(data, "Wsdk_GameId");
    // When the server sends no id, the field keeps the default of the config object.
    if (gameId != nullptr) {
        config->gameid = sorvik::describe(gameId);
    }
    SorvikSDK::defaultInstance().initWithConfig(config);
}

void QVGameSDK::sorvikInitResult(const shim::NotificationCenter::Notification& note) {
    Delegate target = delegate();
    if (!target) {
        return;
    }
    // The game sees "1" for success and "-1" for failure; the channel's own error number is not
    // passed on.
    if (sorvik::integerMember(note.userInfo, kSorvikSDKKeyError) == 0) {
        target->onInitSuccess(sorvik::makeDict({{"code", text("1")}}));
    } else {
        target->onInitFailure(sorvik::makeDict({{"code", text("-1")}}));
    }
}

// --- login ----------------------------------------------------------------------------------------

void QVGameSDK::logonWithController(const Controller& controller, bool isAutoLogon, const Delegate& delegate) {
    (void)isAutoLogon;
    _isSwitchAccount = false;
    _delegate = delegate;
    // Kept for later: the real-name form appears on this view, and an account switch logs in with
    // it again.
    _viewController = controller;
    // A nonzero result means the call itself was refused, which is reported at once. Zero only
    // says that the login began; its outcome arrives in sorvikLoginResult.
    if (SorvikSDK::defaultInstance().login() != 0) {
        if (Delegate target = this->delegate()) {
            target->onLoginFailure(codeMsg("-1", "登录失败"));
        }
    }
}

void QVGameSDK::sorvikLoginResult(const shim::NotificationCenter::Notification& note) {
    if (sorvik::integerMember(note.userInfo, kSorvikSDKKeyError) != 0) {
        return;
    }
    std::string uid = sorvik::describe(sorvik::member(note.userInfo, "uid"));
    // The token joins two channel values with '&': "abc" and "1700" become "abc&1700". The server
    // receives this as one field.
    _token = sorvik::describe(sorvik::member(note.userInfo, "user_token")) + "&" +
             sorvik::describe(sorvik::member(note.userInfo, "user_logintime"));
    // The channel supplies only an id here, so it serves as the user name too. Both must be set
    // before logonForm reads them.
    _userId = uid;
    _userName = uid;
    std::weak_ptr<QVGameSDK> weak = weak_from_this();
    QVHTTPClient::POST("/api/mix/userInfoV2", logonForm(), QVHTTPClient::Reader::JSON, [weak](const Id& reply) {
        if (auto self = weak.lock()) {
            self->logonReplied(reply);
        }
    });
}

// Shared by the account sync and the real-name check, so both requests describe the same login.
// The last two fields are empty strings rather than absent values, which keeps their keys in the
// form.
std::vector<std::pair<std::string, QVGameSDK::Text>> QVGameSDK::logonForm() const {
    return {{"thirdType", _thirdType}, {"qvGameId", _gameId}, {"gameName", _gameName}, {"userId", _userId},
            {"userName", _userName},   {"token", _token},     {"pi", std::string()},  {"channelToken", std::string()}};
}

void QVGameSDK::logonReplied(const Id& reply) {
    _logonModel = QVGameSDKLogonModel::fromReply(reply);
    // The model has already turned the code into text, so a reply with 1 and one with "1" are
    // treated alike.
    if (sorvik::integerValue(text(_logonModel->code)) != 1) {
        toast(reply);
        reportLoginFailure(reply);
        return;
    }
    // Only a successful sync may replace the stored token: a refusal must not wipe it.
    if (_logonModel->token) {
        // Must be stored before the next step, because the real-name form reads this entry from
        // the keychain when it is submitted.
        shim::Keychain::setString(*_logonModel->token, "QVTOKEN");
    } else {
        shim::Keychain::remove("QVTOKEN");
    }
    checkWithVerifiedParam();
}

// The second server step of a login. The game hears nothing until this reply has been judged.
void QVGameSDK::checkWithVerifiedParam() {
    std::weak_ptr<QVGameSDK> weak = weak_from_this();
    QVHTTPClient::POST("/api/mix/qvSecondRealName", logonForm(), QVHTTPClient::Reader::JSON, [weak](const Id& reply) {
        if (auto self = weak.lock()) {
            self->verifiedReplied(reply);
        }
    });
}

void QVGameSDK::verifiedReplied(const Id& reply) {
    // A reply without "code" proves nothing: only an explicit 0 counts as verified.
    Id code = sorvik::member(reply, "code");
    // Both the number 0 and the text "0" pass. A missing code, an empty text or a value of another
    // type leads to the real-name form.
    bool verified = code != nullptr && (code->isKindOf(shim::objc::Object::Kind::Number)
                                            ? sorvik::integerOf(code) == 0
                                            : code->isKindOf(shim::objc::Object::Kind::String) &&
                                                  sorvik::describe(code) == "0");
    if (verified) {
        reportLoginSuccess();
        return;
    }
    // Not being verified is no failure yet: the user sees the reason and gets the form, whose
    // result then ends the login.
    toast(reply);
    showRealNameView();
}

void QVGameSDK::showRealNameView() {
    auto view = QVGameSDKRealNameView::create();
    // The parent view takes ownership of the form, which therefore survives the end of this
    // method. Without a stored view the key window is used.
    view->initWithView(_viewController ? _viewController : shim::Window::keyWindow());
    std::weak_ptr<QVGameSDK> weak = weak_from_this();
    view->setSuccess([weak](const Id&) {
        if (auto self = weak.lock()) {
            self->reportLoginSuccess();
        }
    });
    // The form stays open after a failure, so this can run once for each attempt, and a later
    // success is still reported.
    view->setFailure([weak](const Id& reply) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // A failure without a reply (no connection, no signing key) still ends the login.
        Id result = reply != nullptr ? reply : codeMsg("-1", "实名认证失败");
        toast(result);
        self->reportLoginFailure(result);
    });
}

void QVGameSDK::reportLoginSuccess() {
    std::optional<std::string> age;
    // The real-name part exists only when the reply held a dictionary for it, so both pointers are
    // tested.
    if (_logonModel && _logonModel->realNameInfo) {
        age = _logonModel->realNameInfo->age;
    }
    // The list ends at its first absent value. Without an age the game receives code, msg, userId,
    // username and token, but not channelUserId or the entries behind it. An empty age does not
    // cut the list.
    _logonSuccesscallBack = orderedDict({{"code", "1"},
                                         {"msg", "success"},
                                         {"userId", _logonModel ? _logonModel->data : std::nullopt},
                                         {"username", _userId},
                                         {"token", _logonModel ? _logonModel->token : std::nullopt},
                                         {"age", age},
                                         {"channelUserId", _userId},
                                         {"isAuthenticated", "YES"},
                                         {"channelID", ""},
                                         {"pi", ""}});
    if (Delegate target = delegate()) {
        // The flag chooses the pair of callbacks; logonWithController and logoutWithController
        // clear it, and switchAccountWithController sets it.
        if (_isSwitchAccount) {
            target->onSwitchAccountSuccess(_logonSuccesscallBack);
        } else {
            target->onLoginSuccess(_logonSuccesscallBack);
        }
    }
}

void QVGameSDK::reportLoginFailure(const Id& dict) {
    if (Delegate target = delegate()) {
        if (_isSwitchAccount) {
            target->onSwitchAccountFailure(dict);
        } else {
            target->onLoginFailure(dict);
        }
    }
}

// --- logout and switch ----------------------------------------------------------------------------

void QVGameSDK::logoutWithController(const Controller& controller, const Delegate& delegate) {
    (void)controller;
    _isSwitchAccount = false;
    _delegate = delegate;
    // Zero means only that the logout was accepted. The rest follows in sorvikLogoutResult when
    // the channel notifies.
    int32_t result = SorvikSDK::defaultInstance().logout();
    if (result != 0) {
        shim::objc::platformLog("QVGameSDK: 渠道登出失败 %d", result);
    }
}

void QVGameSDK::switchAccountWithController(const Controller& controller, const Delegate& delegate) {
    (void)controller;
    // A switch is a logout followed by a login. The instance makes itself the delegate for the
    // logout, so that its own onLogoutLoginSuccess is called and can start the login; the game's
    // delegate waits in _switchAccountDelegate meanwhile.
    _isSwitchAccount = true;
    _delegate = shared_from_this();
    _switchAccountDelegate = delegate;
    int32_t result = SorvikSDK::defaultInstance().logout();
    if (result != 0) {
        shim::objc::platformLog("QVGameSDK: 渠道登出失败 %d", result);
    }
}

void QVGameSDK::onLogoutLoginSuccess(const Dict& dict) {
    (void)dict;
    // Logging in puts the game's delegate back in its place and uses the view of the last login.
    // If the game has dropped its delegate by then, lock gives null and the login runs without
    // one.
    logonWithController(_viewController, false, _switchAccountDelegate.lock());
}

void QVGameSDK::sorvikLogoutResult(const shim::NotificationCenter::Notification& note) {
    long long error = sorvik::integerMember(note.userInfo, kSorvikSDKKeyError);
    if (error != 0) {
        shim::objc::platformLog("QVGameSDK: 渠道登出 error = %lld", error);
        return;
    }
    // A stored maker token must not outlive the login it came with.
    shim::Keychain::remove("QVTOKEN");
    // The channel is logged out by now; what remains is the session at the maker's server.
    kestrunLogoutParameterConfig();
}

// Ends the server session if there is one. Without a token there is nothing to end, so success is
// reported at once and no request is sent.
void QVGameSDK::kestrunLogoutParameterConfig() {
    std::optional<std::string> makerToken = _logonModel ? _logonModel->token : std::nullopt;
    if (!makerToken || makerToken->empty()) {
        if (Delegate target = delegate()) {
            target->onLogoutLoginSuccess(codeMsg("1", "退出成功"));
        }
        return;
    }
    // The values are encoded one by one, and those that are absent drop out of the form.
    QVHTTPClient::Form form = {{"token", base64(makerToken)},
                               {"thirdType", base64(_thirdType)},
                               {"qvGameId", base64(_gameId)},
                               {"from", base64(std::string("5"))},
                               {"userId", base64(_userId)},
                               {"qvuuid", base64(_logonModel->data)},
                               {"imei", base64(CharacterTools::identifierStr())}};
    std::weak_ptr<QVGameSDK> weak = weak_from_this();
    QVHTTPClient::POST("/api/member/loginOut", form, QVHTTPClient::Reader::JSON, [weak](const Id& reply) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        Delegate target = self->delegate();
        if (sorvik::integerMember(reply, "code") == 1) {
            // The model exists here, since the request goes out only with a token from it and this
            // file replaces the model but never clears it. Once the token is reset, another logout
            // takes the short way without a request.
            auto& model = *self->_logonModel;
            model.token.reset();
            model.code.reset();
            model.data.reset();
            model.msg.reset();
            model.thirdData.reset();
            if (target) {
                target->onLogoutLoginSuccess(reply);
            }
        } else {
            toast(reply);
            if (target) {
                target->onLogoutLoginFailure(reply);
            }
        }
    });
}

// --- role -----------------------------------------------------------------------------------------

bool QVGameSDK::isLoggedIn() const { return SorvikSDK::defaultInstance().userId().has_value(); }

void QVGameSDK::updateWithRoleInfo(const QVGameSDKGameRoleInfo& r) {
    // The delegate has no role-report callback: a report without a player is dropped with a log line.
    if (!isLoggedIn()) {
        shim::objc::platformLog("QVGameSDK: 未登录，角色不上报");
        return;
    }
    logRole(r);
    // The channel gets its own role object, part from the game and part fixed values. The maker's
    // server gets the game's values in a separate form below.
    auto channelRole = channelRoleOf(r);
    channelRole->partyName = r.partyName;
    channelRole->fightPower = r.fightPower;
    channelRole->profession = r.profession;
    channelRole->partyId = "1";
    channelRole->gameRoleGender = "男";
    channelRole->professionId = "1";
    channelRole->friendlist = "1";
    channelRole->partyRoleId = "1";
    channelRole->partyRoleName = "1";
    channelRole->gameUserBalance = "0";
    channelRole->creatTime = CharacterTools::getCurrentTime();
    SorvikSDK::defaultInstance().updateRoleInfoWith(channelRole, false);
    // Sent as plain values, unlike the payment and logout forms. The fight power travels under
    // "experience", and the game id fills the name field as well.
    QVHTTPClient::Form form = {{"thirdType", _thirdType},     {"qvGameId", _gameId},          {"qvGameName", _gameId},
                               {"roleId", r.gameRoleID},       {"roleName", r.gameRoleName},   {"serverId", r.serverId},
                               {"serverName", r.serverName},   {"experience", r.fightPower},   {"attach", r.attach},
                               {"qvUserId", _logonModel ? _logonModel->data : std::nullopt},
                               {"thirdMemId", _userId},        {"level", r.gameUserLevel}};
    // The handler captures nothing, so the outcome is logged or shown even if the instance has
    // gone.
    QVHTTPClient::POST("/api/mix/memRoleInfo", form, QVHTTPClient::Reader::Raw, [](const Id& reply) {
        if (sorvik::integerMember(reply, "code") == 1) {
            shim::objc::platformLog("QVGameSDK: 角色上报成功");
        } else {
            toast(reply);
        }
    });
}

// --- pay ------------------------------------------------------------------------------------------

std::string QVGameSDK::joinedOrderId(const Text& cpOrderID) const {
    // Order "A17" in game "1001" gives "A17_1001", and an absent order gives "(null)_1001". The
    // server and the channel both receive this same text, which lets their records of an order be
    // matched.
    return cpOrderID.value_or("(null)") + "_" + _gameId.value_or("(null)");
}

void QVGameSDK::payWithOrderInfo(const QVGameSDKPayOrderInfo& o, const QVGameSDKGameRoleInfo& r, const Delegate& delegate) {
    logRole(r);
    shim::objc::platformLog("QVGameSDK order: goodsID=%s productName=%s cpOrderID=%s count=%llu amount=%s productDesc=%s "
                            "callbackUrl=%s extrasParams=%s price=%g quantifier=%s remarkInfo=%s",
                            orNone(o.goodsID).c_str(), orNone(o.productName).c_str(), orNone(o.cpOrderID).c_str(),
                            static_cast<unsigned long long>(o.count), orNone(o.amount).c_str(),
                            orNone(o.productDesc).c_str(), orNone(o.callbackUrl).c_str(), orNone(o.extrasParams).c_str(),
                            static_cast<double>(o.price), orNone(o.quantifier).c_str(), orNone(o.remarkInfo).c_str());
    // Set before the login test, so that a refusal reaches the delegate of this very call.
    _delegate = delegate;
    if (!isLoggedIn()) {
        shim::objc::platformLog("QVGameSDK: 未登录，不能支付");
        reportPayFailure();
        return;
    }
    // The server creates the order first; the channel is asked for money only after it has agreed.
    QVHTTPClient::Form form = {{"thirdType", base64(_thirdType)},
                               {"qvGameId", base64(_gameId)},
                               {"token", base64(_logonModel ? _logonModel->token : std::nullopt)},
                               {"tradeMoney", base64(o.amount)},
                               {"thirdOrderNo", base64(std::string())},
                               {"productName", base64(o.productName)},
                               {"productDesc", base64(o.productDesc)},
                               {"memId", base64(_userId)},
                               {"gameServerInfo", base64(r.serverName)},
                               {"roleName", base64(r.gameRoleName)},
                               {"remarkInfo", base64(o.remarkInfo)},
                               {"cpOrderNo", base64(joinedOrderId(o.cpOrderID))},
                               {"gameServerId", base64(r.serverId)},
                               {"roleId", base64(r.gameRoleID)}};
    std::weak_ptr<QVGameSDK> weak = weak_from_this();
    // The order and the role are captured as copies, because the caller's objects may be gone when
    // the reply arrives.
    QVHTTPClient::POST("/api/mix/orderInfoV2", form, QVHTTPClient::Reader::JSON, [weak, o, r](const Id& reply) {
        if (auto self = weak.lock()) {
            self->createOrderReplied(reply, o, r);
        }
    });
}

void QVGameSDK::createOrderReplied(const Id& reply, const QVGameSDKPayOrderInfo& o, const QVGameSDKGameRoleInfo& r) {
    Delegate target = delegate();
    // Without an order at the server the payment stops here, and the channel is never called.
    if (sorvik::integerMember(reply, "code") != 1) {
        toast(reply);
        if (target) {
            target->onCreatedOrderFailure(reply);
        }
        return;
    }
    Id data = sorvik::member(reply, "data");
    _orderId = data ? std::optional<std::string>(sorvik::describe(data)) : std::nullopt;
    // These fields feed orderDictionary below, so they must all be set before it is called.
    _gameRole = r.gameRoleID;
    _gameArea = r.gameAreaId;
    _productName = o.productName;
    _productDesc = o.productDesc;
    _remark = o.remarkInfo;
    _cpOrderId = o.cpOrderID;
    // The order id keeps the JSON type it had in the reply.
    Id created = orderDictionary();
    // The dictionary is built from texts, so an id sent as the number 5501 is first stored as
    // "5501" and then replaced with the original value. The entries are changed in a copy, from
    // which a new dictionary is made.
    if (data != nullptr && created != nullptr) {
        auto entries = static_cast<const shim::objc::Dictionary&>(*created).entries();
        if (entries.count("orderId") != 0) {
            entries["orderId"] = data;
        }
        created = sorvik::makeDict(entries);
    }
    _creatSuccesscallBack = created;
    // The game learns of the order before the channel starts, so this callback comes ahead of any
    // payment result.
    if (target) {
        target->onCreatedOrderSuccess(created);
    }
    channelPaymentWithOrderInfo(o, r, created);
}

Id QVGameSDK::orderDictionary() const {
    // The list stops at the first absent value here too: without a game area the result ends after
    // gameRole, and without an order id it holds only code and msg.
    return orderedDict({{"code", "1"},
                        {"msg", "success"},
                        {"orderId", _orderId},
                        {"gameRole", _gameRole},
                        {"gameArea", _gameArea},
                        {"productName", _productName},
                        {"productDesc", _productDesc},
                        {"remark", _remark},
                        {"cpOrderId", _cpOrderId}});
}

void QVGameSDK::channelPaymentWithOrderInfo(const QVGameSDKPayOrderInfo& o, const QVGameSDKGameRoleInfo& r,
                                            const Id& created) {
    _isPaying = true;
    auto role = channelRoleOf(r);
    role->gameUserBalance = r.gameUserBalance;
    role->partyName = "1";
    auto order = std::make_shared<SorvikSDKPayOrderInfo>();
    order->goodsID = o.goodsID;
    order->productName = o.productName;
    order->cpOrderID = joinedOrderId(o.cpOrderID);
    // Text such as "6.50" becomes 6.5. An absent amount, or text that does not start with a
    // number, becomes 0.
    order->amount = std::strtof(o.amount.value_or("0").c_str(), nullptr);
    order->count = 1;
    order->extrasParams = order->cpOrderID;
    // Entered before the call, so that a notification sent during it already finds the order. The
    // key is the order object itself, which the notification carries back; the value is the
    // dictionary that the game will get on success.
    _openOrders[order] = created;
    int32_t result = SorvikSDK::defaultInstance().payOrderInfo(order, role);
    if (result != 0) {
        // No notification follows a refused call: end the payment here, or the game waits for ever.
        shim::objc::platformLog("QVGameSDK: 渠道支付调用失败 %d", result);
        _openOrders.erase(order);
        reportPayFailure();
    }
}

// Shared by payments refused before the channel is involved, calls the channel rejects and
// failures it notifies, so the game sees one form of failure.
void QVGameSDK::reportPayFailure() {
    // "1" with "failure": the code callers of the channel path have always received.
    _paymentCallBack = codeMsg("1", "failure");
    if (Delegate target = delegate()) {
        target->onPayFaildCallback(_paymentCallBack);
    }
}

void QVGameSDK::sorvikRechargeResult(const shim::NotificationCenter::Notification& note) {
    long long error = sorvik::integerMember(note.userInfo, kSorvikSDKKeyError);
    shim::objc::platformLog("QVGameSDK: 渠道支付 orderId = %s, cpOrderId = %s",
                            sorvik::describe(sorvik::member(note.userInfo, "orderId")).c_str(),
                            sorvik::describe(sorvik::member(note.userInfo, "cpOrderId")).c_str());
    // Only 0, -400 and -401 settle a payment. Any other code returns with the order still open, so
    // a later notification can settle it.
    if (error != 0 && error != -400 && error != -401) {
        return;
    }
    // The success names the order this notification is about, not the one created last.
    Id paid;
    // A notification without an object matches no order. On a match the dictionary is taken out
    // before the entry is erased, since erasing ends the iterator.
    auto open = note.object ? _openOrders.find(note.object) : _openOrders.end();
    if (open != _openOrders.end()) {
        paid = open->second;
        // Each order is settled once: a repeated success for it finds no entry and does not reach
        // the game again.
        _openOrders.erase(open);
    }
    // A failure is reported even when no open order matches, because its callback names no order.
    // A success has to have one.
    if (error == -400 || error == -401) {
        reportPayFailure();
    } else if (paid == nullptr) {
        shim::objc::platformLog("QVGameSDK: 渠道支付成功，但订单不是本次创建的，不回调");
    } else {
        _paymentCallBack = paid;
        if (Delegate target = delegate()) {
            target->onPaySuccessCallback(_paymentCallBack);
        }
    }
}

// --- pages and forwards ---------------------------------------------------------------------------

void QVGameSDK::openActPageWithController(const Controller& controller, const std::string& entryId,
                                          const std::string& entryType, const std::string& showScreen,
                                          const Delegate& delegate) {
    _webView = QVGameSDKWebView::create();
    // The delegate and user id are set before the address is handed over, so they are there when
    // the page begins to work.
    _webView->delegate = delegate;
    _webView->userId = _userId;
    // Without a login the page still opens, with the text "(null)" as its token.
    std::string token = _logonModel && _logonModel->token ? *_logonModel->token : "(null)";
    // Each value is encoded: an '&' or '#' in a token must not end the field or the address.
    auto encode = QVHTTPClient::percentEncode;
    // A token "a&b" is written as "a%26b", so the page reads it back as one value.
    std::string url = QVSettings::activityRoot() + "/view/activityPage/global.html?" + "from=ios&token=" + encode(token) +
                      "&entryId=" + encode(entryId) + "&entryType=" + encode(entryType) +
                      "&showScreen=" + encode(showScreen);
    _webView->initWithUrl(url);
    _webView->setFrame(shim::Screen::mainBounds());
    (controller ? controller : std::static_pointer_cast<shim::View>(shim::Window::keyWindow()))->addSubview(_webView);
}

int32_t QVGameSDK::openURL(const std::string& url) {
    // As with the life-cycle calls below, the result is 1 whatever the channel SDK makes of the
    // address.
    SorvikSDK::defaultInstance().openURL(url);
    return 1;
}

int32_t QVGameSDK::applicationWillResignActive() { return forward(&SorvikSDK::applicationWillResignActive); }

int32_t QVGameSDK::applicationDidEnterBackground() { return forward(&SorvikSDK::applicationDidEnterBackground); }

int32_t QVGameSDK::applicationWillEnterForeground() { return forward(&SorvikSDK::applicationWillEnterForeground); }

int32_t QVGameSDK::applicationDidBecomeActive() { return forward(&SorvikSDK::applicationDidBecomeActive); }

int32_t QVGameSDK::applicationWillTerminate() { return forward(&SorvikSDK::applicationWillTerminate); }

uint64_t QVGameSDK::supportedInterfaceOrientationsForWindow() {
    // The channel SDK decides which orientations are allowed, as it shows screens of its own.
    return SorvikSDK::defaultInstance().supportedInterfaceOrientationsForWindow();
}
