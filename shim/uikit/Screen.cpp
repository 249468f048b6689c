/*
 * Keeps one process-wide size that each bounds query copies with a zero origin.
 */
#include "shim/uikit/Screen.h"

namespace shim {

namespace {

Size& mainSize() {
    static Size size{375, 667};
    return size;
}

} // namespace

Rect Screen::mainBounds() { return {{0, 0}, mainSize()}; }

void Screen::setMainSize(const Size& size) { mainSize() = size; }

} // namespace shim
