/*
 * String helpers for HTTP header lines: split() cuts a line at its first colon and normalises the
 * halves with lowerCase() and trimmed().
 */
#include "shim/transfer/HeaderText.h"

#include <algorithm>
#include <cctype>

namespace shim {
namespace header {

std::string lowerCase(std::string text) {
    // Taken as unsigned char because std::tolower is undefined for negative values other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    static const char kSpace[] = " \t\r\n";
    const size_t begin = text.find_first_not_of(kSpace);
    if (begin == std::string::npos) {
        return std::string();
    }
    return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

// The explicit length 3 keeps the NUL in the search set.
bool isSafeLine(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

bool split(const std::string& line, std::string* name, std::string* value) {
    // Later colons stay in the value: "Host: a:80" gives "host" and "a:80".
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    *name = lowerCase(line.substr(0, colon));
    *value = trimmed(line.substr(colon + 1));
    return true;
}

} // namespace header
} // namespace shim
