#pragma once

#include "SorvikSdk/SDK/define/SorvikValues.h"

#include "shim/foundation/NotificationCenter.h"
#include "shim/uikit/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Base of the channel SDK's dialogs: a full-screen view with a translucent backdrop and a white
// panel centred on it, rebuilt (controls and all) when the status-bar orientation changes.
class SorvikBaseView : public shim::View {
public:
    using Completion = std::function<void(const sorvik::Dict&)>;

    ~SorvikBaseView() override;

    int64_t currentOrientation = 0;
    std::shared_ptr<shim::View> subContentView;
    double subViewW_h = 300, subViewH_h = 300, subViewW_v = 300, subViewH_v = 300;
    uint64_t curDirection = 0;

    void initContentView();
    void statusBarOrientationChange();

protected:
    explicit SorvikBaseView(const shim::Rect& frame) : shim::View(Kind::Plain, frame) {}
    // Registers for orientation changes, builds the panel, then the dialog's controls.
    void setup();
    virtual void initUI() = 0;
    // Rebuild hook: re-runs the control setup.
    virtual void initSubContentViews() { initUI(); }

    // Makes a dialog and builds it.
    template <typename Dialog>
    static std::shared_ptr<Dialog> make(const shim::Rect& frame) {
        auto dialog = std::make_shared<Dialog>(frame);
        dialog->setup();
        return dialog;
    }
    // A control action that calls `method` while the dialog lives.
    template <typename Dialog>
    std::function<void()> action(void (Dialog::*method)()) {
        std::weak_ptr<Dialog> weak = std::static_pointer_cast<Dialog>(shared_from_this());
        return [weak, method] {
            if (auto self = weak.lock()) {
                ((*self).*method)();
            }
        };
    }

    // A control on the panel, named "<dialog>.<name>" for finding it.
    std::shared_ptr<shim::View> addControl(Kind kind, const shim::Rect& frame, const std::string& text,
                                           const std::string& name);
    virtual const char* dialogName() const = 0;
    // The panel's title at the top: system 20, medium weight, centred.
    std::shared_ptr<shim::View> addTitle(const std::string& text, const std::string& name);
    // A light grey (170, 170, 170) button with a white title.
    std::shared_ptr<shim::View> addGreyButton(const shim::Rect& frame, const std::string& text, const std::string& name);

private:
    shim::NotificationCenter::ObserverId _orientationObserver = 0;
};
