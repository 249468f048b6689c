#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace shim {

// A pass over property-list bytes, before the library parses them, for what the library would
// not survive: nesting so deep that its recursive parser (and every reader of the tree after it)
// runs out of stack, binary lists whose objects contain themselves, and binary keys or strings
// holding a zero character (the library aborts on such a key). The pass itself does not recurse.
class PropertyListScan {
public:
    // Dictionaries and arrays inside one another; real lists stay far below.
    static constexpr int kMaxDepth = 512;

    // Empty when the bytes may go to the library, else why they may not. Damage of other kinds
    // is left to the library, which refuses it.
    static std::string refusal(const uint8_t* data, size_t size);

private:
    static std::string binaryRefusal(const uint8_t* data, size_t size);
    static std::string xmlRefusal(const uint8_t* data, size_t size);
};

} // namespace shim
