/*
 * Runs one native text input at a time over the GL view and reports its events to a script
 * function. show stores the options, builds or reuses the input of the kind asked for and raises
 * the keyboard. Edits then arrive in textChanged and the button in confirmTapped, while the return
 * key, a lowered keyboard or a touch on the view leads to complete, which reports and then hides.
 * The state is shared in file-level variables, and attachView should come before show, since
 * placement and touch blocking need the view.
 */
#include "velamo/platform/ios/EditBox.h"

#include "shim/uikit/DeviceStatus.h"
#include "shim/uikit/Keyboard.h"
#include "shim/uikit/TextInput.h"
#include "velamo/base/vlUTF8.h"
#include "velamo/platform/ios/VLEAGLView.h"
#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

#include <limits>
#include <memory>

namespace velamo {

namespace {

constexpr double kSingleLineHeight = 40;
constexpr double kMultiLineHeight = 120;
constexpr double kButtonWidth = 60;
constexpr double kButtonHeight = 38;

int32_t g_maxLength = std::numeric_limits<int32_t>::max();
bool g_isMultiline = false;
bool g_confirmHold = false;
bool g_isOpen = false;
std::unique_ptr<shim::TextInput> g_textField;
std::unique_ptr<shim::TextInput> g_textView;
shim::Keyboard::ObserverId g_keyboardObservers = 0;
VLEAGLView* g_view = nullptr;
EditBox::MainQueue g_mainQueue;
se::Value textInputCallback;
bool g_cleanupHookAdded = false;
bool g_composing = false;
std::u16string g_textBeforeComposition;

// The flag alone decides, so this is null until an input of that kind has been built.
shim::TextInput* getCurrentView() { return g_isMultiline ? g_textView.get() : g_textField.get(); }

std::string toUtf8(const std::u16string& text) {
    std::string utf8;
    StringUtils::UTF16ToUTF8(text, utf8);
    return utf8;
}

std::string getCurrentText() {
    const shim::TextInput* input = getCurrentView();
    return input != nullptr ? toUtf8(input->text()) : std::string();
}

double getTextInputHeight() { return g_isMultiline ? kMultiLineHeight : kSingleLineHeight; }

// The GL view's frame less the horizontal safe-area insets.
shim::Rect getSafeAreaRect() {
    shim::Rect rect = g_view != nullptr ? g_view->frame() : shim::Rect{};
    const shim::DeviceStatus& status = shim::DeviceStatus::current();
    // One side is trimmed, chosen by orientation. With a frame 800 wide at x 0 and side insets of
    // 44, landscape left gives x 0 and width 756, the others x 44 and width 756.
    if (status.orientation == shim::DeviceStatus::LandscapeLeft) {
        rect.origin.x = 0;
        rect.size.width -= status.safeAreaInsets.right;
    } else {
        rect.origin.x += status.safeAreaInsets.left;
        rect.size.width -= status.safeAreaInsets.left;
    }
    return rect;
}

// Rests the input on top of the keyboard: with a safe height of 375, a single line of 40 and a
// keyboard of 200, y is 375 - 40 - 200 = 135. A keyboard height of 0 puts it at the bottom of the
// view.
shim::Rect inputRect(double keyboardHeight) {
    const shim::Rect safe = getSafeAreaRect();
    const double h = getTextInputHeight();
    return {{safe.origin.x, safe.size.height - h - keyboardHeight}, {safe.size.width, h}};
}

void setPreventTouch(bool flag) {
    if (g_view != nullptr) {
        g_view->setPreventTouchEvent(flag);
    }
}

// A failed lookup leaves the callback undefined and is tried again at the next event, so scripts
// may install the function late.
void getTextInputCallback() {
    if (!textInputCallback.isUndefined()) {
        return;
    }
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    se::Value jsb;
    if (!engine->getGlobalObject()->getProperty("jsb", &jsb) || !jsb.isObject()) {
        return;
    }
    se::Value callback;
    if (!jsb.toObject()->getProperty("onTextInput", &callback) || !callback.isObject()) {
        return;
    }
    textInputCallback = callback;
    if (!g_cleanupHookAdded) {
        // A restarted VM looks the function up again. Hooks run once, so the next VM adds its own.
        engine->addBeforeCleanupHook([]() {
            textInputCallback.setUndefined();
            g_cleanupHookAdded = false;
        });
        g_cleanupHookAdded = true;
    }
}

void callJSFunc(const char* event, const std::string& text) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    if (!engine->isValid()) {
        return;
    }
    // The scope has to be open before the lookup, because the lookup and the call both handle
    // script values.
    se::AutoHandleScope scope;
    getTextInputCallback();
    if (textInputCallback.isUndefined()) {
        return;
    }
    se::ValueArray args{se::Value(event), se::Value(text)};
    textInputCallback.toObject()->call(args, nullptr);
}

// Where the text is cut so that at most maxLength units stay and no character is split: the
// field drops the whole character at the limit, the view keeps surrogate pairs whole.
size_t cutIndex(const std::u16string& text, size_t maxLength, bool multiline) {
    if (!multiline) {
        return shim::TextInput::composedCharacterRange(text, maxLength).first;
    }
    // text[maxLength] is in range because the caller cuts only longer text. For "ab" plus one
    // surrogate pair, 4 units, a limit of 3 falls between the halves, so the cut moves back to 2.
    const bool splitsPair = maxLength > 0 && text[maxLength] >= 0xDC00 && text[maxLength] <= 0xDFFF &&
                            text[maxLength - 1] >= 0xD800 && text[maxLength - 1] <= 0xDBFF;
    return splitsPair ? maxLength - 1 : maxLength;
}

// Handles edits of both kinds of input. Text still being composed is neither reported nor cut,
// since replacing it would disturb the input method; the finished text is handled once the marking
// is gone.
void textChanged(shim::TextInput* input) {
    if (input->hasMarkedText()) {
        if (!g_composing) {
            g_composing = true;
            // Taken only at the first change of a composition: "ab" followed by 2 marked units has
            // size 4, so the first 4 - 2 units, "ab", are kept to recognise a cancel later.
            g_textBeforeComposition = input->text().substr(0, input->text().size() - input->markedLength());
        }
        return;
    }
    // An input method's composition cancelled (Escape) leaves the text as it was: nothing to report.
    const bool cancelled = g_composing && input->text() == g_textBeforeComposition;
    g_composing = false;
    if (cancelled) {
        return;
    }
    // Unsigned, so a negative maximum never cuts.
    const auto maxLength = static_cast<size_t>(static_cast<uint32_t>(g_maxLength));
    const std::u16string text = input->text();
    const bool tooLong = text.size() > maxLength;
    std::u16string cut;
    if (tooLong) {
        cut = text.substr(0, cutIndex(text, maxLength, input->kind() == shim::TextInput::Kind::MultiLine));
        if (g_mainQueue) {
            // The closure runs after this call has returned, so it holds its own copy of the cut
            // text. The plain input pointer still works then because hiding an input doesn't
            // destroy it.
            g_mainQueue([input, cut]() { input->setText(cut); });
        }
    }
    // The script receives the text as typed, even when it is over the limit; the cut applies to
    // the native input.
    callJSFunc("input", toUtf8(text));
    if (tooLong && !g_mainQueue) {
        input->setText(cut);
    }
}

// Without confirmHold the script hears "confirm" and then "complete"; with it, just "confirm".
void confirmTapped() {
    callJSFunc("confirm", getCurrentText());
    if (!g_confirmHold) {
        EditBox::complete();
    }
}

void keyboardWillShow(double height) {
    if (shim::TextInput* input = getCurrentView()) {
        input->setFrame(inputRect(height));
    }
}

void keyboardWillHide() {
    EditBox::complete();
    EditBox::hide();
}

void addKeyboardEventListeners() {
    // Zero stands for not registered, so calling show again on an open input adds no second pair
    // of observers.
    if (g_keyboardObservers == 0) {
        g_keyboardObservers = shim::Keyboard::shared().addObservers(keyboardWillShow, keyboardWillHide);
    }
}

void removeKeyboardEventListeners() {
    shim::Keyboard::shared().removeObservers(g_keyboardObservers);
    g_keyboardObservers = 0;
}

void setReturnKey(shim::TextInput& field, const std::string& confirmType) {
    using Key = shim::TextInput::ReturnKey;
    static const std::pair<const char*, Key> table[] = {
        {"done", Key::Done}, {"next", Key::Next}, {"search", Key::Search}, {"go", Key::Go}, {"send", Key::Send}};
    for (const auto& entry : table) {
        if (confirmType == entry.first) {
            field.setReturnKey(entry.second);
        }
    }
}

void setKeyboardType(shim::TextInput& field, const std::string& inputType) {
    using Type = shim::TextInput::KeyboardType;
    static const std::pair<const char*, Type> table[] = {{"password", Type::Default},
                                                          {"email", Type::EmailAddress},
                                                          {"number", Type::DecimalPad},
                                                          {"url", Type::URL},
                                                          {"text", Type::Default}};
    for (const auto& entry : table) {
        if (inputType == entry.first) {
            field.setKeyboardType(entry.second);
            // Set for each listed type and not just for passwords, so a field reused for "text"
            // after "password" stops masking.
            field.setSecureTextEntry(inputType == "password");
        }
    }
}

std::u16string toUtf16(const std::string& text) {
    std::u16string utf16;
    StringUtils::UTF8ToUTF16(text, utf16);
    return utf16;
}

// No translation tables ship with the game, so a key shows as itself.
const std::string& getConfirmButtonTitle(const EditBox::ShowInfo& info) { return info.confirmType; }

void initTextField(const shim::Rect& rect, const EditBox::ShowInfo& info) {
    if (!g_textField) {
        g_textField = std::make_unique<shim::TextInput>(shim::TextInput::Kind::SingleLine);
        shim::TextInput* field = g_textField.get();
        // The handlers depend on nothing in ShowInfo, so they are attached once at creation; what
        // does depend on it is set below on each show.
        field->setChangeHandler([field]() { textChanged(field); });
        field->setReturnHandler([]() { EditBox::complete(); });
        field->confirmButton().setFrame({{0, 0}, {kButtonWidth, kButtonHeight}});
        field->confirmButton().setAction(confirmTapped);
    }
    g_textField->setFrame(rect);
    setReturnKey(*g_textField, info.confirmType);
    setKeyboardType(*g_textField, info.inputType);
    g_textField->setText(toUtf16(info.defaultValue));
    g_textField->confirmButton().setTitle(getConfirmButtonTitle(info));
}

void initTextView(const shim::Rect& safe, const shim::Rect& rect, const EditBox::ShowInfo& info) {
    if (!g_textView) {
        g_textView = std::make_unique<shim::TextInput>(shim::TextInput::Kind::MultiLine);
        shim::TextInput* view = g_textView.get();
        view->setChangeHandler([view]() { textChanged(view); });
        view->confirmButton().setFrame({{safe.size.width - kButtonWidth, 0}, {kButtonWidth, kButtonHeight}});
        view->confirmButton().setAction(confirmTapped);
    }
    g_textView->setFrame(rect);
    g_textView->setText(toUtf16(info.defaultValue));
    g_textView->confirmButton().setTitle(getConfirmButtonTitle(info));
}

} // namespace

