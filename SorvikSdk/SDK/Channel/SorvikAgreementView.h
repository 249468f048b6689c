/*
 * A dialog whose name and address can be changed after creation: the setters keep the text and
 * update the title or load the page at once.
 */
#pragma once

#include "SorvikSdk/SDK/Channel/SorvikBaseView.h"

#include "shim/webkit/WebView.h"

#include <memory>
#include <string>

// Shows one of the channel's legal pages in a web view, with a back button.
class SorvikAgreementView : public SorvikBaseView {
public:
    static std::shared_ptr<SorvikAgreementView> create(const shim::Rect& frame);

    const std::string& name() const { return _name; }
    const std::string& url() const { return _url; }
    void setName(const std::string& name);
    void setUrl(const std::string& url);
    void goBack();
    std::shared_ptr<shim::WebView> webView() const { return _webView.lock(); }

    explicit SorvikAgreementView(const shim::Rect& frame) : SorvikBaseView(frame) {}

protected:
    void initUI() override;
    const char* dialogName() const override { return "SorvikAgreementView"; }

private:
    std::string _name;
    std::string _url;
    // The panel owns both views. These weak references turn null when the views are destroyed, so
    // each use has to lock and check them.
    std::weak_ptr<shim::View> _titleL;
    std::weak_ptr<shim::WebView> _webView;
};
