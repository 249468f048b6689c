/*
 * Shows the SDK's web pages and lets them drive native actions. initWithUrl builds the inner web
 * view, registers this object as its navigation delegate and starts the load. Each navigation then
 * passes through decidePolicyForNavigation: ordinary addresses load, while those with the command
 * scheme are cancelled and, if the shown page's origin is accepted, split and passed to
 * runCommand. Commands may close the view, change stored user defaults, answer the delegate or
 * post a payment notification. The remaining navigation callbacks keep the progress indicator and
 * the reload counter in step with loading.
 */
#include "QVGAMESDK/Src/Controller/WEB/QVGameSDKWebView.h"

#include "QVGAMESDK/Src/Tools/CharacterTools.h"
#include "QVGAMESDK/Src/Tools/QVSettings.h"
#include "QVGAMESDK/Support/QVProgressIndicator.h"
#include "QVGAMESDK/Support/SuspendBall.h"
#include "SorvikSdk/SDK/define/SorvikValues.h"

#include "shim/foundation/NotificationCenter.h"
#include "shim/foundation/UserDefaults.h"
#include "shim/objc/PlatformLog.h"
#include "shim/uikit/Pasteboard.h"
#include "shim/uikit/Screen.h"

#include <algorithm>
#include <cctype>
#include <random>

namespace {

constexpr const char* kScheme = "qvsdk://";
// Caps reloads after cancelled loads, so a page that is cancelled every time cannot reload
// forever.
constexpr int kMaxCancelReloads = 3;

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// Takes a copy because it lowercases in place. The unsigned char parameter matters: tolower is
// undefined for negative char values.
bool namesAToken(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name.find("token") != std::string::npos;
}

// The address as logged: the values of query fields named like a token ("token", "access_token",
// ...) left out. Run it before decoding, so an encoded '&' or '#' cannot end a value early.
std::string withoutToken(const std::string& url) {
    size_t query = url.find('?');
    if (query == std::string::npos) {
        return url;
    }
    size_t fragment = url.find('#', query);
    size_t queryEnd = fragment == std::string::npos ? url.size() : fragment;
    std::string out = url.substr(0, query + 1);
    size_t at = query + 1;
    // The bound is inclusive so that a trailing '&' still yields its empty last field. For
    // "p?a=1&token=x#f" the result is "p?a=1&token=<hidden>#f".
    while (at <= queryEnd) {
        // With no further '&', find returns npos, the largest value, so min picks the end of the
        // query; an '&' inside the fragment is clamped likewise.
        size_t end = std::min(url.find('&', at), queryEnd);
        std::string field = url.substr(at, end - at);
        size_t equals = field.find('=');
        if (equals != std::string::npos && namesAToken(field.substr(0, equals))) {
            field = field.substr(0, equals + 1) + "<hidden>";
        }
        out += field;
        if (end == queryEnd) {
            break;
        }
        out += '&';
        at = end + 1;
    }
    return out + url.substr(queryEnd);
}

void removeDefaults(std::initializer_list<const char*> keys) {
    shim::UserDefaults& defaults = shim::UserDefaults::standard();
    for (const char* key : keys) {
        defaults.setObject(nullptr, key);
    }
    defaults.synchronize();
}

} // namespace

std::shared_ptr<QVGameSDKWebView> QVGameSDKWebView::create() { return std::make_shared<QVGameSDKWebView>(); }

void QVGameSDKWebView::initWithUrl(const std::string& url) {
    setIdentifier("QVGameSDKWebView");
    _webView = std::make_shared<shim::WebView>(shim::Screen::mainBounds());
    _webView->setIdentifier("QVGameSDKWebView.webView");
    // shared_from_this needs an existing shared_ptr owner, so setup runs after create rather than
    // in a constructor. The delegate is set before loadRequest so that the first navigation is
    // reported too.
    _webView->setNavigationDelegate(std::static_pointer_cast<QVGameSDKWebView>(shared_from_this()));
    setUserAgent();
    addSubview(_webView);
    _webView->loadRequest({url, {}, 60});
}

void QVGameSDKWebView::setUserAgent() {
    // The answer comes after the first load has left: only later requests carry the SDK's agent.
    std::weak_ptr<shim::WebView> weak = _webView;
    // The callback holds the web view weakly, so a late answer neither extends its life nor
    // touches a destroyed view. Without an agent string, nothing changes.
    _webView->evaluateJavaScript("navigator.userAgent", [weak](std::optional<std::string> agent) {
        std::shared_ptr<shim::WebView> web = weak.lock();
        if (web != nullptr && agent) {
            web->setCustomUserAgent(*agent + "\\quillaronUA" + " " + "TheNewWordForUserAgent");
        }
    });
}

