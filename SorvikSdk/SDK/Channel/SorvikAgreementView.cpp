/*
 * Fills the base dialog's panel with a title, a back button and a web view. The setters store
 * their value and pass it on only while the matching view exists.
 */
#include "SorvikSdk/SDK/Channel/SorvikAgreementView.h"

std::shared_ptr<SorvikAgreementView> SorvikAgreementView::create(const shim::Rect& frame) {
    return make<SorvikAgreementView>(frame);
}

void SorvikAgreementView::initUI() {
    _titleL = addTitle("协议", "titleL");
    // Added after the title, whose 300 by 40 frame covers the same corner, so the button lies on
    // top.
    auto back = addControl(Kind::Button, {{0, 0}, {40, 40}}, "返回", "back");
    back->setFont(13);
    back->setTextColor({0, 0, 0, 1});
    back->setAction(action(&SorvikAgreementView::goBack));
    auto web = std::make_shared<shim::WebView>(shim::Rect{{0, 50}, {300, 250}});
    web->setIdentifier("SorvikAgreementView.webView");
    subContentView->addSubview(web);
    _webView = web;
}

void SorvikAgreementView::setName(const std::string& name) {
    _name = name;
    if (auto title = _titleL.lock()) {
        title->setText(name);
    }
}

void SorvikAgreementView::setUrl(const std::string& url) {
    _url = url;
    if (auto web = _webView.lock()) {
        web->loadRequest({url, {}, 60});
    }
}

// Once this has run, webView() is null and setUrl only stores the address.
void SorvikAgreementView::goBack() {
    if (auto web = _webView.lock()) {
        web->stopLoading();
    }
    _webView.reset();
    removeFromSuperview();
}
