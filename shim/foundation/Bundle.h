#pragma once

#include <string>

namespace shim {

// The application bundle: a read-only resource directory given to the program.
class Bundle {
public:
    // The bundle whose directory was set with setMainBundlePath (none before that).
    static Bundle mainBundle();
    static void setMainBundlePath(const std::string& path);

    explicit Bundle(std::string path);

    // The bundle directory, without a trailing "/"; "" for no bundle.
    const std::string& bundlePath() const { return _path; }
    // The full path of the file or directory `name` inside `directory` (relative to the bundle),
    // or "" when there is none or the lookup would leave the bundle directory.
    std::string pathForResource(const std::string& name, const std::string& directory) const;

private:
    std::string _path;
};

} // namespace shim
