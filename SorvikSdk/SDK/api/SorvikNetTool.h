#pragma once

#include "shim/objc/Object.h"

#include <functional>
#include <string>

// Posts one request to the channel server: the scrambled JSON of the members, and the decoded
// reply (nil when there is none) handed to the completion on the main queue.
class SorvikNetTool {
public:
    using Completion = std::function<void(const shim::objc::Id& reply)>;

    static void SV_netPostWithUrl(const std::string& url, const shim::objc::Id& parameter, Completion block);
};
