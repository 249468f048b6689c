/*
 * Builds a real-name form in code, checks its two entries and posts them, then hands the reply to
 * a success or failure callback. The layout is worked out once from the main screen's size, with
 * smaller rows on two compact screen modes. Confirming ends editing, validates, and sends the
 * token kept in the keychain along with the entries. Success takes the form off the screen, while
 * failure leaves it there for another try. The view must be owned by a shared pointer, since
 * building and showing it both ask for one.
 */
#include "QVGAMESDK/Src/Controller/LOGON/QVGameSDKRealNameView.h"

#include "QVGAMESDK/Src/HTTP/HTTPTools.h"
#include "QVGAMESDK/Src/Tools/CharacterTools.h"
#include "QVGAMESDK/Src/Tools/QVSettings.h"
#include "QVGAMESDK/Src/Tools/QVTextField.h"
#include "QVGAMESDK/Support/Tools.h"
#include "SorvikSdk/SDK/config/SorvikMsg.h"

#include "shim/objc/PlatformLog.h"
#include "shim/security/Keychain.h"
#include "shim/uikit/DeviceStatus.h"
#include "shim/uikit/Screen.h"

#include <algorithm>

namespace {

constexpr double kFullCardHeight = 340;

// The screen modes of the 3.5- and 4-inch phones, in pixels, portrait.
bool compactScreenMode() {
    // Without a usable scale the pixel size cannot be worked out, so the normal layout is used.
    const shim::DeviceStatus& device = shim::DeviceStatus::current();
    if (!device.screenAnswersScale) {
        return false;
    }
    // Points times scale gives pixels: 320 × 568 at scale 2 is 640 × 1136 and counts as compact.
    // Taking the shorter and longer side makes the test work in landscape too.
    const shim::Size points = shim::Screen::mainBounds().size;
    const double shortSide = std::min(points.width, points.height) * device.screenScale;
    const double longSide = std::max(points.width, points.height) * device.screenScale;
    return shortSide == 640 && (longSide == 960 || longSide == 1136);
}

constexpr shim::Color kBlack{0, 0, 0, 1};
constexpr shim::Color kCloseMarkGrey{0.6, 0.6, 0.6, 1};

std::shared_ptr<shim::View> control(shim::View::Kind kind, const shim::Rect& frame, const char* text,
                                    const char* name) {
    auto view = shim::View::make(kind, frame);
    view->setText(text);
    // The name is prefixed to form the identifier, so "close" becomes
    // "QVGameSDKRealNameView.close".
    view->setIdentifier(std::string("QVGameSDKRealNameView.") + name);
    return view;
}

// A label in the system font of `size`, on a clear background.
std::shared_ptr<shim::View> label(const shim::Rect& frame, const char* text, double size, const shim::Color& color,
                                  bool centred) {
    auto view = shim::View::make(shim::View::Kind::Label, frame);
    view->setText(text);
    view->setFont(size);
    view->setTextColor(color);
    if (centred) {
        view->setTextAlignment(shim::View::TextAlignment::Center);
    }
    return view;
}

} // namespace

// Building is a separate step because it calls shared_from_this, which does not work inside a
// constructor. Make the form through this method, or it stays without content.
std::shared_ptr<QVGameSDKRealNameView> QVGameSDKRealNameView::create() {
    auto view = std::make_shared<QVGameSDKRealNameView>(shim::Screen::mainBounds());
    view->build();
    return view;
}

double QVGameSDKRealNameView::rowHeight() { return compactScreenMode() ? 35 : 50; }

double QVGameSDKRealNameView::cardHeight() { return compactScreenMode() ? 290 : kFullCardHeight; }

