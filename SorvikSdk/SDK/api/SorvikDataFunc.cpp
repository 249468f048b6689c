/*
 * Converts objects to scrambled text and back, and flattens dictionaries to plain JSON. Encoding
 * runs object, JSON, base64 lines, then adds a table value to each character and writes the sums
 * as decimal numbers; decoding takes the same steps backwards. The table position restarts at zero
 * for every message, so both ends need the same table but share no other state. The overloads
 * without a table fetch it from SorvikSDKGameConfig on each call. dicToJson stands apart and
 * applies no scrambling.
 */
#include "SorvikSdk/SDK/api/SorvikDataFunc.h"

#include "SorvikSdk/SDK/config/SorvikSDKGameConfig.h"
#include "SorvikSdk/SDK/define/SorvikValues.h"

#include "shim/foundation/JSONSerialization.h"
#include "shim/objc/Dictionary.h"
#include "shim/objc/PlatformLog.h"
#include "velamo/base/vlUTF8.h"

#include <array>

using shim::objc::Id;

namespace {

// A character's index is its six-bit value for both base64Lines and base64Value, so the order must
// not change.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 64;
constexpr size_t kEntries = 64;

// Both coders index the table modulo 64 and use the first byte of an entry, so a shorter table
// would be read past its end. Sizes count bytes, which means an entry holding one non-ASCII
// character is refused too.
bool validAlphabet(const SorvikDataFunc::Alphabet& alphabet) {
    if (alphabet.size() != kEntries) {
        return false;
    }
    for (const std::string& entry : alphabet) {
        if (entry.size() != 1) {
            return false;
        }
    }
    return true;
}

// The bound of 64 leaves out the string's terminating zero, so a zero unit gives -1, as '=' does.
int base64Value(char16_t c) {
    for (int i = 0; i < 64; ++i) {
        if (kBase64[i] == c) {
            return i;
        }
    }
    return -1;
}

// The leading decimal integer of a part (0 when none), held within 64 bits.
long long leadingNumber(const std::string& part) {
    size_t i = 0;
    bool negative = false;
    if (i < part.size() && (part[i] == '-' || part[i] == '+')) {
        negative = part[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
        // Only the low 16 bits matter: keep the value small without changing them.
        value = (value * 10 + (part[i] - '0')) % 65536;
    }
    // The result lies between -65535 and 65535. Reducing before negating keeps the low 16 bits:
    // -65537 comes back as -1, and both end in 0xFFFF.
    return negative ? -value : value;
}

// Drops the first and the last character of valid UTF-8 text.
std::string innerText(const std::string& text) {
    // Needs non-empty text, since size() - 1 would wrap otherwise; decodingJSON checks that first.
    // Bytes of the form 10xxxxxx continue a character, so both loops move to a character boundary.
    // A single four-byte character passes the caller's check as two UTF-16 units; start then ends
    // up beyond end, and the result is empty.
    size_t start = 1;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        ++start;
    }
    size_t end = text.size() - 1;
    while (end > start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return end <= start ? std::string() : text.substr(start, end - start);
}

void logDecodeFailure(const std::string& reason) {
    shim::objc::platformLog("解密JSON序列化失败----%s", reason.empty() ? "(null)" : reason.c_str());
}

} // namespace

std::optional<std::string> SorvikDataFunc::codingJSON(const Id& object) { return codingJSON(object, getArray()); }

Id SorvikDataFunc::decodingJSON(const std::string& bytes) { return decodingJSON(bytes, getArray()); }

std::optional<std::string> SorvikDataFunc::codingJSON(const Id& object, const Alphabet& alphabet) {
    if (!validAlphabet(alphabet)) {
        return std::nullopt;
    }
    std::string json;
    std::string error;
    if (!shim::JSONSerialization::dataWithJSONObject(object, &json, &error)) {
        shim::objc::platformLog("加密JSON序列化失败----%s", error.c_str());
        return std::nullopt;
    }
    std::string encoded = base64Lines(json);
    std::string body = "x";
    // The line breaks in the base64 text are scrambled too and use up table positions: '\r' at
    // index 64 takes entry 0, and the second line starts with entry 2. Sums vary in width, hence
    // the separator. If the table began with 'A' (65), a first character 'e' (101) would give 166
    // and the text would start "x166_".
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (i > 0) {
            body += '_';
        }
        int number = static_cast<unsigned char>(encoded[i]) + static_cast<unsigned char>(alphabet[i % kEntries][0]);
        body += std::to_string(number);
    }
    return body + "y";
}

