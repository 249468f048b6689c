#pragma once

#include "SorvikSdk/SDK/Channel/SorvikBaseView.h"
#include "SorvikSdk/SDK/define/SorvikSDKGameRoleInfo.h"
#include "SorvikSdk/SDK/define/SorvikSDKPayOrderInfo.h"

#include "shim/webkit/WebView.h"

#include <memory>
#include <optional>
#include <string>

// The channel's pay centre: WeChat through the H5 pay page and the WeChat app, or platform
// coins. It reports one code: "0" paid (or back from the WeChat app), "-1" failed, "-2" closed.
class SorvikPayView : public SorvikBaseView, public shim::WebViewNavigationDelegate {
public:
    static std::shared_ptr<SorvikPayView> create(const shim::Rect& frame);
    ~SorvikPayView() override;

    Completion completionBlock;
    std::shared_ptr<SorvikSDKGameRoleInfo> roleInfo;
    std::optional<std::string> myOrderId;

    const std::shared_ptr<SorvikSDKPayOrderInfo>& orderInfo() const { return _orderInfo; }
    void setOrderInfo(const std::shared_ptr<SorvikSDKPayOrderInfo>& order);

    void loadData();
    void doWxPay();
    void doWxPayUrl(const std::string& url);
    void doPtbPay();
    void goBack();
    void doCancel();
    void doClear();
    std::shared_ptr<shim::WebView> webView() const { return _webView.lock(); }

    bool decidePolicyForNavigation(const std::string& url) override;
    void didFailNavigation(const std::string& url, const shim::WebViewError& error) override;
    void didFailProvisionalNavigation(const std::string& url, const shim::WebViewError& error) override {
        didFailNavigation(url, error);
    }

    explicit SorvikPayView(const shim::Rect& frame) : SorvikBaseView(frame) {}

protected:
    void initUI() override;
    const char* dialogName() const override { return "SorvikPayView"; }

private:
    void registerForReturn();
    void report(const char* code);
    void showCover();
    void fillOrderTexts();
    SorvikSDKPayOrderInfo currentOrder() const;
    SorvikSDKGameRoleInfo currentRole() const;

    std::shared_ptr<SorvikSDKPayOrderInfo> _orderInfo;
    std::weak_ptr<shim::View> _nameL, _priceL, _ptbL, _wxBtn, _ptbBtn;
    std::weak_ptr<shim::WebView> _webView;
    std::shared_ptr<shim::View> _coverView;
    shim::NotificationCenter::ObserverId _activeObserver = 0;
    // The WeChat app was opened for this payment: only the return from it counts as paid.
    bool _wechatOpened = false;
    bool _reported = false;
};
