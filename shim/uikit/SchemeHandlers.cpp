#include "shim/uikit/SchemeHandlers.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace shim {

namespace {

std::string environment(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : fallback;
}

std::vector<std::string> splitPaths(const std::string& list) {
    std::vector<std::string> paths;
    std::istringstream in(list);
    for (std::string path; std::getline(in, path, ':');) {
        if (!path.empty() && path[0] == '/') {
            paths.push_back(path);
        }
    }
    return paths;
}

// The association files, the user's first.
std::vector<std::string> associationFiles() {
    const std::string home = environment("HOME", "");
    std::vector<std::string> files;
    std::vector<std::string> configDirs{environment("XDG_CONFIG_HOME", home + "/.config")};
    for (const std::string& dir : splitPaths(environment("XDG_CONFIG_DIRS", "/etc/xdg"))) {
        configDirs.push_back(dir);
    }
    for (const std::string& dir : configDirs) {
        files.push_back(dir + "/mimeapps.list");
    }
    std::vector<std::string> dataDirs{environment("XDG_DATA_HOME", home + "/.local/share")};
    for (const std::string& dir : splitPaths(environment("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))) {
        dataDirs.push_back(dir);
    }
    for (const std::string& dir : dataDirs) {
        files.push_back(dir + "/applications/mimeapps.list");
        files.push_back(dir + "/applications/mimeinfo.cache");
    }
    return files;
}

// True when the file names at least one application for `type`, outside its removed associations.
bool fileNames(const std::string& path, const std::string& type) {
    std::ifstream file(path);
    bool removed = false;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line[0] == '[') {
            removed = line.rfind("[Removed Associations]", 0) == 0;
            continue;
        }
        if (removed || line.size() <= type.size() + 1 || line.compare(0, type.size(), type) != 0 ||
            line[type.size()] != '=') {
            continue;
        }
        const std::string apps = line.substr(type.size() + 1);
        if (apps.find_first_not_of("; \t\r") != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

bool SchemeHandlers::hasHandler(const std::string& scheme) {
    if (scheme.empty()) {
        return false;
    }
    std::string type = "x-scheme-handler/" + scheme;
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::vector<std::string> files = associationFiles();
    return std::any_of(files.begin(), files.end(), [&](const std::string& file) { return fileNames(file, type); });
}

} // namespace shim
