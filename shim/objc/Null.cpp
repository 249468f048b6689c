/*
 * Shares one instance, so isNull() can compare pointers instead of kinds.
 */
#include "shim/objc/Null.h"

namespace shim::objc {

Id Null::null() {
    static const Id instance = std::make_shared<const Null>();
    return instance;
}

bool isNull(const Id& object) { return object != nullptr && object == Null::null(); }

} // namespace shim::objc
