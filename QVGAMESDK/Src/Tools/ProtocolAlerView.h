#pragma once

#include "shim/coregraphics/Color.h"
#include "shim/uikit/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A modal alert with the maker's user agreement: a title, the agreement text in which
// "《隐私政策》" and "《用户协议》" link to "privacy://" and "delegate://", and one button that
// closes it. The links and the three stored actions are hooks: the alert itself answers no link
// tap and runs none of the actions. Main thread only.
class ProtocolAlerView : public shim::View {
public:
    struct Link {
        // Bytes of the UTF-8 text.
        size_t location = 0;
        size_t length = 0;
        std::string url;
    };
    // The text view's content as styled text.
    struct AttributedText {
        std::string string;
        shim::Color foreground;
        double fontSize = 0;
        double lineSpacing = 0;
        std::vector<Link> links;
    };

    // Builds the alert over the whole screen, fully transparent.
    static std::shared_ptr<ProtocolAlerView> create();
    ProtocolAlerView() : shim::View(Kind::Plain, {}) {}

    void setStrContent(const std::string& text);
    const std::string& strContent() const { return _strContent; }
    const AttributedText& attributedText() const { return _attributed; }
    // The colour the text view gives its links.
    const shim::Color& linkColor() const { return _linkColor; }

    // Adds the alert to `view` and shows it at once; keeps the three actions as hooks.
    void showAlert(shim::View& view, std::function<void()> cancelAction, std::function<void()> privateAction,
                   std::function<void()> delegateAction);
    void dismissAlertView();
    // Lays out title, text and button in the panel.
    using shim::View::setFrame;
    void setFrame();

    const std::shared_ptr<shim::View>& contentView();
    const std::shared_ptr<shim::View>& titleL();
    const std::shared_ptr<shim::View>& textView();
    const std::shared_ptr<shim::View>& agreeBtn();

    std::function<void()> disagreeActionBlock;
    std::function<void()> privateActionBlock;
    std::function<void()> delegateDisagreeActionBlock;

private:
    void build();

    std::string _strContent;
    AttributedText _attributed;
    shim::Color _linkColor;
    std::shared_ptr<shim::View> _contentView;
    std::shared_ptr<shim::View> _titleL;
    std::shared_ptr<shim::View> _textView;
    std::shared_ptr<shim::View> _agreeBtn;
};
