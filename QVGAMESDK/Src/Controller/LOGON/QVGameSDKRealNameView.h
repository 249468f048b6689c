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

private:
    void build();
    void toast(const char* text);

    std::weak_ptr<shim::View> _nameField, _idField;
    Result _success, _failure;
};
