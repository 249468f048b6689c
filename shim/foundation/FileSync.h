#pragma once

#include <string>

namespace shim {

// Durable writes in one place. A written file survives a power loss only once its data is flushed
// to the device, and a created or renamed name only once the folder holding it is flushed too.
// Each call reports failure (with errno set): a caller that goes on after a failed sync may
// announce data that the next boot does not have.

// Flushes an open descriptor's data to the device.
bool syncDescriptor(int fd);

// Flushes a closed file's data (not its name).
bool syncFile(const std::string& path);

// Flushes a folder, so that names created, renamed or removed in it are durable.
bool syncFolder(const std::string& folder);

// Flushes a closed file's data, then the folder that holds it.
bool syncFileAndFolder(const std::string& path);

// Tests only: while `errnoValue` is not 0, every flush fails with it, as a device reporting a
// write error does. Any thread.
void injectSyncError(int errnoValue);

// The folder part of a path ("." when it has none).
std::string folderOf(const std::string& path);

} // namespace shim
