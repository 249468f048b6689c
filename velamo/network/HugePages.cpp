/*
 * Rounds the start up and the end down to 2 MiB, so a 4 MiB buffer starting at 3 MiB gets advice
 * for 4 to 6 MiB only.
 */
#include "network/HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace velamo {
namespace network {

void adviseHugePages(void* data, size_t size) {
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePage - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

} // namespace network
} // namespace velamo
