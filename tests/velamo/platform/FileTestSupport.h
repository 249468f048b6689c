#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <ftw.h>

namespace velamo_test {

// Absolute path of a checked-in fixture below tests/fixtures (VELAMO_FIXTURES, which ctest sets,
// else tests/fixtures below the working directory).
inline std::string fixture(const std::string& relative) {
    const char* root = std::getenv("VELAMO_FIXTURES");
    char resolved[PATH_MAX];
    const char* dir = ::realpath(root != nullptr ? root : "tests/fixtures", resolved);
    return std::string(dir != nullptr ? dir : "tests/fixtures") + "/" + relative;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline void makeDir(const std::string& path) { ::mkdir(path.c_str(), 0755); }

// A parameterised test's suffix: the case's label with every other character than letters and
// digits made "_", followed by its index so that labels may repeat.
template <typename Info>
std::string caseName(const Info& info) {
    std::string name = info.param.label();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name + "_" + std::to_string(info.index);
}

// A fresh directory removed with its contents at the end of the test. path() ends with "/".
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/velamo-test-XXXXXX";
        if (::mkdtemp(&pattern[0]) != nullptr) {
            _path = pattern + "/";
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        if (!_path.empty()) {
            ::nftw(_path.c_str(), remove, 16, FTW_DEPTH | FTW_PHYS);
        }
    }
    const std::string& path() const { return _path; }
    std::string operator/(const std::string& relative) const { return _path + relative; }

private:
    static int remove(const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }
    std::string _path;
};

} // namespace velamo_test
