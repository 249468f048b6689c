#pragma once

#include "SorvikSdk/SDK/Channel/SorvikBaseView.h"

#include <memory>

// The channel login dialog: account and password, login or registration mode, the consent
// switch and the two agreement links. It hands one result dictionary back per login reply.
class SorvikLoginView : public SorvikBaseView {
public:
    static std::shared_ptr<SorvikLoginView> create(const shim::Rect& frame);

    Completion completionBlock;

    void goToOtherView();
    void doViewLogin();
    void goToXieView(int tag);
    void doLogin();
    void doRegister();

    explicit SorvikLoginView(const shim::Rect& frame) : SorvikBaseView(frame) {}

protected:
    void initUI() override;
    const char* dialogName() const override { return "SorvikLoginView"; }

private:
    void loginReplied(const shim::objc::Id& reply);
    void complete(const sorvik::Dict& result);

    std::weak_ptr<shim::View> _titleL, _nameF, _pwdF, _boxBtn, _statusBtn, _loginBtn;
};
