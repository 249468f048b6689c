/*
 * Shows an order and takes it through one of two payments, ending with a single result code. The
 * WeChat way asks the server for a page, loads it in an unseen web view, catches the link that
 * opens the app and waits for the application to become active again; the coin way is one request
 * and its reply. Both, and the close button, end in report, which lets the first code through and
 * then has the dialog removed. The order, role and order id are set after create and must be in
 * place before a payment button is used.
 */
#include "SorvikSdk/SDK/Channel/SorvikPayView.h"

#include "SorvikSdk/SDK/api/SorvikApi.h"
#include "SorvikSdk/SDK/config/SorvikSDKGameConfig.h"

#include "shim/foundation/MainQueue.h"
#include "shim/objc/PlatformLog.h"
#include "shim/uikit/ApplicationNotifications.h"
#include "shim/uikit/URLOpener.h"

using shim::objc::Id;

namespace {

// Scheme and authority of the channel server's root, for the pay page's "Referer".
std::string rootOrigin() {
    std::string root = SorvikSDKGameConfig::getServerRoot();
    size_t scheme = root.find("://");
    if (scheme == std::string::npos) {
        return root;
    }
    size_t path = root.find('/', scheme + 3);
    return path == std::string::npos ? root : root.substr(0, path);
}

} // namespace

std::shared_ptr<SorvikPayView> SorvikPayView::create(const shim::Rect& frame) {
    auto view = make<SorvikPayView>(frame);
    view->registerForReturn();
    return view;
}

// The observer block holds a plain this pointer, so it must be gone before the object is.
SorvikPayView::~SorvikPayView() { shim::NotificationCenter::defaultCenter().removeObserver(_activeObserver); }

void SorvikPayView::registerForReturn() {
    // Once per dialog: a rebuild after rotation must not make the return report twice.
    _activeObserver = shim::NotificationCenter::defaultCenter().addObserver(
        shim::kApplicationDidBecomeActiveNotification,
        [this](const shim::NotificationCenter::Notification&) { goBack(); });
}

void SorvikPayView::initUI() {
    addTitle("支付中心", "title");
    auto close = addControl(Kind::Button, {{250, 8}, {40, 25}}, "关闭", "close");
    close->setAction(action(&SorvikPayView::doCancel));
    close->setFont(12);
    close->setTextColor({0, 0, 0, 1});
    auto notice = addControl(Kind::Label, {{10, 40}, {280, 20}}, "平台币余额不足，需要先充值平台币", "notice");
    notice->setFont(16);
    notice->setTextAlignment(TextAlignment::Center);
    _nameL = addControl(Kind::Label, {{10, 70}, {200, 20}}, "商品名", "nameL");
    _priceL = addControl(Kind::Label, {{10, 90}, {200, 20}}, "商品名", "priceL");
    _ptbL = addControl(Kind::Label, {{10, 110}, {200, 20}}, "平台币余额：0", "ptbL");
    // The locks cannot fail here, because the panel already holds the labels just added.
    for (const auto& label : {_nameL.lock(), _priceL.lock(), _ptbL.lock()}) {
        label->setFont(14);
    }
    auto wx = addGreyButton({{10, 245}, {135, 45}}, "微信支付", "wxBtn");
    wx->setFont(15);
    wx->setAction(action(&SorvikPayView::doWxPay));
    _wxBtn = wx;
    auto ptb = addGreyButton({{155, 245}, {135, 45}}, "平台币支付", "ptbBtn");
    ptb->setFont(15);
    ptb->setAction(action(&SorvikPayView::doPtbPay));
    _ptbBtn = ptb;
    // The web view has no size because the player never looks at it: it only runs the pay page
    // until that page asks for the WeChat app.
    auto web = std::make_shared<shim::WebView>(shim::Rect{{0, 0}, {0, 0}});
    web->setIdentifier("SorvikPayView.webView");
    web->setNavigationDelegate(std::static_pointer_cast<SorvikPayView>(shared_from_this()));
    subContentView->addSubview(web);
    _webView = web;
    // Asked for on each build, since a new balance label starts again at 0.
    loadData();
}

void SorvikPayView::setOrderInfo(const std::shared_ptr<SorvikSDKPayOrderInfo>& order) {
    _orderInfo = order;
    fillOrderTexts();
}

void SorvikPayView::fillOrderTexts() {
    if (_orderInfo == nullptr) {
        return;
    }
    // One text serves the price label and both buttons, so the amounts shown cannot differ.
    std::string amount = SorvikApi::amountText(_orderInfo->amount);
    std::string product = _orderInfo->productName.value_or("(null)");
    if (auto label = _nameL.lock()) {
        label->setText("商品名：" + std::to_string(_orderInfo->count) + product);
    }
    if (auto label = _priceL.lock()) {
        label->setText("价格：" + amount + "元");
    }
    if (auto button = _wxBtn.lock()) {
        button->setText("微信支付(" + amount + "元)");
    }
    if (auto button = _ptbBtn.lock()) {
        button->setText("支付" + amount + "平台币");
    }
}

