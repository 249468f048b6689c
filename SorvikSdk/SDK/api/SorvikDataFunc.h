#pragma once

#include "shim/objc/Object.h"

#include <optional>
#include <string>
#include <vector>

// The channel server's body format: the JSON text, base64 in lines of 64 characters, every
// character shifted by the scramble entry of its position (mod 64), written as decimal numbers
// joined by "_" between "x" and "y". Replies come back the same way.
class SorvikDataFunc {
public:
    using Alphabet = std::vector<std::string>;

    // With the configured table; nothing when the table is not configured.
    static std::optional<std::string> codingJSON(const shim::objc::Id& object);
    static shim::objc::Id decodingJSON(const std::string& bytes);
    // With the given table (64 one-character entries).
    static std::optional<std::string> codingJSON(const shim::objc::Id& object, const Alphabet& alphabet);
    static shim::objc::Id decodingJSON(const std::string& bytes, const Alphabet& alphabet);

    // The configured table (empty when not configured).
    static Alphabet getArray();
    // The text's UTF-16 units, each as a one-unit text.
    static std::vector<std::u16string> getArrayFromStr(const std::u16string& text);
    // JSON text of the dictionary with every key and value as its "%@" text; nothing on failure.
    static std::optional<std::string> dicToJson(const shim::objc::Id& dictionary);

    // Standard base64 with "=" padding, CR LF after every full 64-character line but the last.
    static std::string base64Lines(const std::string& bytes);
    // Strict base64: padding required, nothing outside the alphabet but CR and LF line breaks.
    static std::optional<std::string> base64Decode(const std::u16string& text);
};
