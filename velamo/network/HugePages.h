#pragma once

#include <cstddef>

namespace velamo {
namespace network {

// Asks the system to back the 2 MiB-aligned inside of a large buffer with huge pages: first touching
// a large body page by page can cost more than receiving it. A hint only; small buffers are left alone.
void adviseHugePages(void* data, size_t size);

} // namespace network
} // namespace velamo