Id SorvikDataFunc::decodingJSON(const std::string& bytes, const Alphabet& alphabet) {
    std::u16string text16;
    // The UTF-16 copy serves only as a check: it proves the bytes are valid UTF-8, which innerText
    // relies on, and that there are two units to strip. The outer characters are dropped without
    // being compared with 'x' and 'y'.
    if (!validAlphabet(alphabet) || bytes.empty() || !velamo::StringUtils::UTF8ToUTF16(bytes, text16) ||
        text16.size() < 2) {
        return nullptr;
    }
    std::string inner = innerText(bytes);
    std::u16string unscrambled;
    size_t index = 0;
    size_t start = 0;
    // The <= lets an empty text or a trailing '_' produce one last empty part. Such a part counts
    // as 0, and subtracting the table byte never gives a base64 character, so the decode fails
    // below.
    while (start <= inner.size()) {
        size_t end = inner.find('_', start);
        if (end == std::string::npos) {
            end = inner.size();
        }
        long long code = leadingNumber(inner.substr(start, end - start)) -
                         static_cast<unsigned char>(alphabet[index % kEntries][0]);
        // Going through unsigned makes a negative difference wrap to 16 bits: 166 - 65 gives 101,
        // 'e', while 0 - 65 gives 65471, which base64Decode rejects.
        unscrambled += static_cast<char16_t>(static_cast<unsigned long long>(code) & 0xFFFF);
        ++index;
        start = end + 1;
    }
    std::optional<std::string> json = base64Decode(unscrambled);
    std::u16string checked;
    // Decoded bytes must be valid UTF-8 before they reach the JSON parser; the converted copy is
    // thrown away.
    if (!json || !velamo::StringUtils::UTF8ToUTF16(*json, checked)) {
        logDecodeFailure("");
        return nullptr;
    }
    std::string error;
    Id object = shim::JSONSerialization::JSONObjectWithData(*json, &error);
    if (object == nullptr) {
        logDecodeFailure(error);
    }
    return object;
}

SorvikDataFunc::Alphabet SorvikDataFunc::getArray() { return SorvikSDKGameConfig::getScrambleTable(); }

// Splits by UTF-16 unit, so a character outside the basic plane, such as an emoji, yields two
// entries.
std::vector<std::u16string> SorvikDataFunc::getArrayFromStr(const std::u16string& text) {
    std::vector<std::u16string> units;
    for (char16_t unit : text) {
        units.emplace_back(1, unit);
    }
    return units;
}

std::optional<std::string> SorvikDataFunc::dicToJson(const Id& dictionary) {
    if (dictionary == nullptr || !dictionary->isKindOf(shim::objc::Object::Kind::Dictionary)) {
        return std::nullopt;
    }
    sorvik::Members texts;
    // Each value becomes text through describe, so a nested dictionary is sent as a string rather
    // than as JSON structure. The kind check above is what makes the cast valid.
    for (const auto& [key, value] : static_cast<const shim::objc::Dictionary&>(*dictionary).entries()) {
        texts[key] = sorvik::text(sorvik::describe(value));
    }
    std::string json;
    if (!shim::JSONSerialization::dataWithJSONObject(sorvik::makeDict(texts), &json) || json.empty()) {
        return std::nullopt;
    }
    return json;
}

std::string SorvikDataFunc::base64Lines(const std::string& bytes) {
    std::string out;
    size_t column = 0;
    auto emit = [&](char c) {
        // The break is written only when another character follows, so the text never ends in one:
        // 48 bytes give 64 characters, and 49 bytes give 68 plus one break, 70 in all.
        if (column == kLineLength) {
            out += "\r\n";
            column = 0;
        }
        out += c;
        ++column;
    };
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned int group = static_cast<unsigned char>(bytes[i]) << 16;
        size_t available = bytes.size() - i;
        if (available > 1) {
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        if (available > 2) {
            group |= static_cast<unsigned char>(bytes[i + 2]);
        }
        emit(kBase64[(group >> 18) & 63]);
        emit(kBase64[(group >> 12) & 63]);
        // Missing bytes count as zero bits and their places become '=': the single byte "M" gives
        // "TQ==".
        emit(available > 1 ? kBase64[(group >> 6) & 63] : '=');
        emit(available > 2 ? kBase64[group & 63] : '=');
    }
    return out;
}

std::optional<std::string> SorvikDataFunc::base64Decode(const std::u16string& text) {
    std::u16string compact;
    for (char16_t c : text) {
        if (c != u'\r' && c != u'\n') {
            compact += c;
        }
    }
    // Counted after the line breaks are removed, so wrapped and unwrapped text both pass. Empty
    // text passes as well and decodes to an empty string.
    if (compact.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out;
    for (size_t i = 0; i < compact.size(); i += 4) {
        bool last = i + 4 == compact.size();
        std::array<int, 4> values{};
        int padding = 0;
        for (size_t k = 0; k < 4; ++k) {
            char16_t c = compact[i + k];
            // Padding is accepted only in the last two places of the final group, and nothing but
            // '=' may follow it: "TQ==" decodes to "M", "TQ=A" is refused.
            if (c == u'=' && last && k >= 2) {
                ++padding;
                values[k] = 0;
                continue;
            }
            values[k] = padding > 0 ? -1 : base64Value(c);
            if (values[k] < 0) {
                return std::nullopt;
            }
        }
        unsigned int group = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
        out += static_cast<char>((group >> 16) & 0xFF);
        if (padding < 2) {
            out += static_cast<char>((group >> 8) & 0xFF);
        }
        if (padding < 1) {
            out += static_cast<char>(group & 0xFF);
        }
    }
    return out;
}
