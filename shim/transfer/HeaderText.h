#pragma once

#include <string>

namespace shim {
namespace header {

// ASCII lower case: header names and URL schemes compare without regard to case.
std::string lowerCase(std::string text);
// Without the optional white space (spaces, tabs) and line ends around a field value.
std::string trimmed(const std::string& text);
// False when the text holds CR, LF or NUL: such a line would split or cut a request head.
bool isSafeLine(const std::string& text);
// "Name: value" as its lower-cased name and trimmed value; false without a name before a colon.
bool split(const std::string& line, std::string* name, std::string* value);

} // namespace header
} // namespace shim
