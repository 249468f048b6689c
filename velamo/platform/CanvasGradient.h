#pragma once

#include <string>

namespace velamo {

// Stands in for canvas gradients, which are not drawn: it only reports its life on standard output.
class CanvasGradient {
public:
    CanvasGradient();
    ~CanvasGradient();

    CanvasGradient(const CanvasGradient&) = delete;
    CanvasGradient& operator=(const CanvasGradient&) = delete;

    void addColorStop(float offset, const std::string& color);
};

} // namespace velamo