std::string QVGameSDKWebView::percentDecode(const std::string& text) { return CharacterTools::URLDecodedString(text); }

bool QVGameSDKWebView::decidePolicyForNavigation(const std::string& url) {
    shim::objc::platformLog("************网页的实时URL************:%s", percentDecode(withoutToken(url)).c_str());
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the scheme appearing later in an address does not count.
    if (url.rfind(kScheme, 0) != 0) {
        return true;
    }
    // Only a page the SDK itself loaded from one of its roots may command it: the page shown, which
    // issued the command, not one still loading behind it.
    std::string origin = _webView ? QVSettings::originOf(_webView->committedURL()) : "";
    std::vector<std::string> trusted = QVSettings::trustedOrigins();
    // An empty origin, as when there is no web view, is refused before the list is searched, so it
    // can never match an entry.
    if (origin.empty() || std::find(trusted.begin(), trusted.end(), origin) == trusted.end()) {
        shim::objc::platformLog("QVGameSDK: command from an untrusted page ignored");
        return false;
    }
    _sepStrs = split(url.substr(std::string(kScheme).size()), '?');
    shim::objc::platformLog("************操作方法************:%s", _sepStrs[0].c_str());
    runCommand(_sepStrs);
    return false;
}

void QVGameSDKWebView::didStartProvisionalNavigation(const std::string& url) {
    (void)url;
    QVProgressIndicator::show();
}

void QVGameSDKWebView::didFinishNavigation(const std::string& url) {
    (void)url;
    // A finished load restores the full allowance, so the cap applies to cancellations since the
    // last success.
    _cancelReloads = 0;
    QVProgressIndicator::dismiss();
}

void QVGameSDKWebView::didFailNavigation(const std::string& url, const shim::WebViewError& error) {
    (void)url;
    shim::objc::platformLog("提交发生错误：%s", error.description.c_str());
    QVProgressIndicator::dismiss();
    // Only cancellations are retried: three in a row each trigger a reload, and a fourth leaves
    // the page as it is.
    if (error.code == shim::WebViewError::kCancelled && _webView != nullptr && _cancelReloads < kMaxCancelReloads) {
        ++_cancelReloads;
        _webView->reload();
    }
}

void QVGameSDKWebView::didFailProvisionalNavigation(const std::string& url, const shim::WebViewError& error) {
    (void)url;
    shim::objc::platformLog("页面加载失败：%s", error.description.c_str());
    QVProgressIndicator::dismiss();
}

// Arguments are matched to keys by position, after skipping the command at index 0.
// "wxpaySuccess?42?Mage" gives orderId "42" and gameRole "Mage"; keys without an argument are left
// out, and arguments beyond the sixth are ignored. Reordering the keys would change the contract
// with the pages.
shim::objc::Id QVGameSDKWebView::pageDictionary(const std::vector<std::string>& parts) const {
    static const char* const keys[] = {"orderId", "gameRole", "gameArea", "productName", "productDesc", "remark"};
    sorvik::Members members;
    for (size_t i = 0; i < 6 && i + 1 < parts.size(); ++i) {
        members[keys[i]] = sorvik::text(parts[i + 1]);
    }
    return sorvik::makeDict(members);
}

