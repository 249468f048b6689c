#include "shim/uikit/Button.h"

namespace shim {

void Button::tap() const {
    if (_action) {
        _action();
    }
}

} // namespace shim
