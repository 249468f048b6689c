#pragma once

#include "shim/objc/Object.h"

#include <cstdint>
#include <optional>
#include <string>

// One purchase; the facade fills an empty description from the count and the product name. Its
// recharge notifications carry it as their object, so a caller with several payments open knows
// which one a notification is about.
struct SorvikSDKPayOrderInfo : shim::objc::Object {
    using Text = std::optional<std::string>;
    Text goodsID;
    Text productName;
    Text cpOrderID;
    uint64_t count = 0;
    float amount = 0;
    Text extrasParams;
    float price = 0;
    Text productDesc;
    Text quantifier;
};
