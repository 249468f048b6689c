#pragma once

#include <string>
#include <vector>

namespace shim {

// What the device tells about itself: its interface idiom, system version and the user's
// language settings. One process-wide configuration; the host and tests set it.
struct DeviceConfiguration {
    enum class Idiom { Unspecified, Phone, Pad, TV, CarPlay };

    Idiom idiom = Idiom::Phone;
    bool answersIdiom = true;
    std::string systemVersion = "16.4";
    // First entry first, as language tags ("en-US", "zh-Hans-CN").
    std::vector<std::string> preferredLanguages;
    std::string localeIdentifier;

    // A phone; the languages and locale follow $LANG ("en" when it is unset or "C"/"POSIX").
    static DeviceConfiguration defaults();
    static const DeviceConfiguration& current();
    static void setCurrent(const DeviceConfiguration& configuration);
};

} // namespace shim
