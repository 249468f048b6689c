// Inflates arbitrary bytes as a gzip or zlib stream and unwraps them as a CCZ container: neither
// may read or write out of bounds, leak, or change the input, and a failure gives no buffer.
#include "quiet_stdout.h"
#include "base/ZipUtils.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> input(data, data + size);

    unsigned char* out = nullptr;
    const int64_t n = velamo::ZipUtils::inflateMemoryWithHint(input.data(), int64_t(input.size()),
                                                              &out, 64);
    if (out == nullptr && n != 0) {
        std::abort();
    }
    if (out != nullptr && n > 0) {
        volatile unsigned char sink = out[n - 1];
        (void)sink;
    }
    std::free(out);

    out = nullptr;
    const int ccz = velamo::ZipUtils::inflateCCZBuffer(input.data(), int64_t(input.size()), &out);
    if ((ccz < 0) != (out == nullptr) || (size != 0 && std::memcmp(input.data(), data, size) != 0)) {
        std::abort();
    }
    if (out != nullptr && ccz > 0) {
        volatile unsigned char sink = out[ccz - 1];
        (void)sink;
    }
    std::free(out);
    return 0;
}
