#include "SorvikSdk/SDK/config/SorvikMsg.h"

#include "shim/coregraphics/Font.h"
#include "shim/coregraphics/TextLine.h"
#include "shim/foundation/MainQueue.h"
#include "shim/uikit/Screen.h"
#include "shim/uikit/Window.h"

#include <cmath>

namespace {

constexpr double kFontSize = 16;

double boldLineHeight() { return shim::TextLine("无", shim::Font::boldSystemFont(kFontSize)).size().height; }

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
    double lineHeight = boldLineHeight();
    double width = text->empty() ? 0 : getWidthWithText(*text, lineHeight, kFontSize);
    double height = text->empty() ? 0 : lineHeight;
    double widest = area.size.width - 40;
    if (width > widest) {
        // Wrapped onto as many lines as the text needs at that width.
        height = lineHeight * std::ceil(width / widest);
        width = widest;
    }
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
