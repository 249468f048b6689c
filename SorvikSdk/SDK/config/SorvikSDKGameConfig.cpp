/*
 * Reads the channel SDK's settings from the bundled Sorvik.plist and keeps the device id and the
 * account id in the user defaults. Lookups in that file go through getConfigFile, which parses it
 * anew on each call and yields an empty dictionary rather than nil, so callers fall through to
 * their own defaults. The landscape flag is the one value cached in the instance; the other
 * settings are read by static methods. Server root and scramble table are validated here and come
 * back empty when refused; an empty table makes SorvikNetTool answer nil without sending.
 */
#include "SorvikSdk/SDK/config/SorvikSDKGameConfig.h"

#include "SorvikSdk/SDK/SorvikSDK.h"
#include "SorvikSdk/SDK/config/SorvikMsg.h"
#include "SorvikSdk/SDK/define/SorvikValues.h"

#include "shim/adsupport/DeviceIdentity.h"
#include "shim/foundation/Bundle.h"
#include "shim/foundation/ObjectPropertyList.h"
#include "shim/foundation/UserDefaults.h"
#include "shim/objc/Array.h"
#include "shim/objc/Null.h"
#include "shim/objc/PlatformLog.h"
#include "shim/objc/String.h"
#include "shim/uikit/DeviceConfiguration.h"

#include <openssl/evp.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

using shim::objc::Id;

namespace {

constexpr const char* kIDFAKey = "SorvikPlatformSysIDFA";
constexpr const char* kAccountKey = "SVChannelSdkAccount";
constexpr size_t kScrambleEntries = 64;

Id readBundlePlist(const char* name) {
    std::string path = shim::Bundle::mainBundle().pathForResource(name, "");
    shim::PropertyList list = path.empty() ? shim::PropertyList() : shim::PropertyList::fromFile(path);
    Id root = list.isEmpty() ? nullptr : shim::objectFromPropertyList(list.root());
    // A root of another kind, such as an array, counts as a missing file. The result is therefore
    // always a dictionary, which isEmptyDictionary relies on.
    if (root == nullptr || !root->isKindOf(shim::objc::Object::Kind::Dictionary)) {
        return sorvik::makeDict({});
    }
    return root;
}

// Needs a non-nil dictionary: the pointer is dereferenced and cast without a check.
bool isEmptyDictionary(const Id& dict) {
    return static_cast<const shim::objc::Dictionary&>(*dict).entries().empty();
}

// A configuration value present in a non-empty "Sorvik.plist".
Id configValue(const std::string& key) {
    Id config = SorvikSDKGameConfig::getConfigFile();
    return isEmptyDictionary(config) ? nullptr : sorvik::member(config, key);
}

std::optional<std::string> flagFromOrientations() {
    Id list = sorvik::member(readBundlePlist("Info.plist"), "UISupportedInterfaceOrientations");
    if (list == nullptr || !list->isKindOf(shim::objc::Object::Kind::Array)) {
        return std::nullopt;
    }
    // The first entry that names a direction decides, so list order matters: landscape left before
    // portrait gives "1", the reverse gives "0".
    for (const Id& entry : static_cast<const shim::objc::Array&>(*list).items()) {
        std::string text = sorvik::describe(entry);
        if (text.find("Portrait") != std::string::npos) {
            return "0";
        }
        if (text.find("Left") != std::string::npos || text.find("Right") != std::string::npos) {
            return "1";
        }
    }
    return std::nullopt;
}

// atoi stops at the first non-digit, so "14.2" compares as 14 and "9.3" as 9; a text without
// leading digits counts as 0, an older system.
bool systemIsAtLeast14() { return std::atoi(shim::DeviceConfiguration::current().systemVersion.c_str()) >= 14; }

bool validRoot(const std::string& root) {
    // rfind limited to position 0 can match only at the start. The comparison is case-sensitive,
    // so an upper-case scheme is refused.
    auto startsWith = [&](const char* prefix) { return root.rfind(prefix, 0) == 0; };
    return (startsWith("http://") || startsWith("https://")) && root.find_first_of(" \t\r\n") == std::string::npos;
}

} // namespace

SorvikSDKGameConfig& SorvikSDKGameConfig::defaultInstance() {
    static SorvikSDKGameConfig instance;
    return instance;
}

std::optional<std::string> SorvikSDKGameConfig::getIsLandscape() {
    if (_islandscape) {
        return _islandscape;
    }
    Id config = getConfigFile();
    Id stored = sorvik::member(config, "islandscape");
    // A missing or null entry becomes "", which sends the decision on to the bundle's
    // orientations.
    std::string flag = (stored == nullptr || shim::objc::isNull(stored)) ? "" : sorvik::describe(stored);
    if (!isEmptyDictionary(config) && !flag.empty()) {
        _islandscape = flag;
        return _islandscape;
    }
    // When the orientations decide nothing, the cache stays unset and the next call reads both
    // files again.
    _islandscape = flagFromOrientations();
    return _islandscape;
}

