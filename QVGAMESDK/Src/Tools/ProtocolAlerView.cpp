/*
 * Builds a modal agreement alert: a dimmed overlay with a centred panel that holds a title, a text
 * and one button. create assembles the whole view tree while it is still transparent,
 * setStrContent fills in the text and its link ranges, showAlert attaches the alert to a view and
 * makes it visible, and the button removes it again. The accessors create each part on first use
 * and then return the same object, so build and the layout can call them in whatever order they
 * need.
 */
#include "QVGAMESDK/Src/Tools/ProtocolAlerView.h"

#include "QVGAMESDK/Support/Tools.h"

#include "shim/uikit/Screen.h"

namespace {

// Maps 0-255 channels to 0-1. The divisor is a floating-point number, since an integer division
// would turn every value below 255 into 0. The link colour (21, 190, 118) becomes about (0.08,
// 0.75, 0.46).
shim::Color rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0, 1.0}; }

void linkFirst(ProtocolAlerView::AttributedText& text, const std::string& phrase, const std::string& url) {
    // Only the first occurrence is linked, and a text without the phrase gets no link. Positions
    // count bytes: each of the six characters in "《隐私政策》" takes three, so after "阅读" the link has
    // location 6 and length 18.
    size_t at = text.string.find(phrase);
    if (at != std::string::npos) {
        text.links.push_back({at, phrase.size(), url});
    }
}

} // namespace

// Building is a separate step after make_shared because agreeBtn calls shared_from_this, which
// works only once a shared_ptr owns the object. An alert made by the constructor alone has no
// subviews.
std::shared_ptr<ProtocolAlerView> ProtocolAlerView::create() {
    auto alert = std::make_shared<ProtocolAlerView>();
    alert->build();
    return alert;
}

void ProtocolAlerView::build() {
    setIdentifier("ProtocolAlerView");
    // The alert stays invisible until showAlert sets the alpha to 1.
    setAlpha(0);
    // The dimming overlay: white 0.3 at alpha 0.5.
    setBackgroundColor({0.3, 0.3, 0.3, 0.5});
    setFrame(shim::Screen::mainBounds());
    addSubview(contentView());
    contentView()->addSubview(titleL());
    contentView()->addSubview(textView());
    contentView()->addSubview(agreeBtn());
    // This overload takes no rectangle and places the panel's children; the earlier call with one
    // sizes the overlay itself.
    setFrame();
}

const std::shared_ptr<shim::View>& ProtocolAlerView::contentView() {
    if (!_contentView) {
        shim::Size screen = shim::Screen::mainBounds().size;
        _contentView = shim::View::make(Kind::Plain, {{0, 0}, {350, 300}});
        // The size is set before the centre, so the panel is placed around the middle of the
        // screen: at 375 by 812 the centre is (187.5, 406) and the origin (12.5, 256).
        _contentView->setCenter({screen.width / 2, screen.height / 2});
        _contentView->setIdentifier("ProtocolAlerView.contentView");
        _contentView->setBackgroundColor({1, 1, 1, 1});
        _contentView->setCornerRadius(8);
    }
    return _contentView;
}

const std::shared_ptr<shim::View>& ProtocolAlerView::titleL() {
    if (!_titleL) {
        _titleL = shim::View::make(Kind::Label, {});
        _titleL->setText("Kestrun用户协议");
        _titleL->setIdentifier("ProtocolAlerView.titleL");
        _titleL->setFont(17, FontWeight::Medium);
        _titleL->setTextColor(Tools::kAccent);
        _titleL->setTextAlignment(TextAlignment::Center);
    }
    return _titleL;
}

const std::shared_ptr<shim::View>& ProtocolAlerView::textView() {
    if (!_textView) {
        _textView = shim::View::make(Kind::Label, {});
        _textView->setIdentifier("ProtocolAlerView.textView");
        _textView->setBackgroundColor(Tools::kPanelGrey);
        // The text takes no edits, but scrolls: it takes touches.
        _textView->setUserInteractionEnabled(true);
        _textView->setFont(14);
        _textView->setTextColor({0.5, 0.5, 0.5, 1});
    }
    return _textView;
}

const std::shared_ptr<shim::View>& ProtocolAlerView::agreeBtn() {
    if (!_agreeBtn) {
        _agreeBtn = shim::View::make(Kind::Button, {});
        _agreeBtn->setTag(1);
        _agreeBtn->setText("确定");
        _agreeBtn->setIdentifier("ProtocolAlerView.agreeBtn");
        _agreeBtn->setCornerRadius(5);
        _agreeBtn->setClipsToBounds(true);
        _agreeBtn->setTextColor({1, 1, 1, 1});
        _agreeBtn->setFont(15);
        _agreeBtn->setBackgroundColor(Tools::kAccent);
        // The alert owns the button and the button owns its action, so a strong pointer captured
        // here would form a cycle and the alert would never be freed.
        std::weak_ptr<ProtocolAlerView> weak = std::static_pointer_cast<ProtocolAlerView>(shared_from_this());
        _agreeBtn->setAction([weak] {
            if (auto self = weak.lock()) {
                self->dismissAlertView();
            }
        });
    }
    return _agreeBtn;
}

// The positions build on each other from the top: title 10 to 50, text 60 to 230, button 240 to
// 284, which leaves 16 points below it in the 300-point panel. Text and button are 350 - 60 = 290
// wide. A change to the title's frame moves both of them, but the panel's height stays fixed.
void ProtocolAlerView::setFrame() {
    double cw = contentView()->frame().size.width;
    titleL()->setFrame({{0, 10}, {350, 40}});
    double textTop = titleL()->frame().origin.y + titleL()->frame().size.height + 10;
    textView()->setFrame({{30, textTop}, {cw - 60, 170}});
    double buttonTop = textTop + 170 + 10;
    agreeBtn()->setFrame({{30, buttonTop}, {cw - 60, 44}});
}

// The styled text is replaced as a whole, so links from an earlier call do not pile up. The line
// spacing follows the screen width: 5 at 375 points, 5.52 at 414.
void ProtocolAlerView::setStrContent(const std::string& text) {
    _strContent = text;
    // Colour, font and spacing over the whole text; an empty text simply has nothing to style.
    _attributed = {text, rgb(63, 70, 95), 13, shim::Screen::mainBounds().size.width * 5 / 375, {}};
    linkFirst(_attributed, "《隐私政策》", "privacy://");
    linkFirst(_attributed, "《用户协议》", "delegate://");
    _linkColor = rgb(21, 190, 118);
    textView()->setText(text);
    // The drawn text takes the colour and size of the whole text; links are not drawn apart.
    textView()->setTextColor(_attributed.foreground);
    textView()->setFont(_attributed.fontSize);
}

void ProtocolAlerView::showAlert(shim::View& view, std::function<void()> cancelAction,
                                 std::function<void()> privateAction, std::function<void()> delegateAction) {
    // shared_from_this needs an alert owned by a shared_ptr, as create returns it.
    view.addSubview(shared_from_this());
    setAlpha(1);
    // A further call replaces all three hooks, including with empty functions, so whoever runs one
    // has to test it first.
    disagreeActionBlock = std::move(cancelAction);
    privateActionBlock = std::move(privateAction);
    delegateDisagreeActionBlock = std::move(delegateAction);
}

// Only the link to the parent view is cut. The text and the hooks stay, so an alert that is still
// held can be shown again.
void ProtocolAlerView::dismissAlertView() { removeFromSuperview(); }
