/*
 * Gives dialogs a dimmed backdrop, a centred white panel and helpers that add controls to it.
 * setup builds the panel and then lets the subclass fill it through initUI. When the status bar
 * orientation changes, the panel is thrown away and built again for the new screen.
 */
#include "SorvikSdk/SDK/Channel/SorvikBaseView.h"

#include "shim/uikit/ApplicationNotifications.h"
#include "shim/uikit/DeviceStatus.h"
#include "shim/uikit/Screen.h"

// The observer's callback holds a plain this pointer, so it must not outlive the dialog.
SorvikBaseView::~SorvikBaseView() { shim::NotificationCenter::defaultCenter().removeObserver(_orientationObserver); }

void SorvikBaseView::setup() {
    // Every dialog's backdrop: black at alpha 0.2 over the game.
    setBackgroundColor({0, 0, 0, 0.2});
    _orientationObserver = shim::NotificationCenter::defaultCenter().addObserver(
        shim::kApplicationDidChangeStatusBarOrientationNotification,
        [this](const shim::NotificationCenter::Notification&) { statusBarOrientationChange(); });
    // The panel must exist before initUI runs, because the add helpers attach controls to
    // subContentView without checking it.
    initContentView();
    initUI();
}

void SorvikBaseView::initContentView() {
    shim::Rect screen = shim::Screen::mainBounds();
    // The dialog's own frame decides, not the device; a square frame counts as portrait.
    bool landscape = frame().size.width > frame().size.height;
    curDirection = landscape ? 0 : 1;
    double w = landscape ? subViewW_h : subViewW_v;
    double h = landscape ? subViewH_h : subViewH_v;
    shim::Rect panel;
    // Sizes of 1 by 1 fill the screen. If both are at most 1 they are fractions: 0.8 by 0.5 on a
    // 400 by 800 screen gives 320 by 400 at (40, 200). Otherwise both are points.
    if (w == 1 && h == 1) {
        panel = {{0, 0}, screen.size};
    } else {
        if (w <= 1 && h <= 1) {
            w *= screen.size.width;
            h *= screen.size.height;
        }
        panel = {{(screen.size.width - w) / 2, (screen.size.height - h) / 2}, {w, h}};
    }
    subContentView = shim::View::make(Kind::Plain, panel);
    subContentView->setIdentifier(std::string(dialogName()) + ".panel");
    subContentView->setBackgroundColor({1, 1, 1, 1});
    subContentView->setCornerRadius(5);
    subContentView->setClipsToBounds(true);
    addSubview(subContentView);
}

void SorvikBaseView::statusBarOrientationChange() {
    int orientation = shim::DeviceStatus::current().orientation;
    // Only codes 1 to 4 are handled, and a repeat of the current one is ignored, which avoids a
    // needless rebuild.
    if (orientation < 1 || orientation > 4 || orientation == currentOrientation) {
        return;
    }
    currentOrientation = orientation;
    // Must come before initContentView, which picks the layout from this frame. The old panel
    // takes its controls with it, and initSubContentViews runs in place of initUI.
    setFrame(shim::Screen::mainBounds());
    if (subContentView != nullptr) {
        subContentView->removeFromSuperview();
    }
    initContentView();
    initSubContentViews();
}

std::shared_ptr<shim::View> SorvikBaseView::addControl(Kind kind, const shim::Rect& frame, const std::string& text,
                                                       const std::string& name) {
    auto control = shim::View::make(kind, frame);
    control->setText(text);
    // Most controls of the dialogs use the regular system font at 18 points.
    control->setFont(18);
    // The identifier joins the dialog's name and the control's, as in "SorvikAgreementView.back";
    // an empty name leaves it unset.
    if (!name.empty()) {
        control->setIdentifier(std::string(dialogName()) + "." + name);
    }
    subContentView->addSubview(control);
    return control;
}

std::shared_ptr<shim::View> SorvikBaseView::addTitle(const std::string& text, const std::string& name) {
    auto title = addControl(Kind::Label, {{0, 0}, {300, 40}}, text, name);
    // Replaces the 18 point font that addControl has just set.
    title->setFont(20, FontWeight::Medium);
    title->setTextAlignment(TextAlignment::Center);
    return title;
}

std::shared_ptr<shim::View> SorvikBaseView::addGreyButton(const shim::Rect& frame, const std::string& text,
                                                          const std::string& name) {
    auto button = addControl(Kind::Button, frame, text, name);
    button->setBackgroundColor({170 / 255.0, 170 / 255.0, 170 / 255.0, 1});
    button->setTextColor({1, 1, 1, 1});
    return button;
}
