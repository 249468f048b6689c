/*
 * Each function prints one line with the object's address and flushes it at once, so the line
 * survives a crash right after; addColorStop ignores both arguments.
 */
#include "platform/CanvasGradient.h"

#include <cstdio>

namespace velamo {

CanvasGradient::CanvasGradient() {
    std::printf("CanvasGradient constructor: %p\n", static_cast<void*>(this));
    std::fflush(stdout);
}

CanvasGradient::~CanvasGradient() {
    std::printf("CanvasGradient destructor: %p\n", static_cast<void*>(this));
    std::fflush(stdout);
}

void CanvasGradient::addColorStop(float, const std::string&) {
    std::printf("CanvasGradient::addColorStop: %p\n", static_cast<void*>(this));
    std::fflush(stdout);
}

} // namespace velamo