void QVGameSDKWebView::runCommand(const std::vector<std::string>& parts) {
    // Keep the view alive while a command removes it from the screen.
    auto self = shared_from_this();
    // Locked once, so the delegate survives the whole command; it may be null, and the other
    // effects still take place.
    std::shared_ptr<QVGameSDKDelegate> target = delegate.lock();
    const std::string& command = parts[0];
    auto arg = [&](size_t i) { return i < parts.size() ? parts[i] : std::string(); };
    if (command == "closeView" || command == "changePwdSuccess" || command == "iosPayOut") {
        removeFromWebView();
    } else if (command == "copyText") {
        shim::Pasteboard::general().setString(percentDecode(arg(1)));
    } else if (command == "cancellationLogin") {
        if (std::shared_ptr<SuspendBall> ball = SuspendBall::shared()) {
            ball->removeSuspendBall();
        }
        // The stored login is cleared before the delegate is told, so a callback that starts a new
        // login does not have its values erased afterwards.
        removeDefaults({"userId", "username", "token", "mobile", "isProve"});
        removeFromWebView();
        if (target) {
            target->onLogoutLoginSuccess(sorvik::makeDict({{"code", sorvik::text("1")}, {"msg", sorvik::text("退出成功")}}));
        }
    } else if (command == "creatOrderSuccess") {
        if (target) {
            target->onCreatedOrderSuccess(pageDictionary(parts));
        }
    } else if (command == "wxPay") {
        if (parts.size() == 2 || parts.size() == 3) {
            std::string page = parts.size() == 3 ? parts[1] + "?" + parts[2] : parts[1];
            shim::objc::platformLog("微信支付：%s", withoutToken(page).c_str());
            _webView->loadRequest({page, {}, 60});
        }
    } else if (command == "wxpaySuccess") {
        removeFromWebView();
        if (target) {
            target->onPaySuccessCallback(pageDictionary(parts));
        }
        // Posted even without a delegate. A missing order id appears here as an empty string,
        // whereas pageDictionary omits the key.
        auto object = sorvik::makeDict({{"orderId", sorvik::text(arg(1))}, {"code", sorvik::text("1")}});
        shim::NotificationCenter::defaultCenter().post({"WXPaymentNotice", object, nullptr});
    } else if (command == "wxPayFaild") {
        removeFromWebView();
        auto failed = sorvik::makeDict({{"code", sorvik::text("0")}, {"msg", sorvik::text("支付失败")}});
        if (target) {
            target->onPayFaildCallback(failed);
        }
        shim::NotificationCenter::defaultCenter().post({"WXPaymentNotice", failed, nullptr});
    } else if (command == "payPwdSetSuccess") {
        shim::UserDefaults::standard().setObject(sorvik::text("1"), "hasPayPwd");
        shim::UserDefaults::standard().synchronize();
        removeFromWebView();
    } else if (command == "updateMobileSuccess") {
        // Without an argument the stored number is left alone, but the view still closes.
        if (parts.size() > 1) {
            shim::UserDefaults::standard().setObject(sorvik::text(parts[1]), "mobile");
            shim::UserDefaults::standard().synchronize();
        }
        removeFromWebView();
    } else if (command == "openGamePayPage") {
        if (target) {
            target->openRechargePageSuccess(sorvik::makeDict({{"code", sorvik::text("1")}, {"msg", sorvik::text("success")}}));
        }
    } else if (command == "iosToQvPay") {
        testPay();
    }
}

void QVGameSDKWebView::showTestPayAlert() {
    shim::Rect screen = shim::Screen::mainBounds();
    // Centres the box: on a 390 by 844 screen its origin is (60, 357).
    auto alert = shim::View::make(Kind::Plain, {{(screen.size.width - 270) / 2, (screen.size.height - 130) / 2}, {270, 130}});
    alert->setIdentifier("QVGameSDKWebView.alert");
    auto title = shim::View::make(Kind::Label, {{0, 15}, {270, 22}});
    title->setIdentifier("QVGameSDKWebView.alert.title");
    title->setText("通知");
    auto message = shim::View::make(Kind::Label, {{15, 40}, {240, 40}});
    message->setIdentifier("QVGameSDKWebView.alert.message");
    message->setText("请先登录成功再进行支付测试");
    auto button = shim::View::make(Kind::Button, {{0, 86}, {270, 44}});
    button->setIdentifier("QVGameSDKWebView.alert.button");
    button->setText("確定");
    // The alert owns the button, which owns this action; a strong capture would close a cycle and
    // keep the alert alive after removal.
    std::weak_ptr<shim::View> weak = alert;
    button->setAction([weak] {
        if (auto shown = weak.lock()) {
            shown->removeFromSuperview();
        }
    });
    alert->addSubview(title);
    alert->addSubview(message);
    alert->addSubview(button);
    addSubview(alert);
}

void QVGameSDKWebView::testPay() {
    if (!userId || userId->empty()) {
        showTestPayAlert();
        return;
    }
    std::random_device random;
    std::string orderId;
    for (int i = 0; i < 16; ++i) {
        // Builds the id as text, so leading zeros survive and it always has 16 digits.
        orderId += static_cast<char>('0' + random() % 10);
    }
    // The vector fixes the order of the signed text, which begins "game_area=11&game_guid=" and
    // joins raw, unencoded values. Changing the order or a value changes the signature.
    std::vector<std::pair<std::string, std::string>> entries = {
        {"game_area", "11"}, {"game_guid", *userId}, {"game_orderid", orderId}, {"game_price", "0.01"}, {"subject", "商品描述"}};
    std::string text;
    for (size_t i = 0; i < entries.size(); ++i) {
        text += entries[i].first + "=" + entries[i].second + (i + 1 < entries.size() ? "&" : "");
    }
    // Holds the same entries as the signed text; game_sign is added afterwards, so the signature
    // does not cover itself.
    sorvik::Members signedOrder;
    for (const auto& [key, value] : entries) {
        signedOrder[key] = sorvik::text(value);
    }
    // The test-pay signing text is a deployment secret like the signing key.
    signedOrder["game_sign"] = sorvik::text(CharacterTools::md5Hex(text + QVSettings::signKey()));
    _testOrder = sorvik::makeDict(signedOrder);
}
