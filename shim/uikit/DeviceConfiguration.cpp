#include "shim/uikit/DeviceConfiguration.h"

#include <cstdlib>

namespace shim {

namespace {

// "de_AT.UTF-8@euro" -> "de_AT"; "" for the portable locale.
std::string localeFromEnvironment() {
    const char* lang = std::getenv("LANG");
    std::string text = lang != nullptr ? lang : "";
    text = text.substr(0, text.find_first_of(".@"));
    if (text == "C" || text == "POSIX") {
        return "";
    }
    return text;
}

DeviceConfiguration& storage() {
    static DeviceConfiguration configuration = DeviceConfiguration::defaults();
    return configuration;
}

} // namespace

DeviceConfiguration DeviceConfiguration::defaults() {
    DeviceConfiguration configuration;
    std::string locale = localeFromEnvironment();
    if (locale.empty()) {
        locale = "en_US";
    }
    std::string tag = locale;
    for (char& c : tag) {
        if (c == '_') {
            c = '-';
        }
    }
    configuration.preferredLanguages = {tag};
    configuration.localeIdentifier = locale;
    return configuration;
}

const DeviceConfiguration& DeviceConfiguration::current() { return storage(); }

void DeviceConfiguration::setCurrent(const DeviceConfiguration& configuration) { storage() = configuration; }

} // namespace shim
