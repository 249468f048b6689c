/*
 * Implements the jsb functions for opening links, the clipboard, the frame rate and the native
 * input box. Each one checks its arguments, reports an error and returns false if they do not fit,
 * and otherwise passes them to a platform service. The options of showInputBox are read key by key
 * into a ShowInfo, and reading stops at the first key that fails. The frame rate goes through an
 * action that the host must install first.
 */
#include "jsb_ui_functions.h"

#include "jsb_conversions.h"

#include "base/VLLog.h"
#include "shim/uikit/Pasteboard.h"
#include "shim/uikit/URLOpener.h"
#include "velamo/platform/ios/EditBox.h"

#include <string>

namespace {

// Shared by the setter and setPreferredFramesPerSecond; while it is empty, requests are only
// logged.
std::function<void(int)> g_frameRateAction;

// How an options key is tested and stored.
template <typename T>
using Reader = bool (*)(const se::Value& value, T* out);

// The three readers test the type strictly and convert nothing, so the string "5" fails where a
// number is wanted. On failure the output keeps its old value.
bool readString(const se::Value& value, std::string* out) {
    if (!value.isString()) {
        return false;
    }
    *out = value.toString();
    return true;
}

bool readNumber(const se::Value& value, int32_t* out) {
    if (!value.isNumber()) {
        return false;
    }
    *out = value.toInt32();
    return true;
}

bool readBoolean(const se::Value& value, bool* out) {
    if (!value.isBoolean()) {
        return false;
    }
    *out = value.toBoolean();
    return true;
}

// A required key must exist; an optional one that is absent keeps the starting value. A key that
// exists with the value undefined fails its test.
template <typename T>
bool readKey(se::Object* options, const char* key, bool required, Reader<T> reader, T* out) {
    se::Value value;
    // Absence is settled here, before the reader runs. A missing maxLength is a failure because it
    // is required, while a missing confirmHold succeeds and leaves the field as it was.
    if (!options->getProperty(key, &value)) {
        return !required;
    }
    return reader(value, out);
}


// Fills `info` in the documented key order; the message of the first key that fails, or null.
const char* readShowInfo(se::Object* options, velamo::EditBox::ShowInfo* info) {
    // The earlier fields are already written when a later key fails, so the caller must not use
    // the info after getting a message.
    if (!readKey<std::string>(options, "defaultValue", true, readString, &info->defaultValue)) {
        return "defaultValue is invalid!";
    }
    if (!readKey<int32_t>(options, "maxLength", true, readNumber, &info->maxLength)) {
        return "maxLength is invalid!";
    }
    if (!readKey<bool>(options, "multiple", true, readBoolean, &info->multiple)) {
        return "multiple is invalid!";
    }
    if (!readKey<bool>(options, "confirmHold", false, readBoolean, &info->confirmHold)) {
        return "confirmHold is invalid!";
    }
    if (!readKey<std::string>(options, "confirmType", false, readString, &info->confirmType)) {
        return "confirmType is invalid!";
    }
    if (!readKey<std::string>(options, "inputType", false, readString, &info->inputType)) {
        return "inputType is invalid!";
    }
    // Keys and messages are matched by index: if width fails at i = 2, messages[2] is returned. A
    // new key needs an entry at the same place in both arrays and a higher loop bound.
    const std::pair<const char*, int32_t*> rect[] = {{"originX", &info->originX},
                                                     {"originY", &info->originY},
                                                     {"width", &info->width},
                                                     {"height", &info->height}};
    static const char* const messages[] = {"originX is invalid!", "originY is invalid!", "width is invalid!",
                                           "height is invalid!"};
    for (size_t i = 0; i < 4; ++i) {
        if (!readKey<int32_t>(options, rect[i].first, false, readNumber, rect[i].second)) {
            return messages[i];
        }
    }
    return nullptr;
}

} // namespace

// Replaces any earlier action; passing an empty function brings back the state in which requests
// are only logged.
void jsb_set_frame_rate_action(std::function<void(int)> action) { g_frameRateAction = std::move(action); }

// Checks the argument count and the index and converts the text, but shows nothing, so script
// written for a debug view still runs.
static bool js_setDebugViewText(se::State& s) {
    const auto& args = s.args();
    if (args.size() != 2) {
        SE_REPORT_ERROR("wrong number of arguments: %d, was expecting %d", static_cast<int>(args.size()), 2);
        return false;
    }
    int32_t index = 0;
    if (!seval_to_int32(args[0], &index)) {
        SE_PRECONDITION_ERROR("Convert arg0 index failed!");
        return false;
    }
    std::string text;
    seval_to_std_string(args[1], &text);
    return true;
}
SE_FUNC_ENTRY(js_setDebugViewText)

static bool js_openDebugView(se::State&) { return true; }
SE_FUNC_ENTRY(js_openDebugView)

