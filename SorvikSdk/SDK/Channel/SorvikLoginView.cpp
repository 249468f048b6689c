/*
 * Builds the sign-in panel, which doubles as the registration form, and turns server replies into
 * the dictionary given to completionBlock. The selected state of the status button is the only
 * record of the mode: goToOtherView flips it and doViewLogin reads it to choose the request. A
 * successful registration goes straight on to a login with the same fields, so its result comes
 * from the login reply. A login reply closes the dialog either way, while a failed registration
 * reports and leaves it open.
 */
#include "SorvikSdk/SDK/Channel/SorvikLoginView.h"

#include "SorvikSdk/SDK/Channel/SorvikAgreementView.h"
#include "SorvikSdk/SDK/api/SorvikApi.h"
#include "SorvikSdk/SDK/config/SorvikSDKGameConfig.h"

#include "shim/objc/PlatformLog.h"
#include "shim/uikit/Screen.h"
#include "shim/uikit/Window.h"

using shim::objc::Id;

namespace {

// The controls are held weakly, so one that has gone reads as an empty text and the request is
// still made.
std::string fieldText(const std::weak_ptr<shim::View>& field) {
    auto view = field.lock();
    return view ? view->text() : std::string();
}

} // namespace

std::shared_ptr<SorvikLoginView> SorvikLoginView::create(const shim::Rect& frame) {
    return make<SorvikLoginView>(frame);
}

// Runs again on a rebuild, so each weak member is pointed at the newly made control. Handlers look
// the controls up through these members when they run and so reach the current ones.
void SorvikLoginView::initUI() {
    std::weak_ptr<SorvikLoginView> weak = std::static_pointer_cast<SorvikLoginView>(shared_from_this());
    auto title = addControl(Kind::Label, {{0, 0}, {300, 40}}, "登录", "titleL");
    title->setTextAlignment(TextAlignment::Center);
    _titleL = title;
    addControl(Kind::Label, {{20, 40}, {60, 40}}, "用户名", "");
    auto name = addControl(Kind::TextField, {{90, 40}, {190, 40}}, "", "nameF");
    name->setPlaceholder("请输入账号");
    name->setBorderStyle(BorderStyle::RoundedRect);
    _nameF = name;
    addControl(Kind::Label, {{20, 90}, {50, 40}}, "密码", "");
    auto pwd = addControl(Kind::TextField, {{60, 90}, {220, 40}}, "", "pwdF");
    pwd->setPlaceholder("请输入密码");
    pwd->setSecureTextEntry(true);
    pwd->setBorderStyle(BorderStyle::RoundedRect);
    _pwdF = pwd;
    _boxBtn = addControl(Kind::Switch, {{20, 150}, {51, 31}}, "", "boxBtn");
    addControl(Kind::Label, {{80, 150}, {45, 30}}, "请阅读", "")->setFont(12);
    // Tag 10 is the user agreement at x 125 and tag 11 the privacy policy at x 190. The first link
    // ends at 125 + 50 = 175, where the 15-wide joining label below fills the gap to 190.
    for (int tag : {10, 11}) {
        auto link = addControl(Kind::Button, {{tag == 10 ? 125.0 : 190.0, 150}, {50, 30}},
                               tag == 10 ? "用户协议" : "隐私政策", tag == 10 ? "userAgreement" : "privacyPolicy");
        link->setTag(tag);
        link->setFont(12);
        link->setTextColor({1, 0, 0, 1});
        // The action helper takes only methods without arguments, so this closure carries the tag
        // itself, with the same weak hold on the dialog.
        link->setAction([weak, tag] {
            if (auto self = weak.lock()) {
                self->goToXieView(tag);
            }
        });
    }
    addControl(Kind::Label, {{175, 150}, {15, 30}}, "和", "")->setFont(12);
    auto status = addControl(Kind::Button, {{20, 190}, {200, 30}}, "没有账号？去注册", "statusBtn");
    status->setSelectedTitle("返回登录");
    status->setFont(13);
    status->setTextColor({170 / 255.0, 170 / 255.0, 170 / 255.0, 1});
    status->setTextAlignment(TextAlignment::Left);
    status->setAction(action(&SorvikLoginView::goToOtherView));
    _statusBtn = status;
    auto submit = addControl(Kind::Button, {{105, 250}, {90, 40}}, "登录", "loginBtn");
    submit->setAction(action(&SorvikLoginView::doViewLogin));
    submit->setBackgroundColor({0, 0, 1, 1});
    submit->setTextColor({1, 1, 1, 1});
    _loginBtn = submit;
}

