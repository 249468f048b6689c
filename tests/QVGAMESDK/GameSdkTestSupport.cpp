/*
 * Gives the game SDK's tests a fixture that starts a loopback maker server, writes an Info.plist
 * pointing at it, and drives scripted init and login through the SDK to a recording delegate.
 * SetUp must create the maker before it calls writeInfo, because the plist holds the maker's root
 * address. initGame has to come before loginGame, and both return once the delegate has recorded
 * the expected callback. Tests then read back what the maker received through fields and field.
 */
#include "QVGAMESDK/GameSdkTestSupport.h"

#include "QVGAMESDK/Src/Controller/QVGameSDK.h"
#include "SorvikSdk/SDK/SorvikSDK.h"
#include "SorvikSdk/SDK/define/SorvikValues.h"

#include "ios/KestrunSDKN.h"
#include "shim/security/Keychain.h"

#include <fstream>

namespace qv_test {

// The maker server is built with this key and writeInfo puts the same one in the plist, so both
// sides sign alike.
const char* const kSignKey = "k3y";

size_t RecordingDelegate::count(const std::string& method) const {
    return std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == method; });
}

QVGameSDKDelegate::Dict RecordingDelegate::last(const std::string& method) const {
    // Searches from the newest call, so a callback recorded twice yields its latest dictionary.
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        if (it->first == method) {
            return it->second;
        }
    }
    return nullptr;
}

std::vector<std::string> RecordingDelegate::methods() const {
    std::vector<std::string> names;
    for (const auto& c : calls) {
        names.push_back(c.first);
    }
    return names;
}

std::string member(const shim::objc::Id& dict, const std::string& key) {
    // Without the namespace the name would resolve to this very function.
    shim::objc::Id value = sorvik::member(dict, key);
    return value ? shim::objc::describe(value) : "(absent)";
}

void GameSdkTest::SetUp() {
    ChannelTest::SetUp();
    maker = std::make_unique<sorvik_test::LoopbackServer>("qv_maker", kSignKey);
    ASSERT_TRUE(maker->running());
    // This state lives outside the fixture object, so a token or login would otherwise carry over
    // into the next test.
    shim::Keychain::reset();
    QVGameSDK::resetShared();
    KestrunSDKN::reset();
    delegate = std::make_shared<RecordingDelegate>();
    writeInfo();
}

void GameSdkTest::TearDown() {
    // The SDK is dropped first and the maker last, so the server outlives the object that was
    // pointed at it.
    QVGameSDK::resetShared();
    ChannelTest::TearDown();
    maker.reset();
}

// Replaces the whole plist on each call. `extra` is pasted into the dict as it is, so it must be
// complete key and value elements.
void GameSdkTest::writeInfo(const std::string& extra, bool withSignKey) {
    std::ofstream plist(dir + "/bundle/Info.plist");
    plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
          << "<key>AppId</key><string>g1</string><key>AppKey</key><string>k1</string>\n"
          << "<key>CFBundleIdentifier</key><string>com.example.game</string>\n"
          << "<key>QVServerRoot</key><string>" << maker->root() << "</string>\n";
    if (withSignKey) {
        plist << "<key>QVSignKey</key><string>" << kSignKey << "</string>\n";
    }
    plist << extra << "</dict>\n</plist>\n";
}

void GameSdkTest::initGame() {
    maker->script(R"({"/api/packageConfig/getConfigInfo": [{"json": {"code": 1, "data": {"Wsdk_GameId": "1001"}}}]})");
    QVGameSDKInitConfigure config;
    config.appId = "g1";
    config.appKey = "k1";
    QVGameSDK::shareInstance()->initWithConfig(config, delegate);
    ASSERT_TRUE(pumpUntil([&] { return delegate->count("onInitSuccess") == 1; }));
}

void GameSdkTest::loginGame(const std::string& makerToken) {
    server->script(R"({"/sdkmini/login/dologin": [{"json": {"z": 1, "b": "acc-9", "e": "1700", "d": "sig-secret", "nrz": 1}}],
        "/sdkstandard/login/index": [{"json": {"a": 1, "c": {"username": "u-42", "token": "tok-secret", "logintime": "1700", "age": 20}}}]})");
    maker->script(R"({"/api/mix/userInfoV2": [{"json": {"code": 1, "msg": "ok", "data": "m-7", "token": ")" + makerToken +
                  R"(", "realNameInfo": {"isAdult": "1", "age": "18"}}}],
        "/api/mix/qvSecondRealName": [{"json": {"code": 0, "msg": "verified"}}],
        "/api/member/loginOut": [{"json": {"code": 1, "msg": "bye"}}]})");
    QVGameSDK::shareInstance()->logonWithController(nullptr, true, delegate);
    submitLogin();
    // A success recorded earlier satisfies this at once, so clear the delegate's calls before
    // waiting for a second login.
    ASSERT_TRUE(pumpUntil([&] { return delegate->count("onLoginSuccess") > 0; }));
}

std::vector<std::pair<std::string, std::string>> GameSdkTest::fields(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> out;
    rapidjson::Document list = maker->requests();
    // Steps back before each use, so the newest matching request wins and an empty list never
    // enters the loop.
    for (auto it = list.GetArray().end(); it != list.GetArray().begin();) {
        --it;
        if (path == (*it)["path"].GetString()) {
            for (const auto& f : (*it)["fields"].GetObject()) {
                out.emplace_back(f.name.GetString(), f.value.IsString() ? f.value.GetString() : "(not text)");
            }
            return out;
        }
    }
    return out;
}

// Gives "(absent)" for a missing key and for a path never requested, which keeps both apart from a
// field sent empty.
std::string GameSdkTest::field(const std::string& path, const std::string& key) {
    for (const auto& [k, v] : fields(path)) {
        if (k == key) {
            return v;
        }
    }
    return "(absent)";
}

} // namespace qv_test
