// The URI parser on arbitrary text: Socket.IO URLs come from scripts and servers.
#include "velamo/network/Uri.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const velamo::network::Uri uri = velamo::network::Uri::parse(std::string(reinterpret_cast<const char*>(data), size));
    // The derived parts must stay consistent with the parsed ones.
    if (!uri.isValid() && !uri.getAuthority().empty()) {
        __builtin_trap();
    }
    if (uri.getHostName().size() > uri.getHost().size()) {
        __builtin_trap();
    }
    return 0;
}