void SorvikLoginView::goToOtherView() {
    auto status = _statusBtn.lock();
    if (!status) {
        return;
    }
    status->setSelected(!status->isSelected());
    // Read after the flip: the first tap selects the button and gives the registration title, the
    // second brings back the login one. Heading and submit button share the text so that they
    // agree on the mode.
    const char* title = status->isSelected() ? "注册" : "登录";
    if (auto label = _titleL.lock()) {
        label->setText(title);
    }
    if (auto submit = _loginBtn.lock()) {
        submit->setText(title);
    }
}

void SorvikLoginView::doViewLogin() {
    auto box = _boxBtn.lock();
    // Consent comes before both requests, and a missing switch counts as not agreed.
    if (!box || !box->isOn()) {
        SorvikSDKGameConfig::showWarningMsg(std::string("需要确认用户隐私协议"));
        return;
    }
    auto status = _statusBtn.lock();
    if (status && status->isSelected()) {
        doRegister();
    } else {
        doLogin();
    }
}

void SorvikLoginView::doLogin() {
    auto self = std::static_pointer_cast<SorvikLoginView>(shared_from_this());
    // The strong self keeps the dialog alive until the reply, even if it has left the screen by
    // then. The fields are read at the time of the call.
    SorvikApi::SV_chanelLogin(fieldText(_nameF), fieldText(_pwdF), [self](const Id& reply) { self->loginReplied(reply); });
}

void SorvikLoginView::loginReplied(const Id& reply) {
    // The sign member "d" stays out of the log.
    shim::objc::platformLog("结果 = %s", sorvik::describe(sorvik::withoutMember(reply, "d")).c_str());
    sorvik::Dict result;
    // A "z" of 1 means success. The whole reply travels along as "rzdic", because the receiver
    // reads the real-name state from it.
    if (sorvik::integerMember(reply, "z") == 1) {
        SorvikSDKGameConfig::setSdkUid(sorvik::member(reply, "b"));
        result = sorvik::makeDict({{"code", sorvik::text("0")}, {"msg", sorvik::text("成功")}, {"name", sorvik::member(reply, "b")},
                                   {"loginTime", sorvik::member(reply, "e")}, {"sign", sorvik::member(reply, "d")},
                                   {"rzdic", reply}});
    } else {
        result = sorvik::makeDict({{"code", sorvik::text("-1")}, {"msg", sorvik::member(reply, "x")}});
    }
    // The result goes out before the dialog is removed, so a follow-up dialog opened by the
    // receiver is already up when this one leaves.
    complete(result);
    removeFromSuperview();
}

void SorvikLoginView::doRegister() {
    auto self = std::static_pointer_cast<SorvikLoginView>(shared_from_this());
    SorvikApi::SV_channelRegiser(fieldText(_nameF), fieldText(_pwdF), [self](const Id& reply) {
        shim::objc::platformLog("结果 = %s", sorvik::describe(reply).c_str());
        if (sorvik::integerMember(reply, "z") == 1) {
            // No result is reported at this point; loginReplied will do it, so the receiver is not
            // called twice for one registration.
            self->doLogin();
            return;
        }
        self->complete(sorvik::makeDict({{"code", sorvik::text("-1")}, {"msg", sorvik::member(reply, "d")}}));
    });
}

void SorvikLoginView::complete(const sorvik::Dict& result) {
    if (completionBlock) {
        // Calling a copy lets the receiver replace or clear completionBlock from inside the call.
        // Without a block the result is dropped.
        Completion block = completionBlock;
        block(result);
    }
}

void SorvikLoginView::goToXieView(int tag) {
    auto agreement = SorvikAgreementView::create(shim::Screen::mainBounds());
    std::string root = SorvikSDKGameConfig::getServerRoot();
    agreement->setName(tag == 10 ? "用户协议" : "隐私政策");
    agreement->setUrl(root + (tag == 10 ? "/useragreement.html" : "/privacyagreement.html"));
    shim::Window::keyWindow()->addSubview(agreement);
}
