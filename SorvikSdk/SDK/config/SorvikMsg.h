#pragma once

#include "shim/uikit/View.h"

#include <memory>
#include <optional>
#include <string>

// The channel SDK's toast: a black box with white text that fades out and removes itself.
class SorvikMsg {
public:
    // Identifier of the toast's box view, so hosts and tests can find notices.
    static constexpr const char* kIdentifier = "SorvikMsg";
    // Seconds from showing to removal (0.3 s delay, 2.0 s fade).
    static constexpr double kLifetime = 2.3;

    static void showMessage(const std::optional<std::string>& text, const std::shared_ptr<shim::View>& superView);
    static void showMessage(const std::optional<std::string>& text);
    static double getWidthWithText(const std::string& text, double height, double fontSize);
    static std::shared_ptr<shim::View> topWindow();
};
