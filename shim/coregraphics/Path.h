#pragma once

#include "shim/coregraphics/Geometry.h"

#include <vector>

namespace shim {

// A path of straight segments, kept until the owner drops it.
class Path {
public:
    enum class Verb { Move, Line };
    struct Element {
        Verb verb;
        Point point;
    };

    // Points that are not finite are ignored, as a browser ignores them.
    void moveTo(const Point& point);
    // Without a current point the segment starts where it ends.
    void lineTo(const Point& point);

    const std::vector<Element>& elements() const { return _elements; }
    bool empty() const { return _elements.empty(); }

private:
    std::vector<Element> _elements;
};

} // namespace shim
