#pragma once

#include "shim/uikit/View.h"

#include <memory>

namespace shim {

// The application's key window: a view the size of the main screen, opaque and shown, holding
// the root view controller's view. Dialogs are added to the window; the root view keeps what
// stays on screen. Main thread only.
class Window : public View {
public:
    explicit Window(const Rect& frame);

    // Made on first use with the main screen's bounds.
    static const std::shared_ptr<Window>& keyWindow();
    // Tests: a fresh key window with the current screen bounds.
    static void resetKeyWindow();

    const std::shared_ptr<View>& rootView() const { return _rootView; }
    bool isOpaque() const { return _opaque; }
    void setOpaque(bool opaque) { _opaque = opaque; }
    // The bottom safe-area inset in points (0 on devices without a home indicator).
    double bottomSafeAreaInset() const { return _bottomInset; }
    void setBottomSafeAreaInset(double inset) { _bottomInset = inset; }

protected:
    bool isWindow() const override { return true; }

private:
    std::shared_ptr<View> _rootView;
    bool _opaque = true;
    double _bottomInset = 0;
};

} // namespace shim
