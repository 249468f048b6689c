#pragma once

// A downloaded archive of an update: checked against its manifest's MD5, unpacked where it lies in
// the temporary folder, and its files recorded for the apply, which moves nothing else.

#include <string>

namespace velamo {
namespace extension {

class UpdateArchive {
public:
    // False when the archive lies outside `tempFolder`, does not match `md5`, holds an entry named
    // like the update's own records, or cannot be unpacked or recorded. Any thread: it touches only
    // the archive's folder and the list of extracted files.
    static bool unpack(const std::string& zipPath, const std::string& md5, const std::string& tempFolder);
};

} // namespace extension
} // namespace velamo
