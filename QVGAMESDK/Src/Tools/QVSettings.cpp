/*
 * Reads the SDK's settings from Info.plist, anew on each call and without a cache. Web roots pass
 * through one check that turns unusable values into "", and trustedOrigins reduces the remaining
 * roots to origins for comparison with page addresses.
 */
#include "QVGAMESDK/Src/Tools/QVSettings.h"

#include "SorvikSdk/SDK/define/SorvikValues.h"

#include "shim/foundation/Bundle.h"
#include "shim/foundation/ObjectPropertyList.h"

#include <algorithm>
#include <cctype>

namespace {

// A missing file, an empty list and a missing key all end as "", so callers need only one test.
std::string infoText(const char* key) {
    std::string path = shim::Bundle::mainBundle().pathForResource("Info.plist", "");
    shim::PropertyList list = path.empty() ? shim::PropertyList() : shim::PropertyList::fromFile(path);
    shim::objc::Id root = list.isEmpty() ? nullptr : shim::objectFromPropertyList(list.root());
    return sorvik::textMember(root, key).value_or("");
}

std::string root(const char* key) {
    std::string value = infoText(key);
    // rfind with position 0 is a starts-with test. It is case-sensitive, so a root whose scheme is
    // written in capitals reads as absent.
    bool web = value.rfind("http://", 0) == 0 || value.rfind("https://", 0) == 0;
    if (!web || value.find_first_of(" \t\r\n") != std::string::npos) {
        return "";
    }
    // Removes every trailing slash, so callers can append a path that starts with "/".
    while (!value.empty() && value.back() == '/') {
        value.pop_back();
    }
    return value;
}

} // namespace

std::string QVSettings::serverRoot() { return root("QVServerRoot"); }

std::string QVSettings::signKey() { return infoText("QVSignKey"); }

std::string QVSettings::forumRoot() { return root("QVForumRoot"); }

std::string QVSettings::activityRoot() {
    std::string activity = root("QVActivityRoot");
    return activity.empty() ? serverRoot() : activity;
}

std::vector<std::string> QVSettings::trustedOrigins() {
    std::vector<std::string> origins;
    // When the activity root falls back to the server root, the same origin is listed twice. Roots
    // that read as "" give no entry.
    for (const std::string& r : {serverRoot(), forumRoot(), activityRoot()}) {
        std::string origin = originOf(r);
        if (!origin.empty()) {
            origins.push_back(origin);
        }
    }
    return origins;
}

std::string QVSettings::originOf(const std::string& url) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos || scheme == 0) {
        return "";
    }
    // The search starts after "://", so those slashes do not end the origin. With no path, end is
    // npos and substr takes the rest.
    size_t end = url.find_first_of("/?#", scheme + 3);
    std::string origin = url.substr(0, end);
    // Lower-casing lets origins be compared as plain text. The port stays as written, so an
    // address that spells out the default port differs from one that omits it.
    std::transform(origin.begin(), origin.end(), origin.begin(), [](unsigned char c) { return std::tolower(c); });
    // A user-info part ("user@host") would let any host pass as a trusted one.
    return origin.find('@') == std::string::npos ? origin : "";
}
