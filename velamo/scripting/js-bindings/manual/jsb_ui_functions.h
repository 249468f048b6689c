#pragma once

// The user-interface functions on jsb: openURL, copyTextToClipboard, setPreferredFramesPerSecond,
// showInputBox, hideInputBox, updateInputBoxRect, and the debug-view functions that do nothing
// on this platform.

#include "velamo/scripting/js-bindings/jswrapper/SeApi.h"

#include <functional>

// Defines the nine functions on `jsb`.
bool jsb_register_ui_functions(se::Object* jsb);
// What setPreferredFramesPerSecond does: the host points it at its frame driver. Until then the
// request is logged and dropped.
void jsb_set_frame_rate_action(std::function<void(int)> action);
