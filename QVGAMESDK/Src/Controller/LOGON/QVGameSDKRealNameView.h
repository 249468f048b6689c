#pragma once

#include "shim/objc/Object.h"
#include "shim/uikit/View.h"

#include <functional>
#include <memory>

// The maker's real-name form: a name and an identity number, checked locally and sent as the
// signed form to "/api/member/realName". Main thread only.
class QVGameSDKRealNameView : public shim::View {
public:
    using Result = std::function<void(const shim::objc::Id&)>;

    static std::shared_ptr<QVGameSDKRealNameView> create();
    explicit QVGameSDKRealNameView(const shim::Rect& frame) : shim::View(Kind::Plain, frame) {}

    // Puts the form on `view` (despite its name, not an initialiser).
    void initWithView(const std::shared_ptr<shim::View>& view);
    void setSuccess(Result success) { _success = std::move(success); }
    void setFailure(Result failure) { _failure = std::move(failure); }

    void GetRealName();
    void NavigationButton() { removeFromSuperview(); }
    // Both fields stop editing; each that was editing ends as textFieldDidEndEditing says.
    void resignResponder();
    // On a screen wider than tall the card goes back to its full height, a little higher.
    void textFieldDidEndEditing(shim::View& field);

    // Rows of 35 and a card of 290 on the 640 × 960 and 640 × 1136 pixel screens, else 50 and 340.
    static double rowHeight();
    static double cardHeight();

private:
    void build();
    // An entry of the form: the underlined field with its icon at the left.
    static std::shared_ptr<shim::View> field(const shim::Rect& frame, const char* placeholder, const char* icon,
                                             const char* name);
    void toast(const char* text);

    std::weak_ptr<shim::View> _backView, _card, _nameField, _idField;
    // The main screen's size in points when the view was made.
    double _mainWidth = 0, _mainHeight = 0;
    Result _success, _failure;
};
