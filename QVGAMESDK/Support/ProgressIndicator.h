#pragma once

#include <memory>

namespace shim {
class View;
}

// The activity indicator shown over the key window while the SDK waits (no text): one at a time,
// shown again it stays one. Main thread only.
class ProgressIndicator {
public:
    static void show();
    static void dismiss();
    // The indicator on screen, or null.
    static std::shared_ptr<shim::View> current();
};
