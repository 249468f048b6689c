#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velamo_test {

// A fresh directory under the temporary area ($TMPDIR or /tmp), removed with everything in it.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "velamo-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            _path = pattern;
        }
    }
    ~TempDir() {
        std::error_code ignored;
        if (!_path.empty()) {
            std::filesystem::remove_all(_path, ignored);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return _path; }
    // Writes `text` to path()/relative, creating folders.
    void write(const std::string& relative, const std::string& text) const {
        const std::filesystem::path file = std::filesystem::path(_path) / relative;
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
        std::ofstream(file, std::ios::binary) << text;
    }

private:
    std::string _path;
};

} // namespace velamo_test
