#pragma once

#include <cstdio>
#include <string>

namespace shim {

// A file written beside its target and renamed over it on commit (an atomic write): a failed write
// leaves the target as it was, and the temporary file is removed unless committed. A target that
// exists and is not a regular file (a device, a pipe, a directory, a symbolic link) is refused:
// the rename would replace that node with a file.
class ReplacingFile {
public:
    explicit ReplacingFile(std::string target);
    ~ReplacingFile();

    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // The temporary file to write to; null when it could not be made (see error()).
    std::FILE* file() const { return _file; }

    // What commit() waits for: the file and its new name on the device (they survive a power
    // loss), or only the rename (readers and a later run after a kill see the old or the new file
    // whole; after a power loss it may be either, or empty).
    enum class Durability { Flushed, Renamed };

    // Gives the file mode 0644 and moves it over the target, flushing the written bytes before and
    // the rename after when `durability` asks for it; false when any of it failed.
    bool commit(Durability durability = Durability::Flushed);

    // Why the file could not be made or committed, for a log line; empty while all went well.
    const std::string& error() const { return _error; }

private:
    bool targetMayBeReplaced();
    bool fail(const std::string& what);

    std::string _target;
    std::string _temporary;
    std::FILE* _file = nullptr;
    std::string _error;
};

} // namespace shim
