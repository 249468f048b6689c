#pragma once

// The game SDK's tests: the channel fixture plus the loopback maker server, an Info.plist with
// the game's settings, and a delegate that records every result.

#include "SorvikSdk/ChannelTestSupport.h"

#include "QVGAMESDK/Src/Controller/QVGameSDK.h"
#include "QVGAMESDK/Src/Controller/QVGameSDKDelegate.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv_test {

extern const char* const kSignKey;

inline QVGameSDK& sdk() { return *QVGameSDK::shareInstance(); }

class RecordingDelegate : public QVGameSDKDelegate {
public:
    std::vector<std::pair<std::string, Dict>> calls;
    size_t count(const std::string& method) const;
    // The last dictionary sent with `method` (nil when none).
    Dict last(const std::string& method) const;
    std::vector<std::string> methods() const;

    void onLoginSuccess(const Dict& d) override { calls.emplace_back("onLoginSuccess", d); }
    void onLoginFailure(const Dict& d) override { calls.emplace_back("onLoginFailure", d); }
    void onInitSuccess(const Dict& d) override { calls.emplace_back("onInitSuccess", d); }
    void onInitFailure(const Dict& d) override { calls.emplace_back("onInitFailure", d); }
    void onPaySuccessCallback(const Dict& d) override { calls.emplace_back("onPaySuccessCallback", d); }
    void onPayFaildCallback(const Dict& d) override { calls.emplace_back("onPayFaildCallback", d); }
    void onCreatedOrderSuccess(const Dict& d) override { calls.emplace_back("onCreatedOrderSuccess", d); }
    void onCreatedOrderFailure(const Dict& d) override { calls.emplace_back("onCreatedOrderFailure", d); }
    void onLogoutLoginSuccess(const Dict& d) override { calls.emplace_back("onLogoutLoginSuccess", d); }
    void onLogoutLoginFailure(const Dict& d) override { calls.emplace_back("onLogoutLoginFailure", d); }
    void onSwitchAccountSuccess(const Dict& d) override { calls.emplace_back("onSwitchAccountSuccess", d); }
    void onSwitchAccountFailure(const Dict& d) override { calls.emplace_back("onSwitchAccountFailure", d); }
    void openRechargePageSuccess(const Dict& d) override { calls.emplace_back("openRechargePageSuccess", d); }
    void openRechargePageFailure(const Dict& d) override { calls.emplace_back("openRechargePageFailure", d); }
    void openWithHarbelSuccess(const Dict& d) override { calls.emplace_back("openWithHarbelSuccess", d); }
    void openWithHarbelFailure(const Dict& d) override { calls.emplace_back("openWithHarbelFailure", d); }
};

class GameSdkTest : public sorvik_test::ChannelTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void writeInfo(const std::string& extra = "", bool withSignKey = true);
    // Initialises the game SDK against both servers; the channel game id comes from the maker.
    void initGame();
    // A whole login: channel account login and sign-in, maker sync and a verified second check.
    void loginGame(const std::string& makerToken = "mtok");
    // The form fields of the maker's last request to `path` ({} when none).
    std::vector<std::pair<std::string, std::string>> fields(const std::string& path);
    std::string field(const std::string& path, const std::string& key);

    std::unique_ptr<sorvik_test::LoopbackServer> maker;
    std::shared_ptr<RecordingDelegate> delegate;
};

// "%@" text of a dictionary member ("(absent)" when missing).
std::string member(const shim::objc::Id& dict, const std::string& key);

} // namespace qv_test
