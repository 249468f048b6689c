#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One purchase as the game asks for it.
struct QVGameSDKPayOrderInfo {
    using Text = std::optional<std::string>;
    Text goodsID;
    Text productName;
    Text cpOrderID;
    uint64_t count = 0;
    // Decimal text in currency units.
    Text amount;
    Text productDesc;
    Text callbackUrl;
    Text extrasParams;
    float price = 0;
    Text quantifier;
    Text remarkInfo;
};
