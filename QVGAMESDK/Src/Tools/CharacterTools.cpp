/*
 * Provides stateless helpers for encoding and checking text, writing times and naming the device.
 * The encoders and the digit checks work on bytes, while isTextViewString and IsChinese first
 * convert the UTF-8 text to UTF-16 and test its units. The two day functions share localDay, and
 * deviceVersion passes the system's model text to deviceName.
 */
#include "QVGAMESDK/Src/Tools/CharacterTools.h"

#include "SorvikSdk/SDK/api/SorvikDataFunc.h"
#include "SorvikSdk/SDK/config/SorvikSDKGameConfig.h"

#include "shim/adsupport/DeviceIdentity.h"
#include "shim/foundation/Bundle.h"
#include "velamo/base/vlUTF8.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>

namespace {

// The buffer holds the ten characters of a date with a four-digit year plus the closing NUL.
// localtime_r fills a local struct, so no static buffer is shared between calls.
std::string localDay(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[16];
    std::strftime(text, sizeof(text), "%Y-%m-%d", &local);
    return text;
}

} // namespace

std::optional<std::string> CharacterTools::getTxtContent() {
    std::string path = shim::Bundle::mainBundle().pathForResource("sdkInfo.txt", "");
    std::ifstream file(path, std::ios::binary);
    // Opening an empty path simply fails, so both cases can be tested together after the stream is
    // made. An existing but empty file gives an empty text, not nullopt.
    if (path.empty() || !file) {
        return std::nullopt;
    }
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}

std::string CharacterTools::urlEncode(const std::string& text) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: isalnum is undefined for negative values, and c >> 4 has to stay
    // within 0 to 15 to index the hex digits. A space becomes "%20", and "é", the bytes C3 A9,
    // becomes "%C3%A9".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

std::string CharacterTools::URLDecodedString(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The bounds test comes first, so a "%" near the end is copied as it is. Each escape is
        // decoded once and its digits skipped: "%2541" becomes "%41", not "A". A "+" is left
        // unchanged.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string CharacterTools::encodeBase64(const std::string& text) {
    std::string lines = SorvikDataFunc::base64Lines(text);
    std::string flat;
    // Dropping the line breaks keeps a long value in one piece, which the signed form needs
    // because it places the value between "=" and "&".
    for (char c : lines) {
        if (c != '\r' && c != '\n') {
            flat += c;
        }
    }
    return flat;
}

bool CharacterTools::isTextViewString(const std::string& text) {
    std::u16string units;
    // Text that cannot be converted from UTF-8 is refused outright.
    if (!velamo::StringUtils::UTF8ToUTF16(text, units)) {
        return false;
    }
    // Surrogates, 0xD800 to 0xDFFF, fall in the gap between the two ranges, so a character outside
    // the basic plane is refused: U+1F600 becomes D83D DE00 and fails on its first unit.
    for (char16_t u : units) {
        bool ok = u == 0 || u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFFFD);
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool CharacterTools::IsChinese(const std::string& text) {
    std::u16string units;
    velamo::StringUtils::UTF8ToUTF16(text, units);
    for (char16_t u : units) {
        if (u >= 0x4E01 && u <= 0x9FFE) {
            return true;
        }
    }
    return false;
}

// The length is tested first, so the first two characters exist when they are read. It counts
// bytes, and the final scan accepts ASCII digits only, so full-width digits do not pass.
bool CharacterTools::isMobileNumber(const std::string& text) {
    // Eleven digits: "1", then one of 3, 4, 5, 7, 8, then nine more.
    if (text.size() != 11 || text[0] != '1' || std::string("34578").find(text[1]) == std::string::npos) {
        return false;
    }
    return std::all_of(text.begin() + 2, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool CharacterTools::isAllNum(const std::string& text) {
    // An empty text passes, because the loop never runs.
    for (char c : text) {
        if (c < '0' || c > '9') {
            return c == '.';
        }
    }
    return true;
}

std::string CharacterTools::getCurrentTime() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    double ms = std::chrono::duration<double, std::milli>(since).count();
    char text[64];
    std::snprintf(text, sizeof(text), "%f", ms);
    return text;
}

std::string CharacterTools::getCurrentDay() { return localDay(std::time(nullptr)); }

// A negative count goes back in time: -1 gives the local date 24 hours ago.
std::string CharacterTools::getBeforeOrAfterDay(long days) { return localDay(std::time(nullptr) + days * 86400L); }

std::string CharacterTools::identifierStr() { return shim::DeviceIdentity::current().vendorIdentifier; }

// Rebuilding the string from c_str() is what cuts it at the first NUL, so a text that starts with
// NUL gets the digest of an empty text.
std::string CharacterTools::md5Hex(const std::string& text) {
    // The digest of nothing, for an empty text (the channel helper answers nothing there).
    return SorvikSDKGameConfig::stringMD5(std::string(text.c_str())).value_or("d41d8cd98f00b204e9800998ecf8427e");
}

std::string CharacterTools::deviceVersion() {
    // The struct starts zeroed, so if uname fails the model is an empty text, which deviceName
    // returns unchanged.
    utsname system{};
    uname(&system);
    return deviceName(system.machine);
}

std::string CharacterTools::deviceName(const std::string& model) {
    static const std::map<std::string, std::string> names = {
        {"iPhone1,1", "iPhone 1G"}, {"iPhone1,2", "iPhone 3G"},     {"iPhone2,1", "iPhone 3GS"},
        {"iPhone3,1", "iPhone 4"},  {"iPhone3,2", "Verizon iPhone 4"}, {"iPhone4,1", "iPhone 4S"},
        {"iPhone5,1", "iPhone 5"},  {"iPhone5,2", "iPhone 5"},      {"iPhone5,3", "iPhone 5C"},
        {"iPhone5,4", "iPhone 5C"}, {"iPhone6,1", "iPhone 5S"},     {"iPhone6,2", "iPhone 5S"},
        {"iPhone7,1", "iPhone 6 Plus"}, {"iPhone7,2", "iPhone 6"},  {"iPhone8,1", "iPhone 6s"},
        {"iPhone8,2", "iPhone 6s Plus"}, {"iPhone9,1", "iPhone7"},  {"iPhone9,2", "iPhone7Plus"}};
    // The match is exact: "iPhone7,2" gives "iPhone 6", while "iPhone14,5" is not in the table and
    // comes back as it is.
    auto it = names.find(model);
    return it == names.end() ? model : it->second;
}
