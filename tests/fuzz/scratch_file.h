#pragma once
// A file in a private temporary folder for fuzz targets that write what they read; the folder is
// made on first use and removed at exit.
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzz {

inline std::string scratchFile() {
    static char folder[] = "/tmp/fuzz-scratch-XXXXXX";
    static const std::string path = [] {
        if (mkdtemp(folder) == nullptr) {
            std::abort();
        }
        std::atexit([] {
            unlink((std::string(folder) + "/file").c_str());
            rmdir(folder);
        });
        return std::string(folder) + "/file";
    }();
    return path;
}

} // namespace fuzz
