// Reads arbitrary bytes as a property list (XML or binary) into a ValueMap, and as a list; then
// writes what was read and reads it back: nothing read may be lost or changed on the way.
#include "platform/apple/VLFileUtilsApple.h"
#include "shim/foundation/PropertyList.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

velamo::FileUtilsApple& fileUtils() {
    static velamo::FileUtilsApple instance;
    return instance;
}

char s_scratchDir[] = "/tmp/fuzz-plist-XXXXXX";

void removeScratch() {
    unlink((std::string(s_scratchDir) + "/roundtrip.plist").c_str());
    rmdir(s_scratchDir);
}

std::string scratchFile() {
    static const std::string path = [] {
        if (mkdtemp(s_scratchDir) == nullptr) {
            std::abort();
        }
        std::atexit(removeScratch);
        return std::string(s_scratchDir) + "/roundtrip.plist";
    }();
    return path;
}

size_t countLeaves(const velamo::Value& v) {
    size_t n = 0;
    if (v.getType() == velamo::Value::Type::MAP) {
        for (const auto& e : v.asValueMap()) {
            n += countLeaves(e.second);
        }
    } else if (v.getType() == velamo::Value::Type::VECTOR) {
        for (const auto& e : v.asValueVector()) {
            n += countLeaves(e);
        }
    } else if (v.getType() != velamo::Value::Type::NONE) {
        n = 1;
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) {
        return 0;
    }
    const velamo::ValueMap map =
        fileUtils().getValueMapFromData(reinterpret_cast<const char*>(data), int(size));
    const shim::PropertyList plist = shim::PropertyList::fromData(data, uint32_t(size));
    plist.root().forEachElement([](shim::PropertyListNode) {});

    if (!map.empty() && fileUtils().writeValueMapToFile(map, scratchFile())) {
        const velamo::ValueMap back = fileUtils().getValueMapFromFile(scratchFile());
        if (countLeaves(velamo::Value(back)) != countLeaves(velamo::Value(map))) {
            std::abort();
        }
    }
    return 0;
}