void EditBox::show(const ShowInfo& info) {
    // Another kind of input still on screen would be orphaned: take it down first.
    if (g_isOpen && info.multiple != g_isMultiline) {
        if (shim::TextInput* previous = getCurrentView()) {
            previous->removeFromSuperview();
            previous->resignFirstResponder();
        }
    }
    g_maxLength = info.maxLength;
    // Has to be set before inputRect runs below, which takes its height from this flag: 120 for
    // the view, 40 for the field.
    g_isMultiline = info.multiple;
    g_confirmHold = info.confirmHold;
    // A composition left unfinished by the last session would otherwise make the first change here
    // be compared with old text.
    g_composing = false;
    setPreventTouch(true);
    // Registered before the input takes focus, so that keyboardWillShow can lift it from the
    // bottom position given by inputRect(0).
    addKeyboardEventListeners();
    if (info.multiple) {
        initTextView(getSafeAreaRect(), inputRect(0), info);
    } else {
        initTextField(inputRect(0), info);
    }
    shim::TextInput* input = getCurrentView();
    input->addToSuperview();
    input->becomeFirstResponder();
    g_isOpen = true;
}

void EditBox::hide() {
    // Observers go first, so the keyboard lowering below adds no second "complete".
    removeKeyboardEventListeners();
    if (shim::TextInput* input = getCurrentView()) {
        input->removeFromSuperview();
        input->resignFirstResponder();
    }
    g_isOpen = false;
    setPreventTouch(false);
}

// The event goes out before the input is taken down. With no input built yet it is still sent,
// with empty text.
void EditBox::complete() {
    callJSFunc("complete", getCurrentText());
    hide();
}

void EditBox::updateRect(int32_t, int32_t, int32_t, int32_t) {}

// The view is held by plain pointer and not owned, so it has to be detached with null before it is
// destroyed. The old view's handler is cleared first, so a touch there no longer completes the
// input.
void EditBox::attachView(VLEAGLView* view) {
    if (g_view != nullptr) {
        g_view->setPreventedTouchHandler(nullptr);
    }
    g_view = view;
    if (g_view != nullptr) {
        g_view->setPreventedTouchHandler([]() { EditBox::complete(); });
    }
}

void EditBox::setMainQueue(MainQueue post) { g_mainQueue = std::move(post); }

shim::TextInput* EditBox::currentInput() { return getCurrentView(); }

bool EditBox::isOpen() { return g_isOpen; }

} // namespace velamo
