#pragma once

#include "shim/uikit/View.h"

#include <memory>

// The game SDK's text field: a plain field underlined across its whole width, one point high at
// its bottom, in the SDK's accent colour. Main thread only.
class QVTextField : public shim::View {
public:
    static std::shared_ptr<QVTextField> make(const shim::Rect& frame);
    explicit QVTextField(const shim::Rect& frame) : shim::View(Kind::TextField, frame) {}
};
