#pragma once

// The MD5 a manifest announces for an asset, checked against the file that was downloaded.

#include <string>

namespace velamo {
namespace extension {

class FileMd5 {
public:
    // The file's MD5 as 32 lower-case hex digits; empty when it cannot be read. Any thread.
    static std::string hexOf(const std::string& path);
    // The MD5 of `bytes`, the same way.
    static std::string hexOfBytes(const std::string& bytes);
    // Whether `text` is an MD5 (32 hex digits, either case); other texts are version tags, not sums.
    static bool isMd5(const std::string& text);
    // The file is readable and, when `expected` is an MD5, has that sum. Any thread.
    static bool matches(const std::string& path, const std::string& expected);
    // The same for a sum already made (`actual`, lower-case hex; empty when it could not be made).
    static bool sumMatches(const std::string& actual, const std::string& expected);
};

} // namespace extension
} // namespace velamo
