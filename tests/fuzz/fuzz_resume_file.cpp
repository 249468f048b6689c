// The trailer of a download's resume file: whatever is on disk must parse or be refused, never
// read outside the tail or give a body longer than the file.

#include "network/ResumeFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first 8 bytes say how much longer than the tail the whole file is.
    uint64_t prefix = 0;
    for (size_t i = 0; i < 8 && i < size; ++i) {
        prefix = prefix << 8 | data[i];
    }
    const size_t skip = size < 8 ? size : 8;
    const std::string_view tail(reinterpret_cast<const char*>(data) + skip, size - skip);
    const uint64_t fileSize = tail.size() + (prefix & 0xFFFFFFFFull);
    velamo::network::ResumeInfo info;
    uint64_t bodyLength = 0;
    if (velamo::network::ResumeFile::parse(tail, fileSize, &info, &bodyLength) &&
        (bodyLength > fileSize || info.url.empty() || info.totalLength < -1)) {
        std::abort();
    }
    return 0;
}
