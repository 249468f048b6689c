#pragma once

#include <optional>
#include <string>

// Text checks, encodings, time texts and device facts of the game SDK.
class CharacterTools {
public:
    // The bundle's "sdkInfo.txt" without its line feeds; nothing when the file is missing.
    static std::optional<std::string> getTxtContent();
    // Percent-encodes (UTF-8) every byte but ASCII letters, digits and "-._~".
    static std::string urlEncode(const std::string& text);
    // Replaces every "%XX" escape; a "%" without two hex digits stays as it is.
    static std::string URLDecodedString(const std::string& text);
    // Standard base64 with "=" padding and no line breaks, of the text's bytes.
    static std::string encodeBase64(const std::string& text);
    // Every UTF-16 unit is a tab, line feed, carriage return, NUL or in 0x20-0xD7FF / 0xE000-0xFFFD.
    static bool isTextViewString(const std::string& text);
    // One UTF-16 unit in 0x4E01-0x9FFE.
    static bool IsChinese(const std::string& text);
    // The whole text is "1", one of 3/4/5/7/8 and nine digits.
    static bool isMobileNumber(const std::string& text);
    // Every character a digit; at the first other character the answer is whether it is ".".
    static bool isAllNum(const std::string& text);
    // Milliseconds since 1970 (UTC) with six decimals.
    static std::string getCurrentTime();
    // Today, and the day n × 24 h from now, as "yyyy-MM-dd" in the device's time zone.
    static std::string getCurrentDay();
    static std::string getBeforeOrAfterDay(long days);
    // The device's vendor identifier.
    static std::string identifierStr();
    // The hardware model's marketing name (newer models: the model text unchanged).
    static std::string deviceVersion();
    static std::string deviceName(const std::string& model);
    // 32 lowercase hex digits of the MD5 digest of the text up to its first NUL.
    static std::string md5Hex(const std::string& text);
};