std::string SorvikSDKGameConfig::getUUID() {
    Id stored = readStringValueByKey(kIDFAKey);
    std::string storedText = stored == nullptr ? "" : sorvik::describe(stored);
    // A saved advertising id wins over the current tracking state, so the id stays the same
    // between calls once it has been stored.
    if (!storedText.empty()) {
        return storedText;
    }
    shim::DeviceIdentity& identity = shim::DeviceIdentity::current();
    if (!systemIsAtLeast14()) {
        if (identity.advertisingTrackingEnabled) {
            saveStringInfo(sorvik::text(identity.advertisingIdentifier), kIDFAKey);
            return identity.advertisingIdentifier;
        }
        // The vendor id is returned but not saved; a later call can still switch to the
        // advertising id if tracking becomes allowed.
        return identity.vendorIdentifier;
    }
    // The stand-in answers at once; on the device the answer may come later, leaving "" now.
    auto answer = std::make_shared<std::string>();
    // The callback shares ownership of the answer, so it may run after this function has returned.
    // An advertising id that arrives late misses this caller but is saved for the next one.
    shim::DeviceIdentity::requestTrackingAuthorization([answer](shim::DeviceIdentity::TrackingStatus status) {
        shim::DeviceIdentity& device = shim::DeviceIdentity::current();
        if (status == shim::DeviceIdentity::Authorized) {
            *answer = device.advertisingIdentifier;
            saveStringInfo(sorvik::text(*answer), kIDFAKey);
        } else {
            *answer = device.vendorIdentifier;
        }
    });
    return *answer;
}

Id SorvikSDKGameConfig::getGameId() {
    if (Id fromFile = configValue("gameid")) {
        return fromFile;
    }
    // The file takes precedence over the init configuration; an unset gameid there gives nil
    // through the optional overload of text.
    const auto& config = SorvikSDK::defaultInstance().config();
    return config ? sorvik::text(config->gameid) : nullptr;
}

Id SorvikSDKGameConfig::getChannel() {
    Id fromFile = configValue("channel");
    return fromFile ? fromFile : sorvik::text("cps001");
}

Id SorvikSDKGameConfig::getConfigFile() { return readBundlePlist("Sorvik.plist"); }

std::string SorvikSDKGameConfig::getServerRoot() {
    std::optional<std::string> root = sorvik::textMember(getConfigFile(), "serverroot");
    if (!root || !validRoot(*root)) {
        return "";
    }
    // Strips every trailing slash, so a root ending in "//" loses both and callers can append a
    // path that starts with one.
    while (!root->empty() && root->back() == '/') {
        root->pop_back();
    }
    return *root;
}

std::vector<std::string> SorvikSDKGameConfig::getScrambleTable() {
    std::optional<std::string> table = sorvik::textMember(getConfigFile(), "scrambletable");
    // The size is counted in bytes, so 64 characters that include a multi-byte one are already
    // refused here.
    if (!table || table->size() != kScrambleEntries) {
        return {};
    }
    std::set<char> seen;
    std::vector<std::string> entries;
    for (char c : *table) {
        // Printable ASCII, each entry different: the table is shared with the server.
        if (c < 0x20 || c > 0x7e || !seen.insert(c).second) {
            return {};
        }
        // Entries keep the order of the text: the character at index 5 becomes entry 5, and coding
        // picks entries by position.
        entries.emplace_back(1, c);
    }
    return entries;
}

bool SorvikSDKGameConfig::checkServerSettings() {
    bool root = !getServerRoot().empty();
    bool table = !getScrambleTable().empty();
    if (root && table) {
        return true;
    }
    // The middle piece joins the two names only when both are missing; with a valid root and no
    // table, the first two pieces are empty and the line names just "scrambletable".
    shim::objc::platformLog("SorvikLog:Sorvik.plist has no valid %s%s%s: channel server calls fail without reply",
                                root ? "" : "\"serverroot\" (an http or https address)",
                                (root || table) ? "" : " and no valid ",
                                table ? "" : "\"scrambletable\" (64 different printable ASCII characters)");
    return false;
}

// Nil and null are stored as "", so passing either one clears the previous account id.
void SorvikSDKGameConfig::setSdkUid(const Id& value) {
    std::string stored = (value == nullptr || shim::objc::isNull(value)) ? "" : sorvik::describe(value);
    saveStringInfo(sorvik::text(stored), kAccountKey);
}

std::string SorvikSDKGameConfig::getSdkUid() {
    Id stored = readStringValueByKey(kAccountKey);
    std::string text = stored == nullptr ? "" : sorvik::describe(stored);
    // "(null)" is the text describe gives for nil; a stored copy of it is read as no account.
    return text == "(null)" ? "" : text;
}

Id SorvikSDKGameConfig::readStringValueByKey(const std::string& key) {
    return shim::UserDefaults::standard().objectForKey(key);
}

void SorvikSDKGameConfig::saveStringInfo(const Id& value, const std::string& key) {
    shim::UserDefaults& defaults = shim::UserDefaults::standard();
    defaults.setObject(value, key);
    // Asks for the write at once instead of leaving it to the defaults' own schedule.
    defaults.synchronize();
}

void SorvikSDKGameConfig::showWarningMsg(const std::optional<std::string>& text) {
    // Without a window the notice is dropped; an absent text is dropped later, in
    // SorvikMsg::showMessage.
    if (auto window = topWindow()) {
        SorvikMsg::showMessage(text, window);
    }
}

std::shared_ptr<shim::View> SorvikSDKGameConfig::topWindow() { return SorvikMsg::topWindow(); }

std::string SorvikSDKGameConfig::getPhoneName() {
    // Zero-filled, so a failing uname leaves an empty machine name instead of indeterminate bytes.
    struct utsname name {};
    uname(&name);
    std::string machine = name.machine;
    if (machine == "i386" || machine == "x86_64") {
        return "Simulator";
    }
    if (machine == "iPhone3,2") {
        return "VerizoniPhone4";
    }
    return machine;
}

std::optional<std::string> SorvikSDKGameConfig::stringMD5(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) {
        return std::nullopt;
    }
    std::string hex;
    // Two hex digits and the terminating NUL. "%02x" keeps the leading zero, so byte 10 becomes
    // "0a" and the 16 digest bytes always give 32 lower-case characters.
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

std::string SorvikSDKGameConfig::getSysVersion() { return shim::DeviceConfiguration::current().systemVersion; }
