#pragma once

#include <cstdlib>

namespace velamo_test {

// Owns a block the code under test allocated with malloc and hands to its caller.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

} // namespace velamo_test
