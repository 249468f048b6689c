#pragma once

#include <string>

// The second encoder pair, kept for callers written against it; the same encodings as
// CharacterTools.
class SecurityTools {
public:
    static std::string encodeBase64(const std::string& text);
    static std::string encodeMD5(const std::string& text);
};
