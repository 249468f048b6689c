#include "SorvikSdk/SDK/config/SorvikMsg.h"

#include "shim/coregraphics/Font.h"
#include "shim/coregraphics/TextBlock.h"
#include "shim/coregraphics/TextLine.h"
#include "shim/foundation/MainQueue.h"
#include "shim/uikit/Screen.h"
#include "shim/uikit/Window.h"

#include <cmath>

namespace {

constexpr double kFontSize = 16;
constexpr int kBold = 700;

// The label sized to fit its text in the bold face it is drawn in, lines broken at `widest`: one
// line keeps its own width, more take the whole width they were broken at, so that the label
// breaks them at the same places. Whole points up, as the platform sizes labels.
shim::Size labelSize(const std::string& text, double widest) {
    if (text.empty()) {
        return {};
    }
    const shim::TextBlock block(text, {kFontSize, kBold, true, true}, widest);
    const shim::Size fits = block.size();
    return {block.lineCount() > 1 ? widest : std::ceil(fits.width), std::ceil(fits.height)};
}

bool sameBounds(const shim::Rect& a, const shim::Rect& b) {
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

} // namespace

void SorvikMsg::showMessage(const std::optional<std::string>& text, const std::shared_ptr<shim::View>& superView) {
    if (!text || superView == nullptr) {
        return;
    }
    const shim::Rect& area = superView->frame();
    const shim::Size fitted = labelSize(*text, area.size.width - 40);
    const double width = fitted.width;
    const double height = fitted.height;
    auto box = shim::View::make(shim::View::Kind::Plain,
                                {{(area.size.width - width - 20) / 2, (area.size.height - height - 20) / 3 * 2},
                                 {width + 20, height + 20}});
    box->setIdentifier(kIdentifier);
    box->setBackgroundColor({0, 0, 0, 1});
    box->setCornerRadius(5);
    box->setClipsToBounds(true);
    auto label = shim::View::make(shim::View::Kind::Label, {{10, 10}, {width, height}});
    label->setText(*text);
    label->setFont(kFontSize, shim::View::FontWeight::Bold);
    label->setTextColor({1, 1, 1, 1});
    label->setTextAlignment(shim::View::TextAlignment::Center);
    box->addSubview(label);
    superView->addSubview(box);
    std::weak_ptr<shim::View> weakBox = box;
    shim::MainQueue::after(kLifetime, [weakBox] {
        if (auto shown = weakBox.lock()) {
            shown->removeFromSuperview();
        }
    });
}

void SorvikMsg::showMessage(const std::optional<std::string>& text) { showMessage(text, topWindow()); }

double SorvikMsg::getWidthWithText(const std::string& text, double height, double fontSize) {
    (void)height;
    std::string measured = text.empty() ? "无" : text;
    double size = fontSize <= 0 ? 13 : fontSize;
    return shim::TextLine(measured, shim::Font::systemFont(size)).size().width;
}

std::shared_ptr<shim::View> SorvikMsg::topWindow() {
    const auto& key = shim::Window::keyWindow();
    if (sameBounds(key->frame(), shim::Screen::mainBounds()) && !key->isHidden() && key->isOpaque()) {
        return key;
    }
    // The stand-in has one window: the key window is also the last resort.
    return key;
}