void QVGameSDKRealNameView::build() {
    // The form stays invisible until initWithView sets alpha to 1.
    setAlpha(0);
    // The dimming overlay: white 0.3 at alpha 0.5.
    setBackgroundColor({0.3, 0.3, 0.3, 0.5});
    shim::Size screen = frame().size;
    _mainWidth = screen.width;
    _mainHeight = screen.height;
    const double row = rowHeight();
    const double height = cardHeight();
    // The backdrop image takes touches, so a tap beside the card stays in the form.
    auto backdrop = Tools::imageView("bg_help@2x", {{0, 0}, screen}, {});
    backdrop->setUserInteractionEnabled(true);
    backdrop->setIdentifier("QVGameSDKRealNameView.backView");
    addSubview(backdrop);
    _backView = backdrop;
    // In landscape the card takes the middle three fifths of the width; in portrait it leaves 20
    // points at each side and sits 20 above the centre. On a 390 × 844 screen with the full height
    // the card is 350 wide and starts at y = (844 - 340) / 2 - 20 = 232.
    bool wide = screen.width > screen.height;
    double cardWidth = wide ? screen.width / 5 * 3 : screen.width - 40;
    shim::Rect cardFrame{{wide ? screen.width / 5 : 20, (screen.height - height) / 2 - (wide ? 0 : 20)},
                         {cardWidth, height}};
    auto card = control(Kind::Plain, cardFrame, "", "card");
    card->setBackgroundColor({1, 1, 1, 1});
    card->setClipsToBounds(true);
    card->setCornerRadius(8);
    backdrop->addSubview(card);
    _card = card;
    // The button actions live inside this view, so a strong pointer in them would form a cycle and
    // the form would never be freed.
    std::weak_ptr<QVGameSDKRealNameView> weak = std::static_pointer_cast<QVGameSDKRealNameView>(shared_from_this());
    auto close = control(Kind::Button, {{cardWidth - row, 0}, {row, row}}, "", "close");
    close->setAction([weak] {
        if (auto self = weak.lock()) {
            self->NavigationButton();
        }
    });
    // The 20-point mark sits centred, its offset halved in whole points.
    const double markAt = static_cast<double>((static_cast<int>(row) - 20) / 2);
    auto mark = Tools::imageView("sdk_login_btn_delete", {{markAt, markAt}, {20, 20}}, {});
    // An empty path means that no image was found, so a drawn cross stands in and the button stays
    // visible.
    if (mark->imagePath().empty()) {
        mark->addSubview(label({{0, 0}, {20, 20}}, "✕", 16, kCloseMarkGrey, true));
    }
    close->addSubview(mark);
    card->addSubview(close);
    auto title = label({{(cardWidth - 100) / 2, 15}, {100, 25}}, "实名认证", 20, Tools::kAccent, true);
    title->setFont(20, FontWeight::Bold);
    title->setIdentifier("QVGameSDKRealNameView.title");
    card->addSubview(title);
    card->addSubview(label({{20, 45}, {cardWidth - 40, 45}}, "根据国家相关规定，游戏用户需要进行实名认证", 16,
                            kBlack, false));
    auto panel = shim::View::make(Kind::Plain, {{20, 90}, {cardWidth - 40, 50}});
    panel->setBackgroundColor(Tools::kPanelGrey);
    panel->setIdentifier("QVGameSDKRealNameView.info");
    panel->addSubview(label({{10, 0}, {cardWidth - 60, 50}},
                             "信息仅用于认证且绝对保密\n未成年人游戏支付及游戏时间有限制", 15, kBlack, false));
    card->addSubview(panel);
    // Rows 10 apart below the panel (which ends at 140), the button 10 below the last row.
    const double nameTop = 150;
    // With rows of 50 the tops are 150, 210 and 270, and the button ends at 320 in a card of 340.
    // With rows of 35 they are 150, 195 and 240, ending at 275 in a card of 290. Change the row
    // and card heights together, because the card clips what lies outside it.
    const double idTop = nameTop + row + 10;
    const double confirmTop = idTop + row + 10;
    auto name = field({{30, nameTop}, {cardWidth - 50, row}}, "请输入姓名", "user_icon", "NameField");
    auto id = field({{30, idTop}, {cardWidth - 60, row}}, "请输入证件号码", "group", "payPwdField");
    card->addSubview(name);
    card->addSubview(id);
    // Held weakly, as the card owns the fields; each use has to lock the pointer and cope with
    // null.
    _nameField = name;
    _idField = id;
    auto confirm = control(Kind::Button, {{20, confirmTop}, {cardWidth - 40, row}}, "确认", "confirm");
    confirm->setTag(2);
    confirm->setBackgroundColor(Tools::kAccent);
    confirm->setCornerRadius(5);
    confirm->setTextColor({1, 1, 1, 1});
    confirm->setAction([weak] {
        if (auto self = weak.lock()) {
            self->GetRealName();
        }
    });
    card->addSubview(confirm);
}