static bool js_disableBatchGLCommandsToNative(se::State&) { return true; }
SE_FUNC_ENTRY(js_disableBatchGLCommandsToNative)

static bool JSB_openURL(se::State& s) {
    const auto& args = s.args();
    // One argument is enough; further ones are ignored.
    if (args.empty()) {
        SE_REPORT_ERROR("wrong number of arguments: %d, was expecting %d", 0, 1);
        return false;
    }
    std::string url;
    seval_to_std_string(args[0], &url);
    // The system's answer is not passed on to the script.
    shim::URLOpener::shared().openURL(url);
    return true;
}
SE_FUNC_ENTRY(JSB_openURL)

static bool JSB_copyTextToClipboard(se::State& s) {
    const auto& args = s.args();
    if (args.empty()) {
        SE_REPORT_ERROR("wrong number of arguments: %d, was expecting %d", 0, 1);
        return false;
    }
    std::string text;
    seval_to_std_string(args[0], &text);
    shim::Pasteboard::general().setString(text);
    return true;
}
SE_FUNC_ENTRY(JSB_copyTextToClipboard)

static bool JSB_setPreferredFramesPerSecond(se::State& s) {
    const auto& args = s.args();
    if (args.empty()) {
        SE_REPORT_ERROR("wrong number of arguments: %d, was expecting %d", 0, 1);
        return false;
    }
    int32_t fps = 0;
    if (!seval_to_int32(args[0], &fps)) {
        SE_PRECONDITION_ERROR("fps is invalid!");
        return false;
    }
    // Having no driver is no error for script. The test is also needed because calling an empty
    // std::function throws.
    if (!g_frameRateAction) {
        velamo::log("setPreferredFramesPerSecond(%d): no frame driver", fps);
        return true;
    }
    g_frameRateAction(fps);
    return true;
}
SE_FUNC_ENTRY(JSB_setPreferredFramesPerSecond)

static bool JSB_showInputBox(se::State& s) {
    const auto& args = s.args();
    if (args.size() != 1) {
        SE_REPORT_ERROR("wrong number of arguments: %d, was expecting %d", static_cast<int>(args.size()), 1);
        return false;
    }
    // Must come before toObject, which readShowInfo depends on to look up the keys.
    if (!args[0].isObject()) {
        SE_PRECONDITION_ERROR("options is not an object!");
        return false;
    }
    velamo::EditBox::ShowInfo info;
    // A null message means that every key passed; otherwise the text names the first bad key and
    // the box is not shown.
    if (const char* message = readShowInfo(args[0].toObject(), &info)) {
        SE_PRECONDITION_ERROR(message);
        return false;
    }
    velamo::EditBox::show(info);
    return true;
}
SE_FUNC_ENTRY(JSB_showInputBox)

static bool JSB_hideInputBox(se::State&) {
    velamo::EditBox::hide();
    return true;
}
SE_FUNC_ENTRY(JSB_hideInputBox)

static bool JSB_updateInputBoxRect(se::State& s) {
    const auto& args = s.args();
    if (args.size() != 4) {
        SE_REPORT_ERROR("wrong number of arguments: %d, was expecting %d", static_cast<int>(args.size()), 4);
        return false;
    }
    static const char* const messages[] = {"x is invalid!", "y is invalid!", "width is invalid!",
                                           "height is invalid!"};
    // All four values are tested before the box is touched, so a bad one never moves it halfway.
    // For (0, 0, "a", 10) the loop stops at i = 2 with "width is invalid!".
    for (size_t i = 0; i < 4; ++i) {
        if (!args[i].isNumber()) {
            SE_PRECONDITION_ERROR(messages[i]);
            return false;
        }
    }
    velamo::EditBox::updateRect(args[0].toInt32(), args[1].toInt32(), args[2].toInt32(), args[3].toInt32());
    return true;
}
SE_FUNC_ENTRY(JSB_updateInputBoxRect)

bool jsb_register_ui_functions(se::Object* jsb) {
    // These names are what script calls. The debug functions are defined although they have no
    // effect, because calling an undefined function would throw.
    jsb->defineFunction("setDebugViewText", js_setDebugViewTextRegistry);
    jsb->defineFunction("openDebugView", js_openDebugViewRegistry);
    jsb->defineFunction("disableBatchGLCommandsToNative", js_disableBatchGLCommandsToNativeRegistry);
    jsb->defineFunction("openURL", JSB_openURLRegistry);
    jsb->defineFunction("copyTextToClipboard", JSB_copyTextToClipboardRegistry);
    jsb->defineFunction("setPreferredFramesPerSecond", JSB_setPreferredFramesPerSecondRegistry);
    jsb->defineFunction("showInputBox", JSB_showInputBoxRegistry);
    jsb->defineFunction("hideInputBox", JSB_hideInputBoxRegistry);
    jsb->defineFunction("updateInputBoxRect", JSB_updateInputBoxRectRegistry);
    return true;
}
