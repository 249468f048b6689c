#pragma once

#include <string>

// The maker server's error codes and their messages.
class ErrorManage {
public:
    // The message of a code text; "" for a code not in the table.
    static std::string showErrorMesWithOpcode(const std::string& code);
};
