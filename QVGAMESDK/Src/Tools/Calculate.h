#pragma once

#include <string>

// An age from a birth year.
class Calculate {
public:
    // The current year in China (UTC+8, no daylight saving) minus the text's leading integer
    // (0 when it has none), written as a decimal integer.
    static std::string calculateUserCardIdByAge(const std::string& year);
    // The same, with the current time given (seconds since 1970).
    static std::string ageAt(const std::string& year, long long now);
};
