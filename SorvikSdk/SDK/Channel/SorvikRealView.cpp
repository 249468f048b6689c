/*
 * Collects a name and an ID number, sends them off and hands the raw reply to completionBlock
 * without judging it. A submit leaves the dialog up for the receiver to remove, while cancel
 * passes null and removes the dialog itself.
 */
#include "SorvikSdk/SDK/Channel/SorvikRealView.h"

#include "SorvikSdk/SDK/api/SorvikApi.h"

#include "shim/objc/PlatformLog.h"

std::shared_ptr<SorvikRealView> SorvikRealView::create(const shim::Rect& frame) {
    return make<SorvikRealView>(frame);
}

void SorvikRealView::initUI() {
    addTitle("实名认证", "title");
    addControl(Kind::Label, {{10, 40}, {280, 30}}, "姓名", "");
    auto name = addControl(Kind::TextField, {{10, 70}, {280, 40}}, "", "nameF");
    name->setPlaceholder("请输入姓名");
    name->setBorderStyle(BorderStyle::RoundedRect);
    _nameF = name;
    addControl(Kind::Label, {{10, 120}, {280, 30}}, "身份证号", "");
    auto code = addControl(Kind::TextField, {{10, 150}, {280, 40}}, "", "codeF");
    code->setPlaceholder("请输入身份证号");
    code->setBorderStyle(BorderStyle::RoundedRect);
    _codeF = code;
    addGreyButton({{10, 245}, {135, 45}}, "取消", "cancel")->setAction(action(&SorvikRealView::doCancel));
    addGreyButton({{155, 245}, {135, 45}}, "提交", "commit")->setAction(action(&SorvikRealView::doCommit));
}

void SorvikRealView::doCommit() {
    auto self = std::static_pointer_cast<SorvikRealView>(shared_from_this());
    auto name = _nameF.lock();
    auto code = _codeF.lock();
    // The strong self keeps the dialog and its block alive until the reply. A missing field is
    // sent as an empty text.
    SorvikApi::SV_channelReal(name ? name->text() : "", code ? code->text() : "", [self](const shim::objc::Id& reply) {
        shim::objc::platformLog("result = %s", sorvik::describe(reply).c_str());
        if (self->completionBlock) {
            RealCompletion block = self->completionBlock;
            block(reply);
        }
    });
}

void SorvikRealView::doCancel() {
    if (completionBlock) {
        // The copy stays valid if the receiver changes completionBlock during the call. Null is
        // what tells it that the player cancelled.
        RealCompletion block = completionBlock;
        block(nullptr);
    }
    removeFromSuperview();
}