void SorvikPayView::loadData() {
    // Only the label is captured, and weakly: a reply that arrives after a rebuild or after
    // closing finds it gone and does nothing. A "code" other than 1 leaves the shown balance as it
    // was.
    std::weak_ptr<shim::View> balance = _ptbL;
    SorvikApi::SV_channelCheckMoneyBlock([balance](const Id& reply) {
        auto label = balance.lock();
        if (label && sorvik::integerMember(reply, "code") == 1) {
            label->setText("平台币余额：" + sorvik::describe(sorvik::member(reply, "ttb")));
        }
    });
}

SorvikSDKPayOrderInfo SorvikPayView::currentOrder() const {
    // An unset order becomes a default one, so the requests get a value in either case.
    return _orderInfo ? *_orderInfo : SorvikSDKPayOrderInfo();
}

SorvikSDKGameRoleInfo SorvikPayView::currentRole() const { return roleInfo ? *roleInfo : SorvikSDKGameRoleInfo(); }

void SorvikPayView::showCover() {
    if (_coverView == nullptr) {
        _coverView = shim::View::make(Kind::Plain, {{0, 0}, subContentView->frame().size});
        _coverView->setIdentifier("SorvikPayView.cover");
        _coverView->setBackgroundColor({0, 0, 0, 0.2});
        auto label = shim::View::make(Kind::Label, {{0, 0}, subContentView->frame().size});
        label->setText("支付中...");
        label->setFont(20, FontWeight::Medium);
        label->setTextColor({1, 1, 1, 1});
        label->setTextAlignment(TextAlignment::Center);
        _coverView->addSubview(label);
    }
    // The cover is made once and added again on each payment. Coming last, it lies over the
    // panel's controls until doClear takes it away.
    subContentView->addSubview(_coverView);
}

void SorvikPayView::doWxPay() {
    showCover();
    auto self = std::static_pointer_cast<SorvikPayView>(shared_from_this());
    SorvikApi::SV_channelWxPayWithPayOrderInfo(currentOrder(), currentRole(), myOrderId, [self](const Id& reply) {
        std::optional<std::string> page = sorvik::textMember(reply, "b");
        // Both the success mark and a page address are needed; a success without an address is
        // reported as a failure.
        if (sorvik::integerMember(reply, "z") == 1 && page) {
            self->doWxPayUrl(*page);
            return;
        }
        SorvikSDKGameConfig::showWarningMsg(sorvik::textMember(reply, "c"));
        self->report("-1");
    });
}

void SorvikPayView::doWxPayUrl(const std::string& url) {
    auto web = _webView.lock();
    if (!web) {
        return;
    }
    web->loadRequest({url, {{"Referer", rootOrigin()}}, 60});
}

// Returns true to let the web view load the address itself. A WeChat link is handed to the system
// instead and answered with false, since a web view cannot open an app scheme.
bool SorvikPayView::decidePolicyForNavigation(const std::string& url) {
    if (url.find("weixin://") == std::string::npos) {
        return true;
    }
    if (shim::URLOpener::shared().openURL(url)) {
        shim::objc::platformLog("成功");
        // Set only once the app has really been opened, so that an earlier return to the
        // application does not count as a payment.
        _wechatOpened = true;
    } else {
        shim::objc::platformLog("SorvikLog:微信未能打开");
        report("-1");
    }
    return false;
}

void SorvikPayView::didFailNavigation(const std::string& url, const shim::WebViewError& error) {
    (void)url;
    // Refusing the WeChat link can itself surface as a load failure. Without this check, it would
    // report "-1" while the player is still paying in the app.
    if (_wechatOpened) {
        return;
    }
    shim::objc::platformLog("SorvikLog:支付页面加载失败 %s", error.description.c_str());
    report("-1");
}

void SorvikPayView::goBack() {
    // Only the return from the WeChat app this dialog opened ends it; the game's server must
    // still confirm the payment.
    if (_wechatOpened) {
        report("0");
    }
}

void SorvikPayView::doPtbPay() {
    showCover();
    auto self = std::static_pointer_cast<SorvikPayView>(shared_from_this());
    SorvikApi::SV_channelPayOrderInfo(currentOrder(), currentRole(), myOrderId, [self](const Id& reply) {
        shim::objc::platformLog("渠道支付结果 = %s", sorvik::describe(reply).c_str());
        // The server's message is shown for success and failure alike; only the code depends on
        // "z".
        SorvikSDKGameConfig::showWarningMsg(sorvik::textMember(reply, "c"));
        self->report(sorvik::integerMember(reply, "z") == 1 ? "0" : "-1");
    });
}

void SorvikPayView::doCancel() { report("-2"); }

void SorvikPayView::report(const char* code) {
    if (_reported) {
        return;
    }
    // Set before the receiver is called, so a nested or later report is dropped: once "-2" has
    // gone out, a late "-1" from the page load has no effect.
    _reported = true;
    shim::NotificationCenter::defaultCenter().removeObserver(_activeObserver);
    _activeObserver = 0;
    if (completionBlock) {
        Completion block = completionBlock;
        block(sorvik::makeDict({{"code", sorvik::text(code)}}));
    }
    doClear();
}

void SorvikPayView::doClear() {
    auto self = std::static_pointer_cast<SorvikPayView>(shared_from_this());
    // Removal waits for a later turn of the main queue, so the view is not taken down inside its
    // own button action or web callback. The captured self keeps it alive until then.
    shim::MainQueue::post([self] {
        if (self->_coverView != nullptr) {
            self->_coverView->removeFromSuperview();
        }
        self->removeFromSuperview();
    });
}