std::shared_ptr<shim::View> QVGameSDKRealNameView::field(const shim::Rect& frame, const char* placeholder,
                                                         const char* icon, const char* name) {
    auto entry = QVTextField::make(frame);
    entry->setIdentifier(std::string("QVGameSDKRealNameView.") + name);
    entry->setPlaceholder(placeholder);
    entry->setFont(16);
    entry->setLeftView(Tools::imageView(icon, {{5, 0}, {30, 30}}, Tools::kAccent));
    return entry;
}

void QVGameSDKRealNameView::initWithView(const std::shared_ptr<shim::View>& view) {
    // With no parent view the form only becomes opaque and is not attached anywhere.
    if (view != nullptr) {
        view->addSubview(shared_from_this());
    }
    setAlpha(1);
}

void QVGameSDKRealNameView::toast(const char* text) { SorvikMsg::showMessage(std::string(text)); }

void QVGameSDKRealNameView::resignResponder() {
    for (const auto& weak : {_nameField, _idField}) {
        auto field = weak.lock();
        // A field that is not editing is skipped, so the card is laid out again only when editing
        // really ended.
        if (field != nullptr && field->isEditing()) {
            field->endEditing();
            textFieldDidEndEditing(*field);
        }
    }
}

void QVGameSDKRealNameView::textFieldDidEndEditing(shim::View& field) {
    (void)field;
    auto card = _card.lock();
    // Uses the size stored when the form was built, so portrait forms keep the frame they were
    // given.
    if (card == nullptr || _mainWidth <= _mainHeight) {
        return;
    }
    // The full height whatever the screen: on a compact screen the card grows past its rows.
    const shim::Size& size = frame().size;
    if (auto backdrop = _backView.lock()) {
        backdrop->setFrame({{0, 0}, size});
    }
    card->setFrame({{size.width / 5, (size.height - kFullCardHeight) / 2 - 20}, {size.width / 5 * 3, kFullCardHeight}});
}

void QVGameSDKRealNameView::GetRealName() {
    // Editing ends before the texts are read and before any message is shown.
    resignResponder();
    auto nameField = _nameField.lock();
    auto idField = _idField.lock();
    std::string name = nameField ? nameField->text() : "";
    std::string id = idField ? idField->text() : "";
    // The checks run in order, and the first that fails shows its message and sends nothing.
    if (name.empty()) {
        return toast("请输入姓名");
    }
    if (!CharacterTools::isTextViewString(id)) {
        return toast("证件号含有非法字符");
    }
    if (id.empty()) {
        return toast("请输入证件号");
    }
    if (CharacterTools::IsChinese(id)) {
        return toast("证件号格式错误");
    }
    // The list ends at its first absent value: without a stored token the form is empty.
    HTTPTools::Form form;
    if (std::optional<std::string> token = shim::Keychain::stringForKey("QVTOKEN")) {
        form = {{"token", *token}, {"realName", name}, {"timestamp", CharacterTools::getCurrentTime()}, {"cardId", id}};
    }
    // Captured strongly, unlike in the button actions: the form must outlive its removal from the
    // screen until the reply has been handled. Closing it meanwhile does not cancel the request,
    // and the callbacks still run.
    auto self = std::static_pointer_cast<QVGameSDKRealNameView>(shared_from_this());
    HTTPTools::getdata(
        QVSettings::serverRoot() + "/api/member/realName", form,
        [self](const shim::objc::Id& reply) {
            SorvikMsg::showMessage(std::string("实名认证成功"));
            self->removeFromSuperview();
            // Works on a copy, so the function stays alive even if the callback replaces the
            // stored one.
            if (Result success = self->_success) {
                success(reply);
            }
        },
        [self](const shim::objc::Id& reply) {
            shim::objc::platformLog("实名认证失败 error = %s", shim::objc::describe(reply).c_str());
            if (Result failure = self->_failure) {
                failure(reply);
            }
        });
}
