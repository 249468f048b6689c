/*
 * Turns login, role, order and account data into keyed members and sends them through post, which
 * joins the configured server root to a fixed path. The /sdkstandard requests use spelled-out
 * keys, and for roles and orders they name the user by the ID held in the SDK instance. The
 * /sdkmini requests use short keys and, once past login and registration, name the account held in
 * SorvikSDKGameConfig. Game ID, channel, account and UUID are read from that configuration on
 * every call, so it has to be filled before a request is made. Completions are moved straight on
 * to SorvikNetTool; no reply is looked at here.
 */
#include "SorvikSdk/SDK/api/SorvikApi.h"

#include "SorvikSdk/SDK/SorvikSDK.h"
#include "SorvikSdk/SDK/api/SorvikDataFunc.h"
#include "SorvikSdk/SDK/config/SorvikSDKGameConfig.h"
#include "SorvikSdk/SDK/define/SorvikValues.h"

#include "shim/objc/Number.h"

#include <cstdio>

using shim::objc::Id;
using sorvik::text;

namespace {

void post(const char* path, const sorvik::Members& members, SorvikApi::Completion block) {
    // With no root configured the URL stays empty instead of becoming a bare path. The request is
    // still handed on, so the completion remains the net tool's to run.
    std::string root = SorvikSDKGameConfig::getServerRoot();
    SorvikNetTool::SV_netPostWithUrl(root.empty() ? "" : root + path, sorvik::makeDict(members), std::move(block));
}

// These three read their source afresh on each call, so a request made after a change of account
// carries the new one. accountId and userId come from different places, the configuration and the
// SDK instance, and are not interchangeable between endpoints.
Id uuid() { return text(SorvikSDKGameConfig::getUUID()); }
Id accountId() { return text(SorvikSDKGameConfig::getSdkUid()); }
Id userId() { return text(SorvikSDK::defaultInstance().userId()); }

// The members the platform-coin and WeChat requests share after "p" and "b".
void addPayMembers(sorvik::Members& m, const SorvikSDKPayOrderInfo& order, const SorvikSDKGameRoleInfo& role,
                   const SorvikApi::Text& myOrderId) {
    // The entries are assigned into the caller's map, so a key reused here would overwrite what
    // the caller put there. The callers set "z", "p" and "b", and none of the keys below clash
    // with them.
    Id gameId = SorvikSDKGameConfig::getGameId();
    m["xx"] = text("1");
    m["c"] = uuid();
    m["d"] = gameId;
    m["e"] = SorvikSDKGameConfig::getChannel();
    m["f"] = accountId();
    m["x"] = text(role.gameRoleID);
    // This is the order ID passed in by the caller, not the order's own cpOrderID, which only
    // SV_payOrderInfo sends.
    m["y"] = text(myOrderId);
    m["j"] = gameId;
    m["k"] = text(order.productName);
    m["h"] = text(role.serverId);
    m["l"] = text(order.productDesc);
    m["os"] = text("ios");
}

// Login and registration send identical members and differ only in path. Short keys have no fixed
// meaning across endpoints: "x" is the game ID here, the role ID in addPayMembers and the server
// name in SV_channelUpdateRoleInfo, so entries can't be copied from one request to another by key.
sorvik::Members accountMembers(const std::string& userName, const std::string& pwd) {
    Id gameId = SorvikSDKGameConfig::getGameId();
    return {{"z", text(userName)}, {"b", text(pwd)}, {"c", text("3")}, {"d", gameId},
            {"e", uuid()}, {"f", SorvikSDKGameConfig::getChannel()}, {"x", gameId}};
}

} // namespace

// Seven significant digits hide the error a float picks up: 0.1f widened to double is about
// 0.10000000149, yet it prints as "0.1", and 6.0f prints as "6". The longest results are about 13
// characters, well inside the buffer.
std::string SorvikApi::amountText(float amount) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%.7g", static_cast<double>(amount));
    return buffer;
}

// The extra parameters travel as one JSON string inside the request, not as a nested dictionary.
// When extDic is nil or no dictionary, dicToJson yields no value and text receives that.
void SorvikApi::SV_gameLogin(const Text& userName, const Id& extDic, Completion block) {
    post("/sdkstandard/login/index",
         {{"username", text(userName)}, {"imeil", uuid()}, {"gameid", SorvikSDKGameConfig::getGameId()},
          {"extrasparams", text(SorvikDataFunc::dicToJson(extDic))}, {"age", text("")},
          {"channelname", SorvikSDKGameConfig::getChannel()}, {"os", text("ios")}},
         std::move(block));
}

