#pragma once

// An exclusive lock on one storage folder, held while an update downloads into its temporary folder
// and applies it: a second manager on the same folder (in this process or another) is refused at
// once instead of mixing its files with the first one's. Released when destroyed or at exit.

#include <string>

namespace velamo {
namespace extension {

class StorageLock {
public:
    // Tries once and never waits; see held().
    explicit StorageLock(const std::string& storagePath);
    ~StorageLock();

    StorageLock(const StorageLock&) = delete;
    StorageLock& operator=(const StorageLock&) = delete;

    bool held() const { return _fd >= 0; }

    // The lock file inside the storage folder; its leading '.' keeps it out of every update.
    static const char* const FILE_NAME;

private:
    int _fd = -1;
};

} // namespace extension
} // namespace velamo
