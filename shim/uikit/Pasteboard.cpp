#include "shim/uikit/Pasteboard.h"

namespace shim {

Pasteboard& Pasteboard::general() {
    static Pasteboard pasteboard;
    return pasteboard;
}

} // namespace shim
