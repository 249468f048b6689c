// Reads arbitrary bytes as a property list (XML or binary) into a ValueMap and into a ValueVector,
// writes each and reads it back: what was written must read back equal, but for the data and date
// elements, which read as none and are left out of a written map.
#include "platform/apple/FileUtilsApple.h"
#include "scratch_file.h"
#include "../support/SameValue.h"
#include "shim/foundation/PropertyList.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

velamo::FileUtilsApple& fileUtils() {
    static velamo::FileUtilsApple instance;
    return instance;
}

using velamo::Value;

using velamo_test::sameMap;
using velamo_test::sameVector;

// The map as a write keeps it: none values dropped at every depth.
velamo::ValueMap withoutNone(const velamo::ValueMap& map);

Value withoutNone(const Value& value) {
    if (value.getType() == Value::Type::MAP) {
        return Value(withoutNone(value.asValueMap()));
    }
    if (value.getType() == Value::Type::VECTOR) {
        velamo::ValueVector kept;
        for (const Value& element : value.asValueVector()) {
            if (element.getType() != Value::Type::NONE) {
                kept.push_back(withoutNone(element));
            }
        }
        return Value(kept);
    }
    return value;
}

velamo::ValueMap withoutNone(const velamo::ValueMap& map) {
    velamo::ValueMap kept;
    for (const auto& [key, value] : map) {
        if (value.getType() != Value::Type::NONE) {
            kept[key] = withoutNone(value);
        }
    }
    return kept;
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) {
        return 0;
    }
    const std::string path = fuzz::scratchFile();
    const velamo::ValueMap map = fileUtils().getValueMapFromData(reinterpret_cast<const char*>(data), int(size));
    const shim::PropertyList plist = shim::PropertyList::fromData(data, uint32_t(size));
    plist.root().forEachElement([](shim::PropertyListNode) {});

    if (!map.empty() && fileUtils().writeValueMapToFile(map, path)) {
        if (!sameMap(fileUtils().getValueMapFromFile(path), withoutNone(map))) {
            std::abort();
        }
    }

    if (!writeFile(path, data, size)) {
        std::abort();
    }
    const velamo::ValueVector vector = fileUtils().getValueVectorFromFile(path);
    if (!vector.empty() && fileUtils().writeValueVectorToFile(vector, path)) {
        if (!sameVector(fileUtils().getValueVectorFromFile(path), vector)) {
            std::abort();
        }
    }
    return 0;
}
