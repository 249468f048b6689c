#pragma once

#include "shim/objc/Object.h"
#include "shim/uikit/Window.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the channel SDK knows about its setting: "Sorvik.plist" in the bundle (game id, channel,
// orientation and the two deployment settings: the channel server's root and the scramble
// table), the device id, the channel account id kept in the user defaults, and the notices.
// Main thread, except getUUID's user-defaults write, which is safe anywhere.
class SorvikSDKGameConfig {
public:
    static SorvikSDKGameConfig& defaultInstance();

    // The cached landscape flag ("1" or "0"); nothing while no source decides it.
    std::optional<std::string> getIsLandscape();
    // Tests: forgets the cached flag.
    void resetCache() { _islandscape.reset(); }

    static std::string getUUID();
    // A text or a number as the file stores it; nil when neither the file nor the init
    // configuration has one.
    static shim::objc::Id getGameId();
    static shim::objc::Id getChannel();
    // The dictionary of "Sorvik.plist", empty when the file is missing or unreadable.
    static shim::objc::Id getConfigFile();

    // The channel server's root ("http://host:port" or with https, without a trailing "/"), and
    // the 64 scramble entries; empty when "Sorvik.plist" lacks a valid setting.
    static std::string getServerRoot();
    static std::vector<std::string> getScrambleTable();
    // Both deployment settings present and valid; otherwise logs one line naming what is missing.
    static bool checkServerSettings();

    static void setSdkUid(const shim::objc::Id& value);
    static std::string getSdkUid();
    static shim::objc::Id readStringValueByKey(const std::string& key);
    static void saveStringInfo(const shim::objc::Id& value, const std::string& key);

    static void showWarningMsg(const std::optional<std::string>& text);
    static std::shared_ptr<shim::View> topWindow();

    static std::string getPhoneName();
    static std::optional<std::string> stringMD5(const std::string& text);
    static std::string getSysVersion();

private:
    std::optional<std::string> _islandscape;
};
