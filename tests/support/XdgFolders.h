/*
 * Redirects four XDG variables to subfolders of one root for the life of an object, saving the old
 * values first and restoring them at the end. The environment belongs to the whole process, so
 * other code in it sees the change too.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velamo_test {

// Points every XDG association folder into `root`, and puts the old values back afterwards.
class XdgFolders {
public:
    explicit XdgFolders(const std::string& root) {
        for (const char* name : kNames) {
            const char* old = std::getenv(name);
            // nullopt marks a variable that was not set, which the destructor unsets again; one
            // set to an empty string gets that back.
            _saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        }
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root + "/xdg").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root + "/share").c_str(), 1);
    }
    ~XdgFolders() {
        for (const auto& [name, value] : _saved) {
            value ? setenv(name, value->c_str(), 1) : unsetenv(name);
        }
    }
    XdgFolders(const XdgFolders&) = delete;
    XdgFolders& operator=(const XdgFolders&) = delete;

private:
    static constexpr const char* kNames[] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"};
    std::vector<std::pair<const char*, std::optional<std::string>>> _saved;
};

} // namespace velamo_test
