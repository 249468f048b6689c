/*
 * Computes an age as the current calendar year in China minus the birth year, ignoring month and
 * day.
 */
#include "QVGAMESDK/Src/Tools/Calculate.h"

#include <cstdlib>
#include <ctime>

std::string Calculate::calculateUserCardIdByAge(const std::string& year) {
    return ageAt(year, static_cast<long long>(std::time(nullptr)));
}

std::string Calculate::ageAt(const std::string& year, long long now) {
    // Shifting by eight hours lets gmtime_r yield Chinese time: 1704038400, 16:00 UTC on 31
    // December 2023, already counts as 2024, so "2000" gives "24".
    std::time_t shanghai = static_cast<std::time_t>(now + 8 * 3600);
    std::tm utc{};
    gmtime_r(&shanghai, &utc);
    long birth = std::strtol(year.c_str(), nullptr, 10);
    return std::to_string(utc.tm_year + 1900 - birth);
}
