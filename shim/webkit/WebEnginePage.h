#pragma once

#include "shim/coregraphics/Geometry.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace shim {

// One page of the web engine: it loads what it is told, and reports its navigations through
// the callbacks it was made with. Made by WebEngine::createPage; the engine itself lives in a
// module loaded on first use, so none of its threads start before the program's signal set-up.
// Main thread only; every callback runs from WebEngine::pump.
class WebEnginePage {
public:
    // The platform's code for a request that timed out.
    static constexpr long kTimedOutCode = -1001;
    struct Error {
        long code = 0;
        std::string description;
    };
    struct Callbacks {
        // Asked before every navigation of the page; false cancels it.
        std::function<bool(const std::string& url)> decide;
        std::function<void(const std::string& url)> started;
        std::function<void(const std::string& url)> committed;
        std::function<void(const std::string& url)> finished;
        // `provisional`: the page failed before its first data arrived (the old page still shows).
        std::function<void(const std::string& url, const Error& error, bool provisional)> failed;
    };
    using ScriptResult = std::function<void(std::optional<std::string> value)>;

    WebEnginePage() = default;
    virtual ~WebEnginePage() = default;
    WebEnginePage(const WebEnginePage&) = delete;
    WebEnginePage& operator=(const WebEnginePage&) = delete;

    // A load that has not shown its page after `timeoutSeconds` (0: never) stops and fails as
    // provisional with kTimedOutCode.
    virtual void load(const std::string& url, const std::map<std::string, std::string>& headers,
                      double timeoutSeconds) = 0;
    virtual void reload() = 0;
    virtual void stop() = 0;
    // The script's value as text (a string as it is, other values as JSON), or nothing on failure.
    virtual void evaluateJavaScript(const std::string& script, ScriptResult done) = 0;
    virtual void setCustomUserAgent(const std::string& userAgent) = 0;
    // The page's place in the host window, in whole pixels; an empty frame hides it. `shape`:
    // the rectangles of the page that show, in the page's pixels; empty shows all of it.
    virtual void place(const Rect& pixels, const std::vector<Rect>& shape) = 0;
};

// The module's entry points (C names, looked up by WebEngine).
extern "C" {
// Main thread. Starts the toolkit on `display` (empty: the environment's); false when it cannot.
bool velamo_webengine_start(const char* display);
// Main thread. Handles at most `limit` pending engine events without waiting.
void velamo_webengine_pump(int limit);
// Main thread. A page of `frame` points; `caCertificate` is DER (empty: the system's CAs alone);
// `hostWindow` the X window it is shown in (0: off screen).
WebEnginePage* velamo_webengine_create_page(const Rect* frame, WebEnginePage::Callbacks* callbacks,
                                            const std::string* caCertificate, unsigned long hostWindow);
}

} // namespace shim