// Sends the full role record under the SDK user ID; SV_channelUpdateRoleInfo reports a smaller set
// for the same role under the account ID.
void SorvikApi::SV_updateRoleInfo(const SorvikSDKGameRoleInfo& role, Completion block) {
    post("/sdkstandard/role/index",
         {{"username", userId()}, {"gameid", SorvikSDKGameConfig::getGameId()},
          {"channelname", SorvikSDKGameConfig::getChannel()}, {"roleid", text(role.gameRoleID)},
          {"serverid", text(role.serverId)}, {"servername", text(role.serverName)},
          {"rolename", text(role.gameRoleName)}, {"rolelevel", text(role.gameUserLevel)},
          {"viplevel", text(role.vipLevel)}, {"partyid", text(role.partyId)}, {"partyname", text(role.partyName)},
          {"rolegender", text(role.gameRoleGender)}, {"rolebalance", text(role.gameUserBalance)},
          {"rolepower", text(role.fightPower)}, {"professionid", text(role.professionId)},
          {"profession", text(role.profession)}, {"friendlist", text(role.friendlist)},
          {"partyroleid", text(role.partyRoleId)}, {"partyrolename", text(role.partyRoleName)},
          {"rolecdt", text(role.creatTime)}, {"imeil", uuid()}},
         std::move(block));
}

// The amount goes through amountText and the count through to_string, so both are sent as text: an
// order of 6.0 with count 1 gives "6" and "1".
void SorvikApi::SV_payOrderInfo(const SorvikSDKPayOrderInfo& order, const SorvikSDKGameRoleInfo& role,
                                Completion block) {
    post("/sdkstandard/pay/index",
         {{"roleid", text(role.gameRoleID)}, {"serverid", text(role.serverId)},
          {"servername", text(role.serverName)}, {"rolename", text(role.gameRoleName)},
          {"rolelevel", text(role.gameUserLevel)}, {"viplevel", text(role.vipLevel)},
          {"partyname", text(role.partyName)}, {"cporderid", text(order.cpOrderID)},
          {"amount", text(amountText(order.amount))}, {"count", text(std::to_string(order.count))},
          {"imeil", uuid()}, {"rolebalance", text(role.gameUserBalance)}, {"extrasparams", text(order.extrasParams)},
          {"goodsid", text(order.goodsID)}, {"goodsname", text(order.productName)}, {"os", text("ios")},
          {"username", userId()}, {"gameid", SorvikSDKGameConfig::getGameId()},
          {"channelname", SorvikSDKGameConfig::getChannel()}},
         std::move(block));
}

void SorvikApi::SV_chanelLogin(const std::string& userName, const std::string& pwd, Completion block) {
    post("/sdkmini/login/dologin", accountMembers(userName, pwd), std::move(block));
}

void SorvikApi::SV_channelRegiser(const std::string& userName, const std::string& pwd, Completion block) {
    post("/sdkmini/login/register", accountMembers(userName, pwd), std::move(block));
}

// The name and ID card number go out as given, without any format check, so callers have to
// validate them first.
void SorvikApi::SV_channelReal(const std::string& name, const std::string& idCard, Completion block) {
    post("/sdkmini/login/idcheck",
         {{"i", accountId()}, {"g", SorvikSDKGameConfig::getGameId()}, {"id", text(idCard)}, {"r", text(name)}},
         std::move(block));
}

void SorvikApi::SV_channelUpdateRoleInfo(const SorvikSDKGameRoleInfo& role, Completion block) {
    Id gameId = SorvikSDKGameConfig::getGameId();
    post("/sdkmini/User/setRole",
         {{"z", accountId()}, {"b", gameId}, {"c", text(role.gameRoleID)}, {"d", text(role.gameRoleName)},
          {"e", text(role.gameUserLevel)}, {"f", text(role.serverId)}, {"x", text(role.serverName)},
          {"h", text("扩展参数")}, {"i", gameId}},
         std::move(block));
}

// "z" tells the two payment kinds apart, "ptb" here and "wx" below. Both "p" and "b" carry the
// same amount, as text in this request.
void SorvikApi::SV_channelPayOrderInfo(const SorvikSDKPayOrderInfo& order, const SorvikSDKGameRoleInfo& role,
                                       const Text& myOrderId, Completion block) {
    sorvik::Members m{{"z", text("ptb")}, {"p", text(amountText(order.amount))}, {"b", text(amountText(order.amount))}};
    addPayMembers(m, order, role, myOrderId);
    post("/sdkmini/ttbpay/ttbnew", m, std::move(block));
}

void SorvikApi::SV_channelWxPayWithPayOrderInfo(const SorvikSDKPayOrderInfo& order, const SorvikSDKGameRoleInfo& role,
                                                const Text& myOrderId, Completion block) {
    // Unlike the "ptb" request, the amount is a number object here, so the two builders can't
    // share these members.
    sorvik::Members m{{"z", text("wx")}, {"p", shim::objc::Number::of(order.amount)},
                      {"b", shim::objc::Number::of(order.amount)}};
    addPayMembers(m, order, role, myOrderId);
    post("/sdkmini/wxh5/h5pay", m, std::move(block));
}

// Asks with account, game and channel alone; no order is needed, so it can run before one exists.
void SorvikApi::SV_channelCheckMoneyBlock(Completion block) {
    Id gameId = SorvikSDKGameConfig::getGameId();
    post("/sdkmini/pay/getPayWay",
         {{"zz", accountId()}, {"z", gameId}, {"b", gameId}, {"bb", SorvikSDKGameConfig::getChannel()}},
         std::move(block));
}
